#include "midi/tmidioutputbase.h"

namespace Tr {

TMidiOutputBase::TMidiOutputBase(MidiDeviceDescriptor* descriptor) : TMidiDeviceBase(descriptor)
{
}

TMidiOutputBase::~TMidiOutputBase() = default;

int TMidiOutputBase::SendShort(unsigned int packed)
{
    return SendShort(static_cast<unsigned char>(packed & 0xFF),
                     static_cast<unsigned char>((packed >> 8) & 0xFF),
                     static_cast<unsigned char>((packed >> 16) & 0xFF));
}

int TMidiOutputBase::SendLong(void* bytes, int count)
{
    return SendLongWait(bytes, count, nullptr);
}

int TMidiOutputBase::QueuedLongMessages()
{
    return 0;
}

} // namespace Tr
