#include "midi/virtual/zmidiportcount.h"

#include <vector>

#include "foundation/containers/tstringlist.h"
#include "foundation/text/ustring.h"
#include "midi/midibytes.h"
#include "midi/mididevicefactory.h"
#include "midi/midimanager.h"
#include "midi/midimanagerdev.h"
#include "midi/tmididevicebase.h"
#include "midi/virtual/messagedlgwaited.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"
#include "midi/virtual/zmidinames.h"

namespace Tr {

namespace {

BString textOf(const wchar_t* text)
{
    return text != nullptr ? BString(text) : BString();
}

std::wstring wideOf(const BString& text)
{
    const BString own(text, BString::kAll, 0);
    return std::wstring(own.toWChar());
}

// Closes the MIDI manager's device of that name of the program's ports, also while the
// manager is suspended, without reporting errors.
// TODO: becomes MidiManager::Close(index, direction, 0, 1) once the manager opens and closes
// devices itself (that also clears the entry's pending state).
void closeManagedDevice(int direction, const BString& name)
{
    if (!MidiManager::IsInstanceAllocated())
        return;
    MidiManager* manager = MidiManager::instance();
    const int index = manager->GetDevIndex(name, direction, MidiTypeVirtual, 0);
    if (index < 0)
        return;
    MidiManagerDev* entry = manager->GetDevDescriptor(index, direction);
    if (entry == nullptr)
        return;
    if (TMidiDeviceBase* device = entry->GetDevIfAny()) {
        try {
            device->Close();
        } catch (const std::exception&) {
            // A close that fails leaves nothing open that the removal could still reach.
        }
    }
}

BString baseOfFactory()
{
    return ZMIDIFactory::instance()->GetBasePortID();
}

} // namespace

const BString& SFFPortRemoveFailed()
{
    static const BString text =
        UString::ResourceString("Problem removing virtual MIDI port \"%s\":\r\n%s");
    return text;
}

const BString& SFFPortAddFailed()
{
    static const BString text = UString::ResourceString("Unable to add virtual MIDI port \"%s\":\r\n%s");
    return text;
}

int GetPortsByBasePortID(BOwnedList<ref_PZMIDI_PORT_INFO*>* list, const BString& base,
                         const BString& name)
{
    if (list != nullptr)
        list->clear();
    const int ports = ZMIDI_GetPortCount();
    if (ports <= 0)
        return 0;
    BString cleanBase = base;
    MakeValidPortID(cleanBase);
    const BString trimmed = name.trim();
    int total = 0;
    // Library (creation) order: a smaller count removes the newest ports first.
    for (int i = 0; i < ports; ++i) {
        ZMIDI_PORT_INFO* record = nullptr;
        if (ZMIDI_GetPortInfo(i, &record) != ZMIDI_NOERROR || record == nullptr)
            continue;
        bool matches = cleanBase.isEmpty() || isSameBasePortID(cleanBase, textOf(record->portID));
        if (matches && !trimmed.isEmpty()) {
            const BString portName = record->inName != nullptr ? textOf(record->inName)
                                                               : textOf(record->outName);
            matches = portNameStartsWith(portName, trimmed);
        }
        if (!matches) {
            ZMIDI_DestroyInfo(record);
            continue;
        }
        total += record->kind == ZMIDI_KIND_BOTH ? 2 : 1;
        if (list != nullptr)
            list->add(new ref_PZMIDI_PORT_INFO(record));
        else
            ZMIDI_DestroyInfo(record);
    }
    return total < 2 ? total : total / 2;
}

int ZMIDI_GetPortCountByID(const BString& base)
{
    return GetPortsByBasePortID(nullptr, base, BString());
}

int ZMIDI_GetPortCountByID(const wchar_t* base)
{
    return ZMIDI_GetPortCountByID(textOf(base));
}

int ZMIDI_GetPortCountByIDAndName(const BString& base, const BString& name)
{
    return GetPortsByBasePortID(nullptr, base, name);
}

int ZMIDI_GetPortCountByIDAndName(const wchar_t* base, const wchar_t* name)
{
    return ZMIDI_GetPortCountByIDAndName(textOf(base), textOf(name));
}

BString ZMIDI_GetAvailablePortID(const BString& base)
{
    BString cleanBase = base;
    MakeValidPortID(cleanBase);
    std::vector<BString> used;
    const int ports = ZMIDI_GetPortCount();
    for (int i = 0; i < ports; ++i) {
        ZMIDI_PORT_INFO* record = nullptr;
        if (ZMIDI_GetPortInfo(i, &record) != ZMIDI_NOERROR || record == nullptr)
            continue;
        const BString portID = textOf(record->portID);
        if (isSameBasePortID(cleanBase, portID))
            used.push_back(portID);
        ZMIDI_DestroyInfo(record);
    }
    for (int n = 100;; ++n) {
        const BString candidate = cleanBase + BString::format("%04d", n);
        bool taken = false;
        for (const BString& id : used)
            taken = taken || id.equalsIgnoreCase(candidate);
        if (!taken)
            return candidate;
    }
}

std::wstring ZMIDI_GetAvailablePortID(const wchar_t* base)
{
    return wideOf(ZMIDI_GetAvailablePortID(textOf(base)));
}

bool SetVirtualMidiPortCount(const BString& name, int count, int, int numberFirst,
                             int withPrefixes)
{
    if (count < 0)
        count = 0;
    ZMIDIFactory* factory = ZMIDIFactory::instance();
    const BString base = baseOfFactory();
    BOwnedList<ref_PZMIDI_PORT_INFO*> ports;
    GetPortsByBasePortID(&ports, base, name);
    const int m = ports.count;
    if (m == count)
        return true;

    if (m > count) {
        for (int i = m - 1; i >= count; --i) {
            const ZMIDI_PORT_INFO* info = ports.items[i]->info;
            const BString inName = textOf(info->inName);
            const BString outName = textOf(info->outName);
            if (info->kind & ZMIDI_KIND_INPUT)
                closeManagedDevice(0, factory->GetInternalNameFromPublicName(0, inName));
            if (info->kind & ZMIDI_KIND_OUTPUT)
                closeManagedDevice(1, factory->GetInternalNameFromPublicName(1, outName));
            const int32_t code = ZMIDI_RemovePort(info);
            if (code != ZMIDI_NOERROR) {
                const BString shown = (info->kind & ZMIDI_KIND_INPUT) ? inName : outName;
                const int answer = MessageDlgWaited(
                    UString::FormatS2(SFFPortRemoveFailed(), shown, ZMIDI_GetErrorString(code)),
                    2, 1);
                if (answer == 1)
                    return false;
            }
        }
        return true;
    }

    // Growing. The names in use are gathered once, before the first port is added.
    std::vector<BString> inUse;
    for (int i = 0; i < m; ++i)
        inUse.push_back(textOf(ports.items[i]->info->inName));
    if (MidiManager::IsInstanceAllocated()) {
        if (MidiDeviceFactory* system = MidiManager::instance()->GetFactory(MidiTypeSystem)) {
            TStringList names;
            system->GetDeviceList(1, names);
            for (int i = 0; i < names.Count(); ++i)
                inUse.push_back(names.GetString(i));
        }
    }
    auto isInUse = [&inUse](const BString& text) {
        for (const BString& used : inUse)
            if (used == text)
                return true;
        return false;
    };
    const BString inPrefix = GetZMIDI_InputPortNamePrefix();
    const BString outPrefix = GetZMIDI_OutputPortNamePrefix();
    int added = 0;
    int skipped = 0;
    for (int k = count - m; k > 0; --k) {
        ++added;
        const std::wstring portID = wideOf(ZMIDI_GetAvailablePortID(base));
        BString stem;
        BString inName;
        for (;;) {
            const int n = added + skipped;
            stem = numberFirst ? name + " " + BString::fromInt(n) : name;
            inName = withPrefixes ? inPrefix + stem : stem;
            if (!isInUse(inName))
                break;
            ++skipped;
            numberFirst = 1;
        }
        const BString outName = withPrefixes ? outPrefix + stem : stem;
        const std::wstring inWide = wideOf(inName);
        const std::wstring outWide = wideOf(outName);
        ZMIDI_PORT_INFO record{};
        record.tag = ZMIDI_VERSION;
        record.kind = ZMIDI_KIND_BOTH;
        record.portID = portID.c_str();
        record.inName = inWide.c_str();
        record.outName = outWide.c_str();
        const int32_t code = ZMIDI_AddPort(&record);
        if (code != ZMIDI_NOERROR) {
            MessageDlgWaited(UString::FormatS2(SFFPortAddFailed(), stem, ZMIDI_GetErrorString(code)),
                             2, 1);
            return false;
        }
    }
    return true;
}

int SetVirtualMidiPortCount(const wchar_t* name, int count, int ignored, int numberFirst,
                            int withPrefixes)
{
    return SetVirtualMidiPortCount(textOf(name), count, ignored, numberFirst, withPrefixes) ? 1
                                                                                              : 0;
}

bool AddVirtualMidiPort(const BString& name, int flag)
{
    return SetVirtualMidiPortCount(name, 1, flag, 0, 0);
}

bool RemoveVirtualMidiPort(const BString& name)
{
    return SetVirtualMidiPortCount(name, 0, 0, 0, 0);
}

} // namespace Tr
