// The system MIDI road end to end: simulated devices of the in-process MIDI system, the system
// backend, the MIDI manager with its device-change detection, and the engine running the
// hand-written project loaded from its file. A keyboard ("Keys") plays into the project; what
// it translates and routes arrives at a synthesizer ("Synth"). Then the keyboard is unplugged
// and plugged back in while MIDI flows from another thread.

#include "midi/system/midimacfactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/bstring.h"
#include "midi/mididevchangenotifier.h"
#include "midi/midimanager.h"
#include "midi/midimanagerdev.h"
#include "midi/midimanagerlisteners.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiasmanager.h"
#include "model/errormessagecallback.h"
#include "model/tpresethandler.h"
#include "platform/mainloop/mainloop.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "runtime/ttransengine.h"
#include "tests/model/projectfile_example.h"
#include "tests/support/midisingletons.h"
#include "tests/support/tempfolder.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace {

using Sim = midisys::InProcessMidiServices;
using Bytes = std::vector<uint8_t>;
using Tr::Test::kEventually;

// The change detection's clock: it moves only when the test says so, so the 600 ms delay
// after a setup change costs no time.
std::atomic<unsigned> fakeMillis{100000};
unsigned fakeClock() { return fakeMillis.load(); }

// A line is free again after 320 us a byte; the flow moves the MIDI system's clock on by this
// much before each step, so its sends never wait behind earlier ones.
constexpr uint64_t kStepNanos = 2000000;

class RecordingErrors : public ErrorMessageCallback {
public:
    void OnErrorMessage(void*, ErrorMessageType, const BString& text) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        texts.push_back(text.c_str());
    }
    std::mutex mutex;
    std::vector<std::string> texts;
};

/** One message of the flow as it should arrive at the synthesizer: the translated note
    ("B0 07 vv") or the routed poly pressure that carries the step's number. */
