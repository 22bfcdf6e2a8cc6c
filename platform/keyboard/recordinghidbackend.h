#pragma once

#include <mutex>
#include <vector>

#include "platform/keyboard/hidsystem.h"

namespace Tr::Platform {

// A keyboard-event backend that records every posted event, for tests of emulation without
// a display. It opens unless told not to, and reports the repeat thresholds it is given.
//
// Install it with setHidBackend for the time of a test and remove it again before it is
// destroyed. Threads: any; the record has a lock of its own, so a test may read it while
// other threads post.
class RecordingHidBackend : public HidBackend {
public:
    RecordingHidBackend() = default;
    RecordingHidBackend(const RecordingHidBackend&) = delete;
    RecordingHidBackend& operator=(const RecordingHidBackend&) = delete;

    bool open() override;
    void post(const HidEvent& event) override;
    int keyThreshold() override;
    int keyRepeatThreshold() override;

    // Whether open succeeds (true at first).
    void setAvailable(bool available);
    // The thresholds to report, in ticks of 1/60 s (the headless defaults at first).
    void setKeyThresholds(int keyThreshold, int keyRepeatThreshold);

    // The events posted so far, oldest first.
    std::vector<HidEvent> events() const;
    // Forgets the events posted so far.
    void clear();
    // How often open was asked, and how often keyRepeatThreshold.
    int openCalls() const;
    int keyRepeatThresholdCalls() const;

private:
    mutable std::mutex lock_;
    std::vector<HidEvent> events_;  // guarded by lock_
    bool available_ = true;         // guarded by lock_
    int keyThreshold_ = kHidDefaultKeyThreshold;              // guarded by lock_
    int keyRepeatThreshold_ = kHidDefaultKeyRepeatThreshold;  // guarded by lock_
    int openCalls_ = 0;                 // guarded by lock_
    int keyRepeatThresholdCalls_ = 0;   // guarded by lock_
};

}  // namespace Tr::Platform
