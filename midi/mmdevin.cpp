#include "midi/mmdevin.h"

#include "midi/midimanager.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmidiinputbase.h"

namespace Tr {

MMDevIn::MMDevIn(const MidiDeviceDescriptor* descriptor, int index)
    : MidiManagerDev(descriptor, index)
{
}

MMDevIn::MMDevIn(uint32_t type, int index, const BString& name) : MidiManagerDev(index)
{
    SetDescriptor(type, 1, name);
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