struct Arrival {
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    bool operator==(const Arrival& o) const
    {
        return status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

void PrintTo(const Arrival& a, std::ostream* os)
{
    static const char digits[] = "0123456789ABCDEF";
    for (uint8_t b : {a.status, a.data1, a.data2})
        *os << digits[b >> 4] << digits[b & 15] << ' ';
}

// Every fourth step plays the project's note (90 3C vv, translated to B0 07 vv), then every
// step sends a poly pressure whose channel and data bytes hold the step's number; nothing of
// the project matches it, so the route Keys -> Synth passes it on as it is.
uint8_t noteVelocity(uint32_t step) { return static_cast<uint8_t>(2 + (step / 4) % 120); }
Bytes numberMessage(uint32_t step)
{
    return {static_cast<uint8_t>(0xA0 | ((step >> 14) & 0x0F)),
            static_cast<uint8_t>((step >> 7) & 0x7F), static_cast<uint8_t>(step & 0x7F)};
}
std::vector<Arrival> expectedArrivals(uint32_t step)
{
    std::vector<Arrival> out;
    if (step % 4 == 0)
        out.push_back({0xB0, 0x07, noteVelocity(step)});
    const Bytes n = numberMessage(step);
    out.push_back({n[0], n[1], n[2]});
    return out;
}

/** MIDI from another thread: one step after the other into the keyboard's current source,
    recording what the MIDI system answered to each message. */
class Flow {
public:
    explicit Flow(Sim& sim) : sim_(sim) {}
    ~Flow() { stop(); }

    void start(midisys::EndpointRef source)
    {
        source_.store(source);
        thread_ = std::thread([this] { run(); });
    }
    void stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    /** The source the next steps go to (the keyboard's after a replug). */
    void setSource(midisys::EndpointRef source) { source_.store(source); }
    uint32_t steps()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return steps_;
    }
    /** True once `count` steps were made; false after the time-out. */
    bool waitForSteps(uint32_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return stepped_.wait_for(lock, std::chrono::milliseconds(kEventually),
                                 [&] { return steps_ >= count; });
    }
    /** The MIDI system's answer to each message, in the order of `expectedArrivals` (after
        `stop`). */
    const std::vector<midisys::Status>& results() const { return results_; }

private:
    void run()
    {
        for (uint32_t step = 0; !stop_.load(); ++step) {
            sim_.advance(kStepNanos);
            const midisys::EndpointRef source = source_.load();
            midisys::Status note = midisys::kNoErr;
            if (step % 4 == 0)
                note = sim_.inject(source, {0x90, 0x3C, noteVelocity(step)});
            const midisys::Status number = sim_.inject(source, numberMessage(step));
            {
                std::lock_guard<std::mutex> guard(mutex_);
                if (step % 4 == 0)
                    results_.push_back(note);
                results_.push_back(number);
                steps_ = step + 1;
            }
            stepped_.notify_all();
            // Keeps the flow to what the road can carry; the main thread works meanwhile.
            if (!sim_.waitIdle(kEventually))
                return;
        }
    }

    Sim& sim_;
    std::atomic<midisys::EndpointRef> source_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable stepped_;
    uint32_t steps_ = 0;                   // under mutex_
    std::vector<midisys::Status> results_; // under mutex_ while the thread runs
};

/** Notes where the keyboard's alias points at the moment its port has opened again. */
class AliasAtReopen final : public MidiManagerDeviceControlListener {
public:
    AliasAtReopen(const TMidiAlias* alias, int index) : alias_(alias), index_(index) {}
    void OnAfterOpenMidiDevice(int devIndex, int direction) override
    {
        if (direction != 0 && devIndex == index_)
            boundTo.store(alias_->devIndex.load());
    }
    std::atomic<int> boundTo{-2}; // -2: not opened
private:
    const TMidiAlias* alias_;
    int index_;
};

class MidiSystemRoadTest : public Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        Tr::Test::MidiSingletonsTest::SetUp();
        MainLoop::pump(); // calls left over by earlier tests
        MidiMacFactory::ForgetDestructionForTesting();
        ForgetGlobalMidiClientForTesting();
        sim.useFakeClock();
        midisys::install(&sim);
        MIDIDevChangeNotifier::SetClockForTesting(&fakeClock);

        keys = plug(true);
        synth = plug(false);
        MidiPortMac_Register();
        midi = MidiManager::instance();
        engine.reset(new TTransEngine()); // listens before any port opens
        midi->SetSuspended(0);
        notifier = midi->GetDevChangeNotifier();
        ASSERT_NE(notifier, nullptr);
        ASSERT_TRUE(MainLoop::runUntil([&] { return notifier->IsListening(); }, kEventually));

