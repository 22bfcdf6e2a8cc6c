#include "midi/mmdevin.h"

#include "midi/midimanager.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmidiinputbase.h"
#include "midi/tmidirouter.h"

namespace Tr {

MMDevIn::MMDevIn(const MidiDeviceDescriptor* descriptor, int index)
    : MidiManagerDev(descriptor, index)
{
    thruLists_.emplace_back(new TMidiAliasList);
    thru_.store(thruLists_.back().get());
}

MMDevIn::MMDevIn(uint32_t type, int index, const BString& name) : MidiManagerDev(index)
{
    thruLists_.emplace_back(new TMidiAliasList);
    thru_.store(thruLists_.back().get());
    SetDescriptor(type, 1, name);
}

void MMDevIn::RebuildThruList()
{
    if (!Exists() || !TMidiRouter::IsInstanceAllocated())
        return;
    TMidiAliasList list;
    TMidiRouter::instance()->routes.GetOutAliasesByInUserID(GetIndex(), list);
    SetThruList(list);
}

void MMDevIn::SetThruList(const TMidiAliasList& list)
{
    const TMidiAliasList& current = GetThruList();
    bool same = current.count == list.count;
    for (int i = 0; same && i < list.count; ++i)
        same = current.items[i] == list.items[i];
    if (same)
        return;
    auto fresh = std::make_unique<TMidiAliasList>();
    fresh->AssignFrom(&list);
    thruLists_.push_back(std::move(fresh));
    thru_.store(thruLists_.back().get(), std::memory_order_release);
}

MMDevIn::~MMDevIn() = default;

TMidiDeviceBase* MMDevIn::CreateDevice()
{
    deleteDevice();
    TMidiDeviceBase* device = GetDescriptor()->CreateInputDevice();
    if (device == nullptr)
        return nullptr;
    if (auto* input = dynamic_cast<TMidiInputBase*>(device)) {
        if (MidiManager::IsInstanceAllocated())
            input->SetDataListener(MidiManager::instance());
        input->SetActiveSensing(GetActiveSensing());
        input->SetTimingClock(GetTimingClock());
    }
    adoptDevice(device, true);
    return GetDevIfAny();
}

void MMDevIn::SetTimingClock(int on)
{
    timingClock_.store(on);
    if (auto* input = dynamic_cast<TMidiInputBase*>(GetDevIfAny()))
        input->SetTimingClock(on);
}

void MMDevIn::SetActiveSensing(int on)
{
    activeSensing_.store(on);
    if (auto* input = dynamic_cast<TMidiInputBase*>(GetDevIfAny()))
        input->SetActiveSensing(on);
}

} // namespace Tr
