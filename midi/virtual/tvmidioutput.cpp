#include "midi/virtual/tvmidioutput.h"

#include <memory>

#include "foundation/text/ustring.h"
#include "midi/mididevicedescriptor.h"
#include "midi/virtual/ezmidierror.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"

namespace Tr {

namespace {

const BString& SFFOutCouldNotBeOpened()
{
    static const BString text =
        UString::ResourceString("Error opening virtual MIDI OUT device '%s':");
    return text;
}

struct InfoDeleter {
    void operator()(ZMIDI_PORT_INFO* info) const { ZMIDI_DestroyInfo(info); }
};

} // namespace

TVMidiOutput::TVMidiOutput(MidiDeviceDescriptor* descriptor) : TMidiOutputBase(descriptor) {}

TVMidiOutput::~TVMidiOutput()
{
    Close();
}

void TVMidiOutput::OpenImpl()
{
    ZMIDIFactory::instance();
    ZMIDI_PORT_INFO* raw = nullptr;
    ZMIDICheck(ZMIDI_GetPortInfo(GetDescriptor()->index, &raw),
               "getting info for virtual output port.");
    const std::unique_ptr<ZMIDI_PORT_INFO, InfoDeleter> record(raw);
    if (!ZMIDI_IsInfoValid(0, record.get()))
        return; // stays closed; the manager reports the failed open
    ZMIDI_HANDLE handle = nullptr;
    ZMIDICheck(ZMIDI_Connect(record.get(), ZMIDI_CONNECT_OUTPUT, &handle),
               UString::FormatS1(SFFOutCouldNotBeOpened(), GetName()));
    SetHandle(handle);
}

void TVMidiOutput::CloseImpl(void* handle)
{
    ZMIDI_Disconnect(handle, ZMIDI_CONNECT_OUTPUT);
}

int TVMidiOutput::SendShort(unsigned char status, unsigned char data1, unsigned char data2)
{
    const unsigned int packed = status | (data1 & 0x7Fu) << 8 | (data2 & 0x7Fu) << 16;
    return ZMIDI_SendShort(GetHandle(), packed) == ZMIDI_NOERROR ? 1 : 0;
}

int TVMidiOutput::SendShort(unsigned int packed)
{
    return ZMIDI_SendShort(GetHandle(), packed) == ZMIDI_NOERROR ? 1 : 0;
}

int TVMidiOutput::SendLong(void* bytes, int count)
{
    return ZMIDI_SendLong(GetHandle(), static_cast<const unsigned char*>(bytes), count) ==
                   ZMIDI_NOERROR
               ? 1
               : 0;
}

int TVMidiOutput::SendLongWait(void* bytes, int count, TMidiOutWaitCallback*)
{
    return ZMIDI_SendLong(GetHandle(), static_cast<const unsigned char*>(bytes), count) ==
                   ZMIDI_NOERROR
               ? count
               : 0;
}

} // namespace Tr