        folder.write("show.qrxs", test::kExampleProject);
        ASSERT_EQ(engine->GetPresetHandler()->Load(BString(folder.file("show.qrxs").c_str()),
                                                   &errors, 0, 1),
                  2);
        EXPECT_TRUE(errors.texts.empty());
        openThePortsTheProjectNames();
    }
    void TearDown() override
    {
        flow.stop();
        engine.reset();
        Tr::Test::MidiSingletonsTest::TearDown();
        MIDIDevChangeNotifier::SetClockForTesting(nullptr);
        midisys::uninstall(&sim);
        ForgetGlobalMidiClientForTesting();
        MainLoop::pump();
    }

    /** The keyboard (one source) or the synthesizer (one destination). */
    Sim::AddedDevice plug(bool keyboard)
    {
        Sim::DeviceSpec spec;
        spec.name = keyboard ? "Keys" : "Synth";
        spec.uniqueID = keyboard ? 0x4B000001 : 0x53000001;
        Sim::EntitySpec entity;
        entity.name = spec.name;
        entity.uniqueID = spec.uniqueID + 1;
        if (keyboard)
            entity.sources.push_back({spec.name});
        else
            entity.destinations.push_back({spec.name});
        spec.entities.push_back(entity);
        return sim.addDevice(spec);
    }

    /** What the application does after a load: every alias the project uses is bound to the
        port of its own name and that port is opened. */
    void openThePortsTheProjectNames()
    {
        TMidiAliasManager* aliases = TMidiAliasManager::instance();
        int opened = 0;
        for (int i = 0; i < aliases->GetCount(); ++i) {
            TMidiAlias* alias = aliases->GetAlias(i);
            if (alias == nullptr)
                continue;
            const TAliasType type = alias->type.load();
            if ((alias->flags & 1u) == 0 || (type != atMidiIn && type != atMidiOut))
                continue;
            const int direction = IsInputAliasType(type) ? 1 : 0;
            const BString name = alias->name;
            const int index = midi->GetDevIndex(name, direction);
            ASSERT_GE(index, 0) << name.c_str();
            aliases->ModifyAlias(name, type, name,
                                 midi->GetDevDescriptor(index, direction)->GetName(), true);
            midi->Open(index, direction, 1);
            ++opened;
        }
        ASSERT_EQ(opened, 2); // Keys and Synth
        keysIndex = midi->GetInDevIndexByName("Keys");
        ASSERT_GE(keysIndex, 0);
        ASSERT_TRUE(keysEntry()->IsOpen());
    }

    MidiManagerDev* keysEntry() { return midi->GetDevDescriptor(keysIndex, 1); }
    bool keysStarted()
    {
        TMidiDeviceBase* device = keysEntry()->GetDevIfAny();
        auto* input = dynamic_cast<TMidiInputMac*>(device);
        return keysEntry()->IsOpen() && input != nullptr && input->IsStarted();
    }

    /** Runs the main loop until the setup notifications posted so far have arrived. */
    void deliverNotifications()
    {
        ASSERT_TRUE(sim.waitIdle(kEventually));
        Tr::Test::Latch marker;
        MainLoop::post([&] { marker.set(); });
        ASSERT_TRUE(MainLoop::runUntil([&] { return marker.isSet(); }, kEventually));
    }
    /** The quiet time after the last notification passes: the refresh is posted. */
    void letTheRefreshDelayPass()
    {
        fakeMillis += MIDIDevChangeNotifier::kDebounceMs;
        notifier->wakeForTesting();
    }

    /** Everything the flow played, as it should arrive; where each step's messages start. */
    std::vector<Arrival> played(std::vector<std::size_t>& firstOfStep)
    {
        std::vector<Arrival> expected;
        firstOfStep.clear();
        for (uint32_t step = 0; step < flow.steps(); ++step) {
            firstOfStep.push_back(expected.size());
            for (const Arrival& a : expectedArrivals(step))
                expected.push_back(a);
        }
        return expected;
    }
    /** Stops the flow once it went on for a while after `step`, then lets the road drain. */
    void finishFlowAfter(uint32_t step)
    {
        ASSERT_TRUE(flow.waitForSteps(step + 20));
        flow.stop();
        sim.advance(kStepNanos); // the last routed message's turn on the line
        ASSERT_TRUE(sim.waitIdle(kEventually));
    }

    std::vector<Arrival> arrivals() { return arrivals(synth.destinations[0]); }
    std::vector<Arrival> arrivals(midisys::EndpointRef destination)
    {
        std::vector<Arrival> out;
        for (const Sim::CapturedPacket& p : sim.captured(destination)) {
            Arrival a{0, 0, 0};
            if (!p.bytes.empty())
                a.status = p.bytes[0];
            if (p.bytes.size() > 1)
                a.data1 = p.bytes[1];
            if (p.bytes.size() > 2)
                a.data2 = p.bytes[2];
            out.push_back(a);
            EXPECT_EQ(p.bytes.size(), 3u);
        }
        return out;
    }

    Sim sim;
    Sim::AddedDevice keys;
    Sim::AddedDevice synth;
    MidiManager* midi = nullptr;
    MIDIDevChangeNotifier* notifier = nullptr;
    std::unique_ptr<TTransEngine> engine;
    TestSupport::TempFolder folder;
    RecordingErrors errors;
    int keysIndex = -1;
    Flow flow{sim};
};

