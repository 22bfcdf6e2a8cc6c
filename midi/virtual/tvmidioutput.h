#pragma once

#include "midi/tmidioutputbase.h"

namespace Tr {

/** A MIDI OUT device on a virtual port: what it sends goes out of the port's source to every
    application reading it. A port without a source leaves it closed without an error (the
    MIDI manager then reports the failed open). Every send returns 1 when the library took the
    message, 0 otherwise (always 0 while closed). Sends may come from any thread. */
class TVMidiOutput : public TMidiOutputBase {
public:
    explicit TVMidiOutput(MidiDeviceDescriptor* descriptor);
    ~TVMidiOutput() override;

    /** Throws EZMIDIError "getting info for virtual output port.\r\n<status>" when the library
        has no port at the index; EZMIDIError "Error opening virtual MIDI OUT device
        '<name>':\r\n<status>" when connecting fails. */
    void OpenImpl() override;
    void CloseImpl(void* handle) override;
    /** The data bytes are cut to seven bits. */
    int SendShort(unsigned char status, unsigned char data1, unsigned char data2) override;
    /** The packed bytes unchanged. */
    int SendShort(unsigned int packed) override;
    int SendLong(void* bytes, int count) override;
    /** The length when sent (the send is complete on return; the callback is never called),
        else 0. */
    int SendLongWait(void* bytes, int count, TMidiOutWaitCallback* callback) override;
};

} // namespace Tr
