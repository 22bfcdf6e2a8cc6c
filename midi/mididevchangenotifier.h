#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/midi/midiservices.h"

namespace Tr {

/** Watches the MIDI setup for the MIDI manager: each burst of added or removed objects leads,
    600 ms after its last notification, to one forced refresh of the device lists; where
    notifications cannot be had, the lists are refreshed every 10000 ms without force.
    Made and owned by the MIDI manager.

    Threads: one waiting thread ("MIDIDevChange async", or "MIDIDevChange Poller") keeps the
    deadline; a notification moves it, so a burst folds into one event and a notification that
    arrives while a refresh runs leads to one more. The refresh itself is posted to the main
    loop, where the lists are opened, closed and changed. `aSyncRefresh` may be called from any
    thread; the rest on the main thread. */
class MIDIDevChangeNotifier {
public:
    /** A clock in milliseconds; tests inject their own. */
    using Clock = unsigned (*)();
    static constexpr unsigned kDebounceMs = 600;
    static constexpr unsigned kPollMs = 10000;

    MIDIDevChangeNotifier();
    /** Ends the waiting thread (joined, never cancelled); refreshes already posted do
        nothing. */
    ~MIDIDevChangeNotifier();
    MIDIDevChangeNotifier(const MIDIDevChangeNotifier&) = delete;
    MIDIDevChangeNotifier& operator=(const MIDIDevChangeNotifier&) = delete;

    /** Once: asks the main loop to create the listening client (`OnMessageQueueCreated`).
        Returns the registered flag. */
    int registerNotification();
    /** On the main thread: creates the client "ZORVAN'S MIDI LISTENER" with `Callback` and
        hands it to the manager; when that fails, polls. */
    void OnMessageQueueCreated();
    /** The setup notification procedure: object added or removed leads to `aSyncRefresh`
        of the manager's notifier; other notifications are ignored. */
    static void Callback(const midisys::Notification* message, void* refCon);
    /** (Re)arms the deadline: 600 ms from now, or the poller's 10000 ms. */
    void aSyncRefresh();

    int IsRegistered() const { return registered_.load(); }
    int IsPolling() const { return poller_.load(); }
    /** Whether the listening client exists. */
    bool IsListening() const { return listening_.load(); }
    /** Deadlines reached so far (each posts one refresh, skipped while suspended). */
    int GetTimerEventCount() const { return timerEvents_.load(); }

    /** For tests: the clock of notifiers made afterwards (null: the real one). */
    static void SetClockForTesting(Clock clock);
    /** For tests with an injected clock: wakes the waiting thread and returns once it has
        looked at the clock again. */
    void wakeForTesting();

private:
    struct Shared; // what posted calls keep: whether the notifier still lives
    void run();
    void arm(unsigned delayMs);

    std::shared_ptr<Shared> shared_;
    Clock clock_;
    std::atomic<int> registered_{0};
    std::atomic<int> poller_{0};
    std::atomic<bool> listening_{false};
    std::atomic<int> timerEvents_{0};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable looked_;
    bool armed_ = false;       // under mutex_
    unsigned deadline_ = 0;    // under mutex_
    bool stop_ = false;        // under mutex_
    unsigned long looks_ = 0;  // under mutex_: times the thread read the clock
    std::thread thread_;       // started on the first arm
};

} // namespace Tr
