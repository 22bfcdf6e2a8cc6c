#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/blists.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/block.h"

namespace Tr {

class MidiDeviceDescriptor;
class TMidiDeviceBase;
class TMidiDeviceErrorListener;
class TStringList;

/** A backend: enumerates the endpoints of one kind of port into two caches of descriptors
    (MIDI IN and MIDI OUT) and makes device objects for them.

    Made by its backend's singleton accessor; registered with the shutdown registry, which
    deletes it. A backend derives from it and implements `recreateCache`, `GetType`,
    `GetTypeName` and `CreateDevice`, and may answer `GetNumDevs` from its own live state.

    The caches are rebuilt at most once per 1500 ms of quiet: every request stores its time,
    and only a request 1500 ms or more after the previous one (or the first, or one after
    `ClearCache`) re-enumerates. A request whose live count (`GetNumDevs`) differs from the
    cache rebuilds at once, so a device that arrived within the quiet time is never missing
    from a list handed out.

    Threads: the factory lock guards both caches; every list operation copies out under it.
    `getDevice` returns a cached descriptor that stays valid only until the next rebuild: use
    it on the thread that runs the refreshes. */
class MidiDeviceFactory : public AutoDelete {
public:
    /** A clock in milliseconds (getMilliTime by default); tests inject their own. */
    using Clock = unsigned (*)();

    MidiDeviceFactory();
    /** Empties both caches. */
    ~MidiDeviceFactory() override;

    /** Fills the cache of the direction (non-zero: MIDI IN) with new descriptors (this
        factory, the direction, index = position, ...); the cache arrives with its old
        contents, which the backend replaces. Called under the factory lock. */
    virtual void recreateCache(int direction, BList<MidiDeviceDescriptor*>& cache) = 0;
    /** `requireCache`, then the size of the direction's cache. */
    virtual int GetNumDevs(int direction);
    virtual uint32_t GetType() const = 0;
    virtual BString GetTypeName(int direction) const = 0;
    /** `requireCache`, then the list holds clones of the direction's cached descriptors in
        cache order (items at existing positions overwritten, missing ones appended, surplus
        ones deleted). The caller owns the clones: pass an owning list. */
    virtual void GetDeviceList(int direction, BList<MidiDeviceDescriptor*>& list);
    /** `requireCache`, then the list becomes one line per cached descriptor: its `GetName()`,
        with the descriptor's index as the line's object value. */
    virtual void GetDeviceList(int direction, TStringList& list);
    /** The same with the public names; descriptors without one are left out. */
    virtual void GetPublicDeviceNameList(int direction, TStringList& list);
    /** A new input device for a MIDI IN descriptor or output device for a MIDI OUT one,
        owning a clone of it; null if it cannot. */
    virtual TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) = 0;

    /** Rebuilds the caches unless the previous request lies less than 1500 ms back (see the
        class comment). Then numbers same-named endpoints (see `GetName`): identical ones
        (same name, serial and interface) are renamed "<name> <n>". */
    void requireCache();
    /** `requireCache`, then the cached descriptor itself at the index, or null outside the
        cache. Valid only until the next rebuild. */
    MidiDeviceDescriptor* getDevice(bool input, int index);
    /** Under the lock, deletes cached descriptors from the end down to count; with grow,
        appends null entries up to count. */
    void SetCacheCount(int direction, int count, int grow);
    /** `CreateDevice` for a MIDI IN descriptor, else null. */
    TMidiDeviceBase* CreateInputDevice(const MidiDeviceDescriptor* descriptor);
    /** `CreateDevice` for a MIDI OUT descriptor, else null. */
    TMidiDeviceBase* CreateOutputDevice(const MidiDeviceDescriptor* descriptor);
    /** The text this backend appends to an endpoint's name for the manufacturer, so that the
        MIDI manager can recognise the program's own ports among the endpoints; empty by
        default (the backend appends none). */
    virtual BString GetNameManufacturerSuffix(const BString& manufacturer) const;
    /** Passes the error to the error listener, if one is set. */
    void FireMidiErrorEvent(TMidiDeviceBase* device, const BString& text);

    /** Makes the next request rebuild (the MIDI manager's `ClearFactoryCaches`). */
    void ClearCache() { lastCacheTime_.store(0); }
    void SetErrorListener(TMidiDeviceErrorListener* listener) { errorListener_.store(listener); }
    TMidiDeviceErrorListener* GetErrorListener() const { return errorListener_.load(); }
    /** For tests: the clock of the throttle. */
    void SetClockForTesting(Clock clock) { clock_ = clock; }
    /** How many times the caches were rebuilt. */
    int GetRebuildCount() const { return rebuilds_.load(); }

protected:
    /** The cache of the direction; only under the factory lock. */
    BOwnedList<MidiDeviceDescriptor*>& cacheOf(int direction)
    {
        return direction != 0 ? inCache_ : outCache_;
    }

    BLock lock_;

private:
    void rebuild();
    int cachedCount(int direction);

    std::atomic<unsigned> lastCacheTime_{0}; // 0: none yet, or cleared
    BOwnedList<MidiDeviceDescriptor*> inCache_;  // under lock_
    BOwnedList<MidiDeviceDescriptor*> outCache_; // under lock_
    std::atomic<TMidiDeviceErrorListener*> errorListener_{nullptr};
    Clock clock_;
    std::atomic<int> rebuilds_{0};
};

} // namespace Tr
