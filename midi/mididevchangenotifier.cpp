#include "midi/mididevchangenotifier.h"

#include <chrono>
#include <pthread.h>

#include "foundation/text/strfuncs.h"
#include "foundation/threads/bclock.h"
#include "midi/midimanager.h"
#include "platform/mainloop/mainloop.h"

namespace Tr {

struct MIDIDevChangeNotifier::Shared {
    std::atomic<bool> alive{true};
};

namespace {

std::atomic<MIDIDevChangeNotifier::Clock> testClock{nullptr};

// The refresh of a deadline, on the main loop.
void refreshOnMainLoop(int poll)
{
    if (!MidiManager::IsInstanceAllocated())
        return;
    MidiManager* midi = MidiManager::instance();
    if (midi->IsSuspended() != 0)
        return; // the refresh that ends the suspension re-reads what changed
    if (poll != 0)
        midi->RefreshDevList(0, 0, 1);
    else
        midi->RefreshDevList(1, 1, 1);
}

} // namespace

MIDIDevChangeNotifier::MIDIDevChangeNotifier()
    : shared_(std::make_shared<Shared>()),
      clock_(testClock.load() != nullptr ? testClock.load() : &getMilliTime)
{
}

MIDIDevChangeNotifier::~MIDIDevChangeNotifier()
{
    shared_->alive.store(false);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

int MIDIDevChangeNotifier::registerNotification()
{
    if (registered_.load() != 0)
        return 1;
    registered_.store(1);
    std::shared_ptr<Shared> shared = shared_;
    MainLoop::post([this, shared] {
        if (shared->alive.load())
            OnMessageQueueCreated();
    });
    return 1;
}

void MIDIDevChangeNotifier::OnMessageQueueCreated()
{
    if (!MidiManager::IsInstanceAllocated())
        return;
    cf::StringRef name = CFStringFrom("ZORVAN'S MIDI LISTENER");
    midisys::ClientRef client = 0;
    const midisys::Status status =
        midisys::services().ClientCreate(name, &Callback, nullptr, &client);
    cf::Release(name);
    if (status != midisys::kNoErr || client == 0) {
        poller_.store(1);
        aSyncRefresh();
        return;
    }
    MidiManager::instance()->SetSharedMIDIClientRef(client);
    listening_.store(true);
}

void MIDIDevChangeNotifier::Callback(const midisys::Notification* message, void*)
{
    if (message == nullptr || (message->messageID != midisys::kMsgObjectAdded &&
                               message->messageID != midisys::kMsgObjectRemoved))
        return;
    if (!MidiManager::IsInstanceAllocated())
        return;
    if (MIDIDevChangeNotifier* notifier = MidiManager::instance()->GetDevChangeNotifier())
        notifier->aSyncRefresh();
}

void MIDIDevChangeNotifier::aSyncRefresh() { arm(poller_.load() != 0 ? kPollMs : kDebounceMs); }

void MIDIDevChangeNotifier::arm(unsigned delayMs)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stop_)
            return;
        armed_ = true;
        deadline_ = clock_() + delayMs;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void MIDIDevChangeNotifier::run()
{
    pthread_setname_np(pthread_self(),
                       poller_.load() != 0 ? "MIDIDevChange P" : "MIDIDevChange a");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stop_)
            return;
        const unsigned now = clock_();
        ++looks_;
        looked_.notify_all();
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        const int left = static_cast<int>(deadline_ - now);
        if (left > 0) {
            wake_.wait_for(lock, std::chrono::milliseconds(left));
            continue;
        }
        const int poll = poller_.load();
        if (poll != 0)
            deadline_ = now + kPollMs; // the poller keeps running
        else
            armed_ = false; // one shot; a later notification arms again
        ++timerEvents_;
        std::shared_ptr<Shared> shared = shared_;
        MainLoop::post([shared, poll] {
            if (shared->alive.load())
                refreshOnMainLoop(poll);
        });
    }
}

void MIDIDevChangeNotifier::SetClockForTesting(Clock clock) { testClock.store(clock); }

void MIDIDevChangeNotifier::wakeForTesting()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable())
        return;
    const unsigned long before = looks_;
    wake_.notify_all();
    looked_.wait_for(lock, std::chrono::seconds(20), [&] { return looks_ != before || stop_; });
}

} // namespace Tr
