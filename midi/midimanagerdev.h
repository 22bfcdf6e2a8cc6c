#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/text/bstring.h"
#include "midi/tmidialiaslist.h"

namespace Tr {

class MidiDeviceDescriptor;
class TIniFile;
class TMidiDeviceBase;

/** One entry of the MIDI manager's MIDI IN or MIDI OUT list: one endpoint that was ever
    enumerated or named, under an index that never changes. Holds the endpoint's descriptor
    (a placeholder until a factory's endpoint is bound to it), its state flags and, once used,
    its device object. Owned by the MIDI manager and never deleted while it lives.

    Threads: the flags and the device pointer are atomic, since sending and receiving threads
    read them while the refresh changes them; the descriptor, the aliases and the texts change
    only on the thread that runs the refresh, under the manager's device lock. */
class MidiManagerDev {
public:
    /** A clone of the descriptor (a default one for null), at the index. */
    MidiManagerDev(const MidiDeviceDescriptor* descriptor, int index);
    /** A default descriptor at the index. */
    explicit MidiManagerDev(int index);
    MidiManagerDev(const MidiManagerDev&) = delete;
    MidiManagerDev& operator=(const MidiManagerDev&) = delete;

    /** For an existing entry: its aliases become the aliases of its direction assigned to
        its display name, each bound to this entry (index and type code). An absent entry
        keeps its list. */
    virtual void RebuildAliasList();
    /** Closes and deletes the current device, then makes a new one with the descriptor's
        factory; null when the factory makes none. */
    virtual TMidiDeviceBase* CreateDevice() = 0;
    /** Reads "Name" k and "Options" k of the section of the entry's direction ("MIDI.in" or
        "MIDI.out"): the pass flags (MIDI IN) and the type code, and makes the descriptor a
        placeholder of that type and name. Missing keys read as empty texts. */
    virtual void loadFromIniFile(TIniFile& ini, int k);
    /** Writes "Name" k (the display name) and "Options" k: for MIDI IN the active-sensing and
        timing-clock letters, then for both the virtual-port and "IntM" letters and the type
        code in 8 hexadecimal digits. */
    virtual void saveToIniFile(TIniFile& ini, int k);
    /** Deletes the device (which closes it) and the descriptor. */
    virtual ~MidiManagerDev();

    /** The device object, made first when there is none; may stay null. */
    TMidiDeviceBase* GetDev();
    /** The device object without making one. */
    TMidiDeviceBase* GetDevIfAny() const { return device_.load(); }
    int Exists() const { return exists_.load(); }
    int GetIndex() const { return index_; }
    /** There is a device and it is open. */
    bool IsOpen() const;
    int IsPending() const { return pending_.load(); }
    const BString& GetLastError() const { return lastError_; }
    const MidiDeviceDescriptor* GetDescriptor() const { return descriptor_; }
    /** The descriptor's display name. */
    BString GetName() const;
    /** The descriptor's type code (0 without a factory). */
    uint32_t GetType() const;
    virtual int IsInput() const = 0;

    /** Nothing for null. Takes a clone of a descriptor that is not `IsEqual` to its own; then
        hands it to a device of the same type code, or deletes a device of another type. */
    void SetDescriptor(const MidiDeviceDescriptor* descriptor);
    /** Replaces the descriptor by a placeholder: the last added factory of that type code (or
        none), the direction, index -1 and the name. The device is not touched. */
    void SetDescriptor(uint32_t type, int direction, const BString& name);
    /** Closes and deletes the current device; a new one becomes this entry's and gets its
        descriptor (or is dropped when its type differs). */
    void ReplaceDevice(TMidiDeviceBase* device);

    void SetExists(int on) { exists_.store(on); }
    void SetPending(int on) { pending_.store(on); }
    void SetFound(int on) { found_.store(on); }
    int IsFound() const { return found_.load(); }
    void SetLastError(const BString& text) { lastError_ = text; }
    /** Hands the device object out without closing it; the entry has none afterwards. */
    TMidiDeviceBase* TakeDevice() { return device_.exchange(nullptr); }
    /** Empties the descriptor's serial and interface, so that it no longer matches its
        endpoint by identity. */
    void InvalidateSerialAndInterface();

    TMidiAliasList aliases; ///< the aliases bound to this entry, not owned
    BString label;          ///< shown in port lists in place of the name when not empty

protected:
    /** Stores a device for this entry (owner, index), then either takes the device's
        descriptor or hands the entry's own to it. */
    void adoptDevice(TMidiDeviceBase* device, bool takeItsDescriptor);
    /** Closes the device and hands it to the manager, which deletes it when it goes: a
        sending thread may still hold the pointer it read a moment ago. */
    void deleteDevice();

private:
    const int index_;
    MidiDeviceDescriptor* descriptor_; // owned, never null
    std::atomic<int> pending_{0};
    std::atomic<int> exists_{0};
    std::atomic<int> found_{0};
    BString lastError_;
    std::atomic<TMidiDeviceBase*> device_{nullptr}; // owned
};

} // namespace Tr
