#pragma once

#include <atomic>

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

    void SetTimingClock(int on);
    void SetActiveSensing(int on);
    int GetTimingClock() const { return timingClock_.load(); }
    int GetActiveSensing() const { return activeSensing_.load(); }

    TMidiAliasList thruList; ///< outputs of the thru routes of this input, not owned

private:
    std::atomic<int> timingClock_{1};
    std::atomic<int> activeSensing_{1};
};

} // namespace Tr