TEST_F(MidiSystemRoadTest, TheProjectTranslatesANoteAndRoutesTheRest)
{
    const TTransStats& stats = engine->GlobalTransParams()->stats;
    const int triggered = stats.triggered;
    ASSERT_EQ(sim.inject(keys.sources[0], {0x90, 0x3C, 0x40}), midisys::kNoErr);
    ASSERT_TRUE(sim.waitForCaptured(synth.destinations[0], 1, kEventually));
    sim.advance(kStepNanos);
    // Nothing of the project matches a poly pressure: the route passes it on unchanged.
    ASSERT_EQ(sim.inject(keys.sources[0], {0xA3, 0x3C, 0x21}), midisys::kNoErr);
    ASSERT_TRUE(sim.waitForCaptured(synth.destinations[0], 2, kEventually));
    EXPECT_EQ(arrivals(), (std::vector<Arrival>{{0xB0, 0x07, 0x40}, {0xA3, 0x3C, 0x21}}));
    EXPECT_EQ(stats.triggered - triggered, 1);
}

TEST_F(MidiSystemRoadTest, AnUnpluggedKeyboardGoesPendingAndReopensWhileMidiFlows)
{
    midisys::EndpointRef destination = synth.destinations[0];
    flow.start(keys.sources[0]);
    ASSERT_TRUE(sim.waitForCaptured(destination, 20, kEventually));

    ASSERT_EQ(sim.removeDevice(keys.device), midisys::kNoErr);
    deliverNotifications();
    letTheRefreshDelayPass();
    ASSERT_TRUE(MainLoop::runUntil([&] { return keysEntry()->IsPending() != 0; }, kEventually));
    EXPECT_EQ(keysEntry()->Exists(), 0);
    EXPECT_FALSE(keysEntry()->IsOpen());
    // The flow goes on into the vanished source for a while.
    ASSERT_TRUE(flow.waitForSteps(flow.steps() + 20));

    const TMidiAlias* alias = TMidiAliasManager::instance()->GetAliasByName("Keys", atMidiIn, 0);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->devIndex.load(), -1); // bound to no device while it is away
    AliasAtReopen reopen(alias, keysIndex);
    midi->AddDeviceControlListener(&reopen);
    keys = plug(true);
    flow.setSource(keys.sources[0]);
    deliverNotifications();
    letTheRefreshDelayPass();
    ASSERT_TRUE(MainLoop::runUntil([&] { return keysStarted(); }, kEventually));
    midi->RemoveDeviceControlListener(&reopen);
    // Bound before the port delivers: its first notes meet the translators that name it.
    EXPECT_EQ(reopen.boundTo.load(), keysIndex);
    EXPECT_EQ(midi->GetInDevIndexByName("Keys"), keysIndex); // the same entry
    EXPECT_EQ(keysEntry()->IsPending(), 0);
    EXPECT_EQ(keysEntry()->Exists(), 1);
    const uint32_t reopenedAt = flow.steps();
    finishFlowAfter(reopenedAt);

    // What arrived is everything the flow played, in order, but for one stretch: from
    // somewhere before the unplug to somewhere after the replug. Nothing twice.
    const std::vector<midisys::Status>& results = flow.results();
    std::vector<std::size_t> firstOfStep; // index into expected
    const std::vector<Arrival> expected = played(firstOfStep);
    ASSERT_EQ(results.size(), expected.size());
    const std::vector<Arrival> got = arrivals();
    ASSERT_LT(got.size(), expected.size());
    const std::size_t missing = expected.size() - got.size();
    const auto tailFits = [&](std::size_t h) {
        return std::equal(got.begin() + static_cast<std::ptrdiff_t>(h), got.end(),
                          expected.begin() + static_cast<std::ptrdiff_t>(h + missing));
    };
    // Every message the MIDI system refused (the source was gone) must lie in the stretch.
    int refused = 0;
    std::size_t firstRefused = results.size();
    std::size_t lastRefused = 0;
    for (std::size_t k = 0; k < results.size(); ++k) {
        if (results[k] == midisys::kNoErr)
            continue;
        EXPECT_EQ(results[k], midisys::kObjectNotFound) << "message " << k;
        firstRefused = std::min(firstRefused, k);
        lastRefused = k;
        ++refused;
    }
    std::size_t prefix = 0;
    while (prefix < got.size() && got[prefix] == expected[prefix])
        ++prefix;
    // The notes' velocities repeat, so the first notes after the stretch may look like the
    // first ones missing and more than one start may fit.
    bool fits = false;
    std::size_t head = prefix;
    for (;; --head) {
        fits = tailFits(head) &&
               (refused == 0 || (head <= firstRefused && lastRefused < head + missing));
        if (fits || head == 0)
            break;
    }
    ASSERT_TRUE(fits) << "no one stretch is missing; arrivals: "
                      << ::testing::PrintToString(got);
    // Every step begun after the port was seen open again arrived (the one running then may
    // have been cut).
    EXPECT_LE(head + missing, firstOfStep[reopenedAt + 1]);
    EXPECT_GE(refused, 20);
    EXPECT_EQ(sim.callbackExceptions(), 0u);
}

