#include "midi/mmdevout.h"

#include "midi/mididevicedescriptor.h"
#include "midi/tmididevicebase.h"

namespace Tr {

MMDevOut::MMDevOut(const MidiDeviceDescriptor* descriptor, int index)
    : MidiManagerDev(descriptor, index)
{
}

MMDevOut::MMDevOut(uint32_t type, int index, const BString& name) : MidiManagerDev(index)
{
    SetDescriptor(type, 0, name);
}

MMDevOut::~MMDevOut() = default;

TMidiDeviceBase* MMDevOut::CreateDevice()
{
    deleteDevice();
    TMidiDeviceBase* device = GetDescriptor()->CreateOutputDevice();
    if (device == nullptr)
        return nullptr;
    adoptDevice(device, true);
    return GetDevIfAny();
}

} // namespace Tr
