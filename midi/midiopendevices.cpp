#include "midi/midiopendevices.h"

#include <cstring>

#include "foundation/containers/tstringlist.h"
#include "foundation/text/ustring.h"
#include "foundation/threads/block.h"

namespace Tr {

const char* const VirtualMidiDevices[] = {
    "LB1",    "LB2",           "LB3",   "LB4", "MIDI Yoke Junction:", "MIDI Yoke NT:",
    "LoopBE", "Sonic Foundry", "Maple", nullptr,
};

const BString SF_WouldBecomeVirtualLoop =
    UString::ResourceString("Opening \"%s\" would create a virtual feedback loop !");
const BString SUnspecifiedError = UString::ResourceString("Unspecified error");

namespace {

struct Registry {
    BLock lock;
    TStringList* lists[2] = {nullptr, nullptr}; // 0 MIDI OUT, 1 MIDI IN; under lock
    bool freed = false;                         // under lock
};

// Made on first use, with thread-safe initialisation, and never destroyed: device objects
// closing in other threads or in static destructors at exit must not meet a freed lock.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

int dirIndex(int direction)
{
    return direction == 1 ? 1 : direction == 0 ? 0 : -1;
}

TStringList* listLocked(Registry& r, int direction, int create)
{
    const int d = dirIndex(direction);
    if (d < 0 || r.freed)
        return nullptr;
    if (r.lists[d] == nullptr && create)
        r.lists[d] = new TStringList;
    return r.lists[d];
}

} // namespace

void AddOpenMidiDevice(int direction, const BString& name)
{
    Registry& r = registry();
    BLockGuard guard(r.lock);
    if (TStringList* list = listLocked(r, direction, 1))
        list->AddIfNotExists(name, 1);
}

void RemoveOpenMidiDevice(int direction, const BString& name)
{
    Registry& r = registry();
    BLockGuard guard(r.lock);
    TStringList* list = listLocked(r, direction, 0);
    if (list == nullptr)
        return;
    const int i = list->IndexOfIgnoreCase(name);
    if (i >= 0)
        list->Delete(i);
}

int IsMidiDeviceOpen(int direction, const BString& name)
{
    Registry& r = registry();
    BLockGuard guard(r.lock);
    const TStringList* list = listLocked(r, direction, 0);
    return list != nullptr && list->IndexOfIgnoreCase(name) >= 0 ? 1 : 0;
}

TStringList* getMidiDevList(int direction, int create)
{
    return listLocked(registry(), direction, create);
}

void midiShareMidiListLockEnter()
{
    registry().lock.Enter();
}

void midiShareMidiListLockLeave()
{
    registry().lock.Leave();
}

void FreeMidiDevListBuffer()
{
    Registry& r = registry();
    BLockGuard guard(r.lock);
    for (auto& list : r.lists) {
        delete list;
        list = nullptr;
    }
    r.freed = true;
}

int IsMidiDeviceVirtualDriver(const BString& name)
{
    for (int i = 0; VirtualMidiDevices[i] != nullptr; ++i)
        if (std::strncmp(name.c_str(), VirtualMidiDevices[i], std::strlen(VirtualMidiDevices[i])) == 0)
            return 1;
    return 0;
}

int WouldBecomeVirtualMidiLoop(int direction, const BString& name)
{
    if (!IsMidiDeviceVirtualDriver(name))
        return 0;
    const int other = direction == 1 ? 0 : direction == 0 ? 1 : -1;
    if (other < 0)
        return 0;
    return IsMidiDeviceOpen(other, name);
}

int EqualMidiDeviceName(const BString& a, const BString& b)
{
    const BString empty;
    return a.toLower().replaceAll(" ", empty) == b.toLower().replaceAll(" ", empty) ? 1 : 0;
}

} // namespace Tr
