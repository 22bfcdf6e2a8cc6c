#include "midi/mididevchangenotifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/strfuncs.h"
#include "midi/midimanager.h"
#include "midi/system/midimacfactory.h"
#include "platform/mainloop/mainloop.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "tests/support/midimanagerpeers.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace {

using Sim = midisys::InProcessMidiServices;
using Tr::Test::kEventually;

std::atomic<unsigned> fakeNow{100000};
unsigned fakeClock() { return fakeNow.load(); }

/** Counts the refreshes that told the device-list listeners and where they ran. */
class RefreshListener : public TMidiDeviceListListener {
public:
    virtual ~RefreshListener() = default;
    void OnMidiDeviceListChanged() override
    {
        if (std::this_thread::get_id() != mainThread)
            offMain = true;
        ++calls;
        if (onCall)
            onCall(calls.load());
    }
    std::atomic<int> calls{0};
    std::atomic<bool> offMain{false};
    std::thread::id mainThread = std::this_thread::get_id();
    std::function<void(int)> onCall;
};

/** The in-process MIDI system, the system backend, a manager whose notifier runs on the fake
    clock; the first refresh done and the listening client made. */
class DevChangeTest : public Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        Tr::Test::MidiSingletonsTest::SetUp();
        MainLoop::pump(); // calls left over by earlier tests
        MidiMacFactory::ForgetDestructionForTesting();
        ForgetGlobalMidiClientForTesting();
        midisys::install(&sim);
        MIDIDevChangeNotifier::SetClockForTesting(&fakeClock);
    }
    void start()
    {
        MidiPortMac_Register();
        midi = MidiManager::instance();
        midi->SetSuspended(0);
        midi->AddDevListChangeListener(&listener);
        notifier = midi->GetDevChangeNotifier();
        ASSERT_NE(notifier, nullptr);
        EXPECT_TRUE(midi->isDetectingMIDIDeviceChanges());
        ASSERT_TRUE(MainLoop::runUntil(
            [&] { return notifier->IsListening() || notifier->IsPolling() != 0; }, kEventually));
    }
    void TearDown() override
    {
        if (MidiManager::IsInstanceAllocated())
            midi->RemoveDevListChangeListener(&listener);
        Tr::Test::MidiSingletonsTest::TearDown();
        MIDIDevChangeNotifier::SetClockForTesting(nullptr);
        midisys::uninstall(&sim);
        ForgetGlobalMidiClientForTesting();
        MainLoop::pump();
    }

    /** Moves the fake clock on and lets the notifier see it. */
    void advance(unsigned ms)
    {
        fakeNow += ms;
        notifier->wakeForTesting();
    }
    /** Runs the main loop until the setup notifications posted so far have arrived. */
    void deliverNotifications()
    {
        ASSERT_TRUE(sim.waitIdle(kEventually));
        Tr::Test::Latch marker;
        MainLoop::post([&] { marker.set(); });
        ASSERT_TRUE(MainLoop::runUntil([&] { return marker.isSet(); }, kEventually));
    }
    Sim::AddedDevice plug(const std::string& name)
    {
        Sim::DeviceSpec spec;
        spec.name = name;
        spec.entities.push_back({name, 0, {{name}}, {{name}}});
        return sim.addDevice(spec);
    }
    std::vector<std::string> inputs()
    {
        std::vector<std::string> names;
        for (int i = 0; i < midi->GetDevCount(1); ++i)
            if (midi->GetDevDescriptor(i, 1)->IsFound())
                names.push_back(midi->GetDevDescriptor(i, 1)->GetName().c_str());
        return names;
    }

    Sim sim;
    MidiManager* midi = nullptr;
    MIDIDevChangeNotifier* notifier = nullptr;
    RefreshListener listener;
};

TEST_F(DevChangeTest, BurstGivesOneRefresh600msAfterItsLastNotificationOnTheMainLoop)
{
    start();
    ASSERT_TRUE(notifier->IsListening());
    const int before = listener.calls.load();
    // Ten setup changes 100 ms apart.
    const midisys::ObjectRef app = sim.addApp("Other");
    for (int i = 0; i < 10; ++i) {
        if (i == 0)
            plug("Keyboard");
        else
            sim.appCreateSource(app, "Out " + std::to_string(i));
        deliverNotifications();
        advance(100);
    }
    advance(499); // 599 ms after the tenth
    MainLoop::pump();
    EXPECT_EQ(listener.calls.load(), before);
    EXPECT_EQ(notifier->GetTimerEventCount(), 0);
    advance(1);
    EXPECT_EQ(notifier->GetTimerEventCount(), 1);
    // Not before the main loop runs it.
    EXPECT_EQ(listener.calls.load(), before);
    ASSERT_TRUE(MainLoop::runUntil([&] { return listener.calls.load() == before + 1; },
                                   kEventually));
    MainLoop::pump();
    EXPECT_EQ(listener.calls.load(), before + 1);
    EXPECT_FALSE(listener.offMain.load());
    const std::vector<std::string> names = inputs();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Keyboard"), 1);
    // Nothing more without a notification.
    advance(20000);
    MainLoop::pump();
    EXPECT_EQ(notifier->GetTimerEventCount(), 1);
}

