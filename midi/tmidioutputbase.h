#pragma once

#include "midi/tmididevicebase.h"
#include "midi/tmididevicelisteners.h"

namespace Tr {

/** An output device: sends short and long messages to its endpoint. Every send returns
    non-zero when the message went out. Threads: the sends may be called from any thread; the
    backend makes them safe against each other. */
class TMidiOutputBase : public TMidiDeviceBase {
public:
    explicit TMidiOutputBase(MidiDeviceDescriptor* descriptor);
    ~TMidiOutputBase() override;

    /** One message of 1 to 3 bytes; the backend takes the length from the status byte. */
    virtual int SendShort(unsigned char status, unsigned char data1, unsigned char data2) = 0;
    /** The same bytes packed, status in the low byte. */
    virtual int SendShort(unsigned int packed);
    /** `SendLongWait` without a callback. */
    virtual int SendLong(void* bytes, int count);
    /** A message of any length; returns once it went out, consulting the callback (when
        given) while it waits. */
    virtual int SendLongWait(void* bytes, int count, TMidiOutWaitCallback* callback) = 0;
    /** 0 by default. */
    virtual int QueuedLongMessages();
};

} // namespace Tr
