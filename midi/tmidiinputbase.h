#pragma once

#include <atomic>

#include "midi/tmididevicebase.h"
#include "midi/tmididevicelisteners.h"

namespace Tr {

/** An input device: once opened and started, it splits what it receives into single MIDI
    messages and hands each to its data listener (the MIDI manager), on its receive thread.

    Threads: the listener and the two pass flags are atomic, since the receive thread reads
    them while the main thread sets them. */
class TMidiInputBase : public TMidiDeviceBase {
public:
    explicit TMidiInputBase(MidiDeviceDescriptor* descriptor);
    ~TMidiInputBase() override;

    /** Begins delivery; throws EMidiError when it cannot. */
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsStarted() const = 0;
    /** Pass flags for active sensing (FE) and timing clock (F8): while clear, such messages
        are dropped. Both 1 at construction. */
    virtual int GetActiveSensing() const;
    virtual void SetActiveSensing(int on);
    virtual int GetTimingClock() const;
    virtual void SetTimingClock(int on);
    virtual void SetDataListener(TMidiDeviceDataListener* listener);
    TMidiDeviceDataListener* GetDataListener() const { return listener_.load(); }

    /** Splits the bytes into messages and delivers each to the data listener with the time
        stamp; returns how many were delivered, -1 without a listener.

        A message runs for its status byte's length (`ShortMidiMessageLength`); one of
        variable length runs to its F7 (included) or to the next other status byte (excluded)
        or to the end, so a run of data bytes without a status is one message. A message cut
        short by the end of the buffer is delivered with the bytes there are. FE and F8 pass
        only while their flags are set. Each message is a pointer into the buffer: nothing is
        allocated or copied. */
    int SplitAndDispatchMidiMessage(unsigned long long timeStamp, unsigned char* bytes,
                                    int count);

private:
    std::atomic<TMidiDeviceDataListener*> listener_{nullptr};
    std::atomic<int> activeSensing_{1};
    std::atomic<int> timingClock_{1};
};

} // namespace Tr
