#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "midi/midimanagerdev.h"

namespace Tr {

/** A MIDI IN entry of the MIDI manager: adds the pass flags for timing clock and active
    sensing (both 1), handed to its device, and the thru list. */
class MMDevIn : public MidiManagerDev {
public:
    MMDevIn(const MidiDeviceDescriptor* descriptor, int index);
    /** A placeholder entry: type code, index and name (see `SetDescriptor`). */
    MMDevIn(uint32_t type, int index, const BString& name);
    ~MMDevIn() override;

    /** Makes an input device: the manager as its data listener, then the entry's
        active-sensing and timing-clock flags. */
    TMidiDeviceBase* CreateDevice() override;
    int IsInput() const override { return 1; }
    /** For an existing entry: the thru list becomes the output aliases of the router's valid
        routes whose input alias is bound to this entry. An absent entry keeps its list. */
    virtual void RebuildThruList();

    void SetTimingClock(int on);
    void SetActiveSensing(int on);
    int GetTimingClock() const { return timingClock_.load(); }
    int GetActiveSensing() const { return activeSensing_.load(); }

    /** The outputs of this input's thru routes. Each rebuild publishes a new list and keeps
        the old one until the entry goes, so a receive thread may walk the list it read while
        the routes change. */
    TMidiAliasList& GetThruList() const { return *thru_.load(std::memory_order_acquire); }
    /** Publishes a copy of the list unless it holds the same aliases in the same order.
        On the thread that changes routes and aliases. */
    void SetThruList(const TMidiAliasList& list);

private:
    std::atomic<TMidiAliasList*> thru_;                   // never null
    std::vector<std::unique_ptr<TMidiAliasList>> thruLists_; // every list published, owned
    std::atomic<int> timingClock_{1};
    std::atomic<int> activeSensing_{1};
};

} // namespace Tr
