#include "foundation/system/autodelete.h"
#include "midi/midimanager.h"
#include "midi/mididevchangenotifier.h"
#include "midi/midimanagerdev.h"
#include "midi/system/midimacfactory.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "platform/mainloop/mainloop.h"
#include "platform/midi/alsa/alsamidiservices.h"
#include "platform/midi/midisystemchoice.h"
#include "tests/platform/midi/alsa/seqtest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

// The MIDI manager on the sequencer, as the application runs it (the chosen MIDI system, the
// system backend and device-change detection), while a driver comes and goes.

namespace Tr {
namespace {

using Tr::Test::kSeqWaitMs;
using Clock = std::chrono::steady_clock;

// Fresh MIDI singletons, as the fixtures of the MIDI tests make them.
void resetSingletons()
{
    ZorvanSystem::shutdown();
    MidiManager::ForgetDestructionForTesting();
    TMidiAliasManager::ForgetDestructionForTesting();
    TMidiRouter::ForgetDestructionForTesting();
}

class CountingListener : public TMidiDeviceListListener {
public:
    virtual ~CountingListener() = default;
    void OnMidiDeviceListChanged() override { ++calls; }
    std::atomic<int> calls{0};
};

class MidiManagerHotplug : public Tr::Test::SeqTest {
protected:
    void SetUp() override
    {
        Tr::Test::SeqTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!Tr::Test::InsideTestMachine())
            GTEST_SKIP() << "skipped: loads and unloads snd-virmidi, which only happens inside "
                            "the virtual machine of \"make test-alsa-vm\"";
        ASSERT_FALSE(Tr::Test::ModuleLoaded("snd_virmidi"));
        resetSingletons();
        MidiMacFactory::ForgetDestructionForTesting();
        ForgetGlobalMidiClientForTesting();
        setenv(midisys::kMidiSystemVariable, "alsa", 1);
        auto* alsa = dynamic_cast<midisys::AlsaMidiServices*>(midisys::InstallChosenSystem());
        ASSERT_NE(alsa, nullptr);
        ASSERT_TRUE(alsa->available());
        started_ = true;

        MidiPortMac_Register();
        midi_ = MidiManager::instance();
        midi_->AddDevListChangeListener(&listener_);
        midi_->SetSuspended(0);
        notifier_ = midi_->GetDevChangeNotifier();
        ASSERT_NE(notifier_, nullptr);
        ASSERT_TRUE(MainLoop::runUntil(
            [&] { return notifier_->IsListening() || notifier_->IsPolling() != 0; }, kSeqWaitMs));
        ASSERT_TRUE(notifier_->IsListening());
    }
    void TearDown() override
    {
        if (started_) {
            if (MidiManager::IsInstanceAllocated())
                midi_->RemoveDevListChangeListener(&listener_);
            resetSingletons();  // closes every port
            if (Tr::Test::ModuleLoaded("snd_virmidi"))
                Tr::Test::RunProgram({"rmmod", "snd_virmidi", "snd_seq_virmidi"});
            midisys::UninstallChosenSystem();
            ForgetGlobalMidiClientForTesting();
            MainLoop::pump();
        }
        Tr::Test::SeqTest::TearDown();
    }

    /** The names of the entries of the list that exist now. */
    std::set<std::string> existing(int direction)
    {
        std::set<std::string> names;
        for (int i = 0; i < midi_->GetDevCount(direction); ++i) {
            MidiManagerDev* entry = midi_->GetDevDescriptor(i, direction);
            if (entry->Exists())
                names.insert(entry->GetName().c_str());
        }
        return names;
    }
    /** Loads snd-virmidi with its four ports. */
    void plug()
    {
        ASSERT_EQ(Tr::Test::RunProgram({"modprobe", "snd-virmidi",
                                        "midi_devs=" + std::to_string(Tr::Test::kVirmidiDevices)}),
                  0);
    }
    void unplug()
    {
        // busybox's "modprobe -r" unloads but fails, so rmmod the pair.
        ASSERT_EQ(Tr::Test::RunProgram({"rmmod", "snd_virmidi", "snd_seq_virmidi"}), 0);
    }