TEST_F(DevChangeTest, NotificationDuringARefreshIsNotLost)
{
    start();
    const int before = listener.calls.load();
    listener.onCall = [&](int calls) {
        if (calls == before + 1)
            notifier->aSyncRefresh(); // a change that arrives while the refresh runs
    };
    plug("Keyboard");
    deliverNotifications();
    advance(600);
    ASSERT_TRUE(MainLoop::runUntil([&] { return listener.calls.load() == before + 1; },
                                   kEventually));
    plug("Pads"); // appears after that refresh read the system
    advance(600);
    ASSERT_TRUE(MainLoop::runUntil([&] { return listener.calls.load() == before + 2; },
                                   kEventually));
    deliverNotifications(); // Pads' own notification: one more refresh later
    advance(600);
    ASSERT_TRUE(MainLoop::runUntil([&] { return listener.calls.load() == before + 3; },
                                   kEventually));
    const std::vector<std::string> names = inputs();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Pads"), 1);
}

TEST_F(DevChangeTest, SuspendedManagerGetsATimerEventButNoRefresh)
{
    start();
    midi->SetSuspended(1);
    const int before = listener.calls.load();
    plug("Keyboard");
    deliverNotifications();
    advance(600);
    EXPECT_EQ(notifier->GetTimerEventCount(), 1);
    MainLoop::pump();
    EXPECT_EQ(listener.calls.load(), before);
    // Ending the suspension brings the change in.
    midi->SetSuspended(0);
    const std::vector<std::string> names = inputs();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Keyboard"), 1);
}

TEST_F(DevChangeTest, PollsEvery10sWhereNotificationsCannotBeHad)
{
    sim.failNext(Sim::Call::ClientCreate, midisys::kServerStartErr);
    start();
    ASSERT_EQ(notifier->IsPolling(), 1);
    EXPECT_FALSE(notifier->IsListening());
    const int before = listener.calls.load();
    plug("Keyboard");
    deliverNotifications();
    advance(9999);
    MainLoop::pump();
    EXPECT_EQ(notifier->GetTimerEventCount(), 0);
    advance(1);
    EXPECT_EQ(notifier->GetTimerEventCount(), 1);
    ASSERT_TRUE(MainLoop::runUntil([&] { return listener.calls.load() == before + 1; },
                                   kEventually));
    EXPECT_EQ(inputs(), std::vector<std::string>({"Keyboard"}));
    // The next tick finds nothing changed: no forced refresh, no notification.
    advance(10000);
    EXPECT_EQ(notifier->GetTimerEventCount(), 2);
    MainLoop::pump();
    EXPECT_EQ(listener.calls.load(), before + 1);
}

TEST_F(DevChangeTest, StoppedDetectionRefreshesNothing)
{
    start();
    midi->StopDetectingMIDIDeviceChanges();
    EXPECT_FALSE(midi->isDetectingMIDIDeviceChanges());
    EXPECT_EQ(midi->GetDevChangeNotifier(), nullptr);
    const int before = listener.calls.load();
    plug("Keyboard");
    deliverNotifications();
    MainLoop::pump();
    EXPECT_EQ(listener.calls.load(), before);
    // A notification that finds no manager does nothing either.
    const midisys::Notification added{midisys::kMsgObjectAdded, sizeof(midisys::Notification)};
    MIDIDevChangeNotifier::Callback(&added, nullptr);
}

TEST_F(DevChangeTest, SharedClientIsMadeOnDemandAndReplacedByTheListeningOne)
{
    MidiPortMac_Register();
    midi = MidiManager::instance();
    const uint32_t early = midi->getSharedMIDIClientRef();
    EXPECT_NE(early, 0u);
    EXPECT_EQ(midi->getSharedMIDIClientRef(), early);
    notifier = midi->GetDevChangeNotifier();
    ASSERT_TRUE(MainLoop::runUntil([&] { return notifier->IsListening(); }, kEventually));
    const uint32_t listening = midi->getSharedMIDIClientRef();
    EXPECT_NE(listening, early);
    // The earlier client stays usable for what was made on it.
    midisys::PortRef port = 0;
    cf::StringRef name = CFStringFrom("Output port");
    EXPECT_EQ(sim.OutputPortCreate(early, name, &port), midisys::kNoErr);
    cf::Release(name);
}

} // namespace
} // namespace Tr
