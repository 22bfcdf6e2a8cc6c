#pragma once

#include <atomic>

#include "foundation/threads/bthread.h"
#include "midi/tmidiinputbase.h"
#include "midi/virtual/zmidilib.h"

namespace Tr {

class TVMidiInput;

/** The receive thread of one open virtual input ("ZMIDI Input", priority level 2): waits in
    the library for the next message and delivers it, synchronously, to the input's data
    listener. Owned by its input, which ends and waits for it when it closes. */
class TVMidiInputThread : public BThread {
public:
    /** Starts at once. */
    explicit TVMidiInputThread(TVMidiInput* input);
    /** Ends the thread and waits for it. */
    ~TVMidiInputThread() override;

    void Execute() override;
    /** When no end was requested yet: requests it and waits for the thread to end, however
        long the message being delivered takes (the thread is never cancelled). 1. */
    int Kill() override;
    /** Requests the end and waits, without a time limit, until the body has left. */
    void join();

private:
    TVMidiInput* input_; // the owner
};

/** A MIDI IN device on a virtual port: reads what other applications send to the port's
    destination. Opening connects it to the library and starts its receive thread, which drops
    what arrives until `Start`; from then on every message reaches the data listener with the
    time stamp 0 (long messages never filtered, FE and F8 only while their switches are on).

    Threads: `Open`, `Start`, `Stop` and `Close` run on the thread that manages devices; the
    receive thread reads the started flag, the switches, the listener and the handle, which are
    atomic. Closing ends the receive thread and waits for it, so the input may be deleted
    once `Close` returned; a close from the receive thread itself (a listener closing its own
    input) leaves the thread to end by itself. */
class TVMidiInput : public TMidiInputBase {
public:
    explicit TVMidiInput(MidiDeviceDescriptor* descriptor);
    ~TVMidiInput() override;

    /** Throws EZMIDIError "getting info about virtual input port\r\n<status>" when the library
        has no port at the descriptor's index; EMidiError "Cannot open virtual MIDI port
        '<out name>'." when the port has no destination or another base; EZMIDIError "Error
        opening virtual MIDI IN device '<name>':\r\n<status>" when connecting fails. */
    void OpenImpl() override;
    void CloseImpl(void* handle) override;
    /** Throws EMidiError "Cannot start virtual MIDI IN if port not opened." while closed. */
    void Start() override;
    void Stop() override;
    bool IsStarted() const override { return started_.load(); }

    /** Hands one received message to the data listener (see the class comment). */
    void DispatchMidiMessage(const _ZMIDI_MESSAGE& message);
    /** The port record kept from open to close; null while closed. */
    const ZMIDI_PORT_INFO* GetPortInfo() const { return portInfo_; }
    /** Whether a receive thread exists. */
    bool HasReceiveThread() const { return thread_.load() != nullptr; }
    /** How many times the receive threads asked the library for a message. */
    long GetReceiveCount() const { return receiveCount_.load(); }
    /** Whether the caller is this input's receive thread. */
    bool IsOnReceiveThread() const
    {
        const TVMidiInputThread* thread = thread_.load();
        return thread != nullptr && thread->isCurrentThread();
    }

private:
    friend class TVMidiInputThread;
    void FreeThread();
    void EnsureFreshThread();
    void FreePortInfo();

    std::atomic<TVMidiInputThread*> thread_{nullptr}; // owned
    ZMIDI_PORT_INFO* portInfo_ = nullptr;             // owned; open and close only
    std::atomic<bool> started_{false};
    std::atomic<long> receiveCount_{0};
};

} // namespace Tr
