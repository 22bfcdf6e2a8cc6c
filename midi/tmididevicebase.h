#pragma once

#include <atomic>

#include "foundation/text/bstring.h"
#include "foundation/threads/block.h"

namespace Tr {

class MidiDeviceDescriptor;
class MidiManagerDev;

/** One device object: opens and closes one endpoint of a backend. Made by the backend's
    factory for a MIDI manager entry, which owns it (`MidiManagerDev`); a backend's destructor
    calls `Close()` first, the base's only deletes the descriptor.

    Threads: `Open` and `Close` may run on any thread; the device lock serialises `OpenImpl`
    and `CloseImpl`. The open handle is atomic: `Close` takes it out before it locks, so of
    two concurrent closes only one reaches `CloseImpl`. */
class TMidiDeviceBase {
public:
    /** Takes ownership of the descriptor (the factory passes a clone). */
    explicit TMidiDeviceBase(MidiDeviceDescriptor* descriptor);
    TMidiDeviceBase(const TMidiDeviceBase&) = delete;
    TMidiDeviceBase& operator=(const TMidiDeviceBase&) = delete;

    /** Opens the endpoint and sets the open handle, or throws EMidiError with the message. */
    virtual void OpenImpl() = 0;
    /** Releases what the handle names. */
    virtual void CloseImpl(void* handle) = 0;
    virtual ~TMidiDeviceBase();
    /** Empty by default. */
    virtual void VerifyOpenState();

    /** Nothing when already open. Otherwise `OpenImpl` under the device lock (an exception
        releases the lock and passes on), then the device's name is recorded as open in the
        registry of its direction, whether or not `OpenImpl` set the handle. */
    void Open();
    /** When open, clears the handle and runs `CloseImpl` with the old one under the device
        lock; in every case the name is then removed from the open-device registry. */
    void Close();
    /** Nothing for null or a descriptor `IsEqual` to the own one; otherwise the own one is
        replaced by a clone of it. */
    void SetDescriptor(const MidiDeviceDescriptor* descriptor);
    /** Reports an asynchronous error of the open port to the factory's error listener;
        nothing without a factory or listener. */
    void FireMidiErrorEvent(const BString& text) const;

    /** Whether the open handle is set. */
    bool IsOpen() const { return handle_.load() != nullptr; }
    void* GetHandle() const { return handle_.load(); }
    /** For backends' `OpenImpl`: stores the handle. */
    void SetHandle(void* handle) { handle_.store(handle); }
    const MidiDeviceDescriptor* GetDescriptor() const { return descriptor_; }
    /** The descriptor's display name. */
    BString GetName() const;

    /** The owning manager entry and its index. Atomic: the receive thread reads them while a
        refresh hands the device to another entry. */
    std::atomic<int> index{-1};
    std::atomic<MidiManagerDev*> owner{nullptr}; ///< not owned

protected:
    BLock lock_;

private:
    MidiDeviceDescriptor* descriptor_; // owned, never null
    std::atomic<void*> handle_{nullptr};
};

} // namespace Tr
