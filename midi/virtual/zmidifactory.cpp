#include "midi/virtual/zmidifactory.h"

#include <mutex>

#include "foundation/text/exception.h"
#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "midi/midimanager.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiasmanager.h"
#include "midi/virtual/tvmidiinput.h"
#include "midi/virtual/tvmidioutput.h"
#include "midi/virtual/zmidinames.h"

namespace Tr {

std::atomic<ZMIDIFactory*> ZMIDIFactory::inst{nullptr};
std::atomic<bool> ZMIDIFactory::hadAlreadyBeenDestroyed{false};

namespace {

std::mutex& creationLock()
{
    static std::mutex m;
    return m;
}

// Ends an alias-manager batch however the update leaves.
class AliasBatch {
public:
    explicit AliasBatch(TMidiAliasManager* aliases) : aliases_(aliases) { aliases_->BeginUpdate(); }
    ~AliasBatch() { aliases_->EndUpdate(); }
    AliasBatch(const AliasBatch&) = delete;
    AliasBatch& operator=(const AliasBatch&) = delete;

private:
    TMidiAliasManager* aliases_;
};

} // namespace

ZMIDIFactory* ZMIDIFactory::instance()
{
    ZMIDIFactory* f = inst.load();
    if (f != nullptr)
        return f;
    std::lock_guard<std::mutex> guard(creationLock());
    f = inst.load();
    if (f != nullptr)
        return f;
    if (hadAlreadyBeenDestroyed.load())
        throw Exception("Cannot re-instanciate ZMIDIFactory!");
    f = new ZMIDIFactory;
    inst.store(f);
    return f;
}

bool ZMIDIFactory::IsInstanceAllocated()
{
    return inst.load() != nullptr;
}

void ZMIDIFactory::ForgetDestructionForTesting()
{
    hadAlreadyBeenDestroyed.store(false);
}

ZMIDIFactory::ZMIDIFactory() = default;

ZMIDIFactory::~ZMIDIFactory()
{
    hadAlreadyBeenDestroyed.store(true);
    inst.store(nullptr);
    if (MidiManager::IsInstanceAllocated()) {
        // TODO: also RemoveFactory(this, 0) once the manager can drop a factory; until then
        // the factory must outlive the manager, as the shutdown order gives when the manager
        // is made first.
        MidiManager::instance()->RemoveDevListChangeListener(this);
    }
}

uint32_t ZMIDIFactory::GetType() const
{
    return MidiTypeVirtual;
}

BString ZMIDIFactory::GetTypeName(int direction) const
{
    return direction != 0 ? "ZMIDI Input" : "ZMIDI Output";
}

int ZMIDIFactory::GetNumDevs(int)
{
    return ZMIDI_GetPortCount();
}

void ZMIDIFactory::recreateCache(int direction, BList<MidiDeviceDescriptor*>& cache)
{
    cache.clear();
    const int n = ZMIDI_GetPortCount();
    for (int i = 0; i < n; ++i)
        if (MidiDeviceDescriptor* d = CreateDescriptor(direction, i))
            cache.add(d);
}

MidiDeviceDescriptor* ZMIDIFactory::CreateDescriptor(int direction, int index)
{
    BString portID;
    BString uniqueID;
    const BString publicName = GetPublicNameByID(direction, index, &portID, &uniqueID);
    if (publicName.isEmpty())
        return nullptr;
    return new MidiDeviceDescriptor(this, direction != 0 ? 1 : 0, index,
                                    GetInternalNameFromPublicName(direction, publicName),
                                    uniqueID, portID, publicName);
}

BString ZMIDIFactory::GetPublicNameByID(int direction, int index, BString* portID,
                                        BString* uniqueID)
{
    ZMIDI_PORT_INFO* record = nullptr;
    BString result;
    if (ZMIDI_GetPortInfo(index, &record) == ZMIDI_NOERROR && record != nullptr &&
        ZMIDI_IsInfoValid(direction, record)) {
        if (portID != nullptr)
            *portID = BString(record->portID);
        if (uniqueID != nullptr)
            *uniqueID = BString::toHex(static_cast<unsigned int>(record->uniqueID), 8);
        result = BString(direction != 0 ? record->outName : record->inName);
    }
    ZMIDI_DestroyInfo(record);
    return result;
}

BString ZMIDIFactory::GetInternalNameFromPublicName(int direction, const BString& publicName) const
{
    BString name;
    BString suffix;
    if (direction != 0) {
        name = RemoveVirtualOutputPrefix(publicName);
        suffix = GetZMIDI_VirtualInputPortNameSuffix();
    } else {
        name = RemoveVirtualInputPrefix(publicName);
        suffix = GetZMIDI_VirtualOutputPortNameSuffix();
    }
    if (!suffix.isEmpty() && !name.endsWith(suffix, 0))
        name = name + " " + suffix;
    return name;
}

TMidiDeviceBase* ZMIDIFactory::CreateDevice(const MidiDeviceDescriptor* descriptor)
{
    if (descriptor == nullptr)
        return nullptr;
    MidiDeviceDescriptor* clone = descriptor->Clone();
    if (clone == nullptr)
        return nullptr;
    if (clone->IsInput())
        return new TVMidiInput(clone);
    return new TVMidiOutput(clone);
}

void ZMIDIFactory::SetBasePortID(const std::wstring& id)
{
    BString text(id.c_str());
    MakeValidPortID(text);
    BLockGuard guard(settingsLock_);
    basePortID_ = BString(text, BString::kAll, 0);
}

BString ZMIDIFactory::GetBasePortID() const
{
    BLockGuard guard(settingsLock_);
    return BString(basePortID_, BString::kAll, 0);
}

std::wstring ZMIDIFactory::GetBasePortIDW() const
{
    const BString own = GetBasePortID();
    return std::wstring(own.toWChar());
}

BString ZMIDIFactory::getGenericAliasBaseName() const
{
    BLockGuard guard(settingsLock_);
    return BString(genericAliasBaseName_, BString::kAll, 0);
}

void ZMIDIFactory::setGenericAliasBaseName(const BString& name)
{
    if (getGenericAliasBaseName() == name)
        return;
    const bool maintaining = isMaintainingGenericAliases();
    if (maintaining)
        updateGenericAliases(false);
    {
        BLockGuard guard(settingsLock_);
        genericAliasBaseName_ = BString(name, BString::kAll, 0);
    }
    if (maintaining)
        updateGenericAliases(true);
}

void ZMIDIFactory::setMaintainingGenericAliases(bool on)
{
    if (maintaining_.exchange(on) == on)
        return;
    if (!MidiManager::IsInstanceAllocated() || !TMidiAliasManager::IsInstanceAllocated())
        return;
    updateGenericAliases(on);
    if (on)
        MidiManager::instance()->AddDevListChangeListener(this);
    else
        MidiManager::instance()->RemoveDevListChangeListener(this);
}

void ZMIDIFactory::OnMidiDeviceListChanged()
{
    updateGenericAliases(isMaintainingGenericAliases());
}

void ZMIDIFactory::updateGenericAliases(bool maintain)
{
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    const BString base = getGenericAliasBaseName();
    AliasBatch batch(aliases);
    for (int direction = 0; direction < 2; ++direction) {
        const TAliasType type = direction != 0 ? atMidiIn : atMidiOut;
        int n = 0;
        if (maintain) {
            n = GetNumDevs(direction);
            // Clones, not the cached descriptors: another thread's request may rebuild the
            // cache while the aliases are being changed.
            BOwnedList<MidiDeviceDescriptor*> devices;
            GetDeviceList(direction, devices);
            for (int k = 1; k <= n && k <= devices.count; ++k) {
                const MidiDeviceDescriptor* device = devices.items[k - 1];
                if (device == nullptr)
                    continue;
                const BString alias = base + " " + BString::fromInt(k);
                aliases->ModifyAlias(alias, type, alias, device->GetName(), true);
            }
        }
        for (int k = n + 1;; ++k) {
            const int index = aliases->IndexOf(base + " " + BString::fromInt(k), type);
            if (index < 0)
                break;
            aliases->RemoveAlias(index);
        }
    }
}

bool CanInstallVirtualMidiPorts()
{
    return true;
}

void InitMidiManagerVirtualPortID(const BString& id)
{
    const BString own(id, BString::kAll, 0);
    ZMIDIFactory::instance()->SetBasePortID(std::wstring(own.toWChar()));
}

bool ZMIDI_IsInfoValid(int direction, const ZMIDI_PORT_INFO* record)
{
    if (record == nullptr || ZMIDI_GetVersion() <= 4096)
        return false;
    if (direction != 0) {
        if ((record->kind & ZMIDI_KIND_OUTPUT) == 0 || record->outName == nullptr ||
            record->outName[0] == 0)
            return false;
    } else {
        if ((record->kind & ZMIDI_KIND_INPUT) == 0 || record->inName == nullptr ||
            record->inName[0] == 0)
            return false;
    }
    const BString portID(record->portID);
    if (portID.isEmpty() || !ZMIDIFactory::IsInstanceAllocated())
        return true;
    const BString base = ZMIDIFactory::instance()->GetBasePortID();
    return base.isEmpty() || portID.startsWith(base, 0);
}

} // namespace Tr