TEST_F(MidiSystemRoadTest, AnUnpluggedSynthesizerGoesPendingAndReopensWhileMidiFlows)
{
    const int synthIndex = midi->GetOutDevIndexByName("Synth");
    ASSERT_GE(synthIndex, 0);
    MidiManagerDev* entry = midi->GetDevDescriptor(synthIndex, 0);
    flow.start(keys.sources[0]);
    ASSERT_TRUE(sim.waitForCaptured(synth.destinations[0], 20, kEventually));

    // What the synthesizer had when it was pulled out (it may get a little more before).
    const std::vector<Arrival> before = arrivals();
    ASSERT_EQ(sim.removeDevice(synth.device), midisys::kNoErr);
    deliverNotifications();
    letTheRefreshDelayPass();
    ASSERT_TRUE(MainLoop::runUntil([&] { return entry->IsPending() != 0; }, kEventually));
    EXPECT_EQ(entry->Exists(), 0);
    EXPECT_FALSE(entry->IsOpen());
    // The engine goes on translating for a port that is not there.
    ASSERT_TRUE(flow.waitForSteps(flow.steps() + 20));

    synth = plug(false);
    deliverNotifications();
    letTheRefreshDelayPass();
    ASSERT_TRUE(MainLoop::runUntil([&] { return entry->IsOpen(); }, kEventually));
    EXPECT_EQ(midi->GetOutDevIndexByName("Synth"), synthIndex); // the same entry
    EXPECT_EQ(entry->IsPending(), 0);
    const uint32_t reopenedAt = flow.steps();
    finishFlowAfter(reopenedAt);

    // The old synthesizer got the start of the flow; the new one gets its end, from a step
    // after what the old one had shown and no later than the first step begun after the
    // reopen. The keyboard was there all along.
    std::vector<std::size_t> firstOfStep;
    const std::vector<Arrival> expected = played(firstOfStep);
    ASSERT_LE(before.size(), expected.size());
    EXPECT_EQ(before, std::vector<Arrival>(expected.begin(),
                                           expected.begin() +
                                               static_cast<std::ptrdiff_t>(before.size())));
    const std::vector<Arrival> got = arrivals();
    ASSERT_LT(got.size(), expected.size() - before.size());
    const std::size_t start = expected.size() - got.size();
    EXPECT_EQ(got, std::vector<Arrival>(expected.begin() + static_cast<std::ptrdiff_t>(start),
                                        expected.end()));
    EXPECT_LE(start, firstOfStep[reopenedAt + 1]);
    for (std::size_t k = 0; k < flow.results().size(); ++k)
        EXPECT_EQ(flow.results()[k], midisys::kNoErr) << "message " << k;
    EXPECT_EQ(sim.callbackExceptions(), 0u);
}

} // namespace
} // namespace Tr