    bool started_ = false;
    MidiManager* midi_ = nullptr;
    MIDIDevChangeNotifier* notifier_ = nullptr;
    CountingListener listener_;
};

TEST_F(MidiManagerHotplug, ADriverLoadedGivesOneRefreshWithItsPortsAndUnloadingMakesAnOpenPortPending)
{
    const std::set<std::string> inBefore = existing(1);
    const std::set<std::string> outBefore = existing(0);
    ASSERT_EQ(inBefore.count("Midi Through Port-0"), 1u) << "Midi Through is listed by its port name";
    const int calls = listener_.calls.load();
    const int timers = notifier_->GetTimerEventCount();

    // Loading: one refresh 600 ms after the burst of announcements, with the new ports.
    const Clock::time_point loaded = Clock::now();
    plug();
    ASSERT_TRUE(MainLoop::runUntil([&] { return listener_.calls.load() > calls; }, kSeqWaitMs));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - loaded).count();
    EXPECT_GE(waited, MIDIDevChangeNotifier::kDebounceMs);
    std::set<std::string> inAdded, outAdded;
    for (const std::string& name : existing(1))
        if (inBefore.count(name) == 0)
            inAdded.insert(name);
    for (const std::string& name : existing(0))
        if (outBefore.count(name) == 0)
            outAdded.insert(name);
    ASSERT_EQ(inAdded.size(), static_cast<std::size_t>(Tr::Test::kVirmidiDevices));
    ASSERT_EQ(outAdded, inAdded) << "each driver port is a source and a destination";
    for (const std::string& name : inAdded)
        EXPECT_NE(name.find("VirMIDI"), std::string::npos) << name;
    // Nothing more comes of that burst.
    MainLoop::runUntil([] { return false; }, 2 * MIDIDevChangeNotifier::kDebounceMs);
    EXPECT_EQ(listener_.calls.load(), calls + 1);
    EXPECT_EQ(notifier_->GetTimerEventCount(), timers + 1);

    // An output of the driver open (an output holds no subscription, so the driver can go).
    const std::string name = *outAdded.begin();
    const int index = midi_->GetDevIndex(BString(name.c_str()), 0);
    ASSERT_GE(index, 0);
    MidiManagerDev* entry = midi_->GetDevDescriptor(index, 0);
    midi_->OpenOutDevice(index, 1);
    ASSERT_TRUE(entry->IsOpen());
    unsigned char note[] = {0x90, 0x3C, 0x64};
    EXPECT_EQ(midi_->SendMessage(index, note, 3), 1);

    // Unloading: the ports go and the open one waits for its device.
    unplug();
    ASSERT_TRUE(MainLoop::runUntil([&] { return entry->Exists() == 0; }, kSeqWaitMs));
    EXPECT_EQ(existing(1), inBefore);
    EXPECT_EQ(existing(0), outBefore);
    EXPECT_FALSE(entry->IsOpen());
    EXPECT_EQ(entry->IsPending(), 1);
    EXPECT_EQ(midi_->SendMessage(index, note, 3), 0);

    // Loading again: the same port comes back under its entry and is opened again.
    plug();
    ASSERT_TRUE(MainLoop::runUntil([&] { return entry->IsOpen(); }, kSeqWaitMs));
    EXPECT_EQ(entry->IsPending(), 0);
    EXPECT_EQ(midi_->GetDevIndex(BString(name.c_str()), 0), index);
    EXPECT_EQ(existing(0).size(), outBefore.size() + Tr::Test::kVirmidiDevices);
    EXPECT_EQ(midi_->SendMessage(index, note, 3), 1);
}

}  // namespace
}  // namespace Tr
