// Keys and MIDI through one engine on a real X display (the tests' private Xvfb) and the
// in-process MIDI system behind the system MIDI backend: a key typed through XTEST, recorded
// by RECORD and told on the main thread, sends a keystroke trigger's MIDI to a device; a note
// from the device types a MIDI trigger's keys through XTEST into a window of the test's own.
//
// One engine, one MIDI manager and one capture registry serve every test of the program: the
// capture registry cannot be made again once the shutdown has deleted it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/system/autodelete.h"
#include "midi/midimanager.h"
#include "midi/system/midimacfactory.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "midi/virtual/zmidilib.h"
#include "model/relaxedint.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "platform/keyboard/x11/xkeywatcher.h"
#include "platform/keyboard/x11/xrecordkeycapture.h"
#include "platform/keyboard/x11/xtesthidbackend.h"
#include "platform/mainloop/mainloop.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "runtime/keys/globalkeystrokehookmanager.h"
#include "runtime/keys/keyemulation.h"
#include "runtime/keys/tkeysequence.h"
#include "runtime/ttransengine.h"

namespace Tr {
namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;
using Sim = midisys::InProcessMidiServices;

constexpr int kTimeoutMs = 10000;

void resetModifiers()
{
    KeyEmulationLock lock;
    gModifiers = 0;
}

void play(const char* text)
{
    TKeySequence s;
    s.ImportFromString(BString(text));
    s.Execute();
}

class KeystrokeRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ZorvanSystem::shutdown();
        MidiManager::ForgetDestructionForTesting();
        TMidiAliasManager::ForgetDestructionForTesting();
        TMidiRouter::ForgetDestructionForTesting();
        MidiMacFactory::ForgetDestructionForTesting();
        ForgetGlobalMidiClientForTesting();
        sim_ = new Sim();
        midisys::install(sim_);
        // A synthesizer with a keyboard: one source, one destination.
        Sim::DeviceSpec spec;
        spec.name = "Synth";
        spec.entities.push_back({"Synth", 0, {{"Synth"}}, {{"Synth"}}});
        const Sim::AddedDevice synth = sim_->addDevice(spec);
        source_ = synth.sources[0];
        destination_ = synth.destinations[0];

        MidiPortMac_Register();
        MidiManager* midi = MidiManager::instance();
        midi->SetSuspended(0);
        TMidiAliasManager::instance()->AddAlias("Main", "Synth", atMidiOut);
        engine_ = new TTransEngine();
        inIndex_ = midi->GetInDevIndexByName(BString("Synth"));
        outIndex_ = midi->GetOutDevIndexByName(BString("Synth"));
        if (inIndex_ >= 0)
            midi->Open(inIndex_, 1, 0);
        if (outIndex_ >= 0)
            midi->Open(outIndex_, 0, 0);

        emulation_ = new Platform::XTestHidBackend();
        Platform::setHidBackend(emulation_);
        capture_ = new Platform::XRecordKeyCapture();
        Platform::setKeyCaptureBackend(capture_);
    }

    static void TearDownTestSuite()
    {
        // As the application ends: the ports close before the engine goes.
        MidiManager::CloseAll(1);
        delete engine_;
        engine_ = nullptr;
        MainLoop::pump();
        Platform::setKeyCaptureBackend(nullptr);
        delete capture_;
        Platform::setHidBackend(nullptr);
        delete emulation_;
        ZorvanSystem::shutdown();
        zmidilib::shutdownLibrary();
        midisys::uninstall(sim_);
        delete sim_;
        ForgetGlobalMidiClientForTesting();
        MainLoop::pump();
    }

    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "these tests need a display: run them through scripts/run-tests (make test)";
        ASSERT_GE(inIndex_, 0);
        ASSERT_GE(outIndex_, 0);
        ASSERT_NE(MidiManager::instance()->GetMidiInputByIndex(inIndex_), nullptr);
        ASSERT_NE(MidiManager::instance()->GetMidiOutputByIndex(outIndex_), nullptr);
        // The window holds the focus: the server hands keys out, and the recording with them.
        ASSERT_TRUE(watcher_.open(kTimeoutMs)) << "cannot open and focus a window";
        resetModifiers();
        sim_->clearCaptured(destination_);
        engine_->GlobalTransParams()->stats.Reset();
        project()->AddPreset(BString("Main"));
    }

    void TearDown() override
    {
        project()->Close();
        EXPECT_TRUE(MainLoop::runUntil([] { return !capture_->threadRunning(); }, kTimeoutMs));
        resetModifiers();
    }

    static TPresetHandler* project() { return engine_->GetPresetHandler(); }

    static void addTranslator(const char* trigger, const char* action)
    {
        auto* t = new TTransMsg();
        t->CreateEmpty(BString(trigger));
        t->SetupFromExportedStrings(BString(trigger), BString(action), nullptr);
        project()->GetPreset(0)->Add(t);
    }

    static std::vector<Bytes> sentToSynth()
    {
        std::vector<Bytes> out;
        for (const Sim::CapturedPacket& p : sim_->captured(destination_))
            out.push_back(p.bytes);
        return out;
    }

    static Sim* sim_;
    static midisys::EndpointRef source_;
    static midisys::EndpointRef destination_;
    static TTransEngine* engine_;
    static int inIndex_;
    static int outIndex_;
    static Platform::XTestHidBackend* emulation_;
    static Platform::XRecordKeyCapture* capture_;

    Platform::XKeyWatcher watcher_;
};

Sim* KeystrokeRoad::sim_ = nullptr;
midisys::EndpointRef KeystrokeRoad::source_ = 0;
midisys::EndpointRef KeystrokeRoad::destination_ = 0;
TTransEngine* KeystrokeRoad::engine_ = nullptr;
int KeystrokeRoad::inIndex_ = -1;
int KeystrokeRoad::outIndex_ = -1;
Platform::XTestHidBackend* KeystrokeRoad::emulation_ = nullptr;
Platform::XRecordKeyCapture* KeystrokeRoad::capture_ = nullptr;

TEST_F(KeystrokeRoad, ATypedKeySendsTheMidiOfItsKeystrokeTrigger)
{
    // A down plays a note on the synthesizer, A up ends it.
    addTranslator("KAM11000KSQ10001041", "MID2MIDA00010004Main903C40");
    addTranslator("KAM12000KSQ10001041", "MID2MIDA00010004Main803C00");
    ASSERT_TRUE(g_KeystrokeStaticPresetListener.isCaptureStarted());
    ASSERT_TRUE(MainLoop::runUntil([] { return capture_->threadRunning(); }, kTimeoutMs));

    play("KSQ1000204A24A");  // J: no trigger
    play("KSQ10002041241");  // A down, A up
    ASSERT_TRUE(MainLoop::runUntil([] { return sentToSynth().size() >= 2; }, kTimeoutMs))
        << sentToSynth().size();
    EXPECT_EQ(sentToSynth(), (std::vector<Bytes>{{0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}}));
    EXPECT_EQ(watcher_.keysUntilRelease("a", kTimeoutMs), (Strings{"+j", "-j"}));

    // Without the triggers the capture ends and a typed A sends nothing.
    project()->GetPreset(0)->Delete(1, 1);
    project()->GetPreset(0)->Delete(0, 1);
    ASSERT_TRUE(MainLoop::runUntil([] { return !capture_->threadRunning(); }, kTimeoutMs));
    EXPECT_FALSE(g_KeystrokeStaticPresetListener.isCaptureStarted());
    play("KSQ10002041241");
    EXPECT_EQ(watcher_.keysUntilRelease("a", kTimeoutMs), Strings{});
    MainLoop::pump();
    EXPECT_TRUE(sim_->waitIdle(kTimeoutMs));
    EXPECT_EQ(sentToSynth().size(), 2u);
}

TEST_F(KeystrokeRoad, ANoteTypesTheKeysOfItsMidiTrigger)
{
    // Note 3E from the synthesizer types X and then Z, which ends what the window waits for.
    addTranslator("MID1903E40", "KAM10000KSQ10004058258" "05A25A");
    EXPECT_FALSE(g_KeystrokeStaticPresetListener.isCaptureStarted());

    ASSERT_EQ(sim_->inject(source_, {0x90, 0x3D, 0x40}), midisys::kNoErr);  // no trigger
    ASSERT_EQ(sim_->inject(source_, {0x90, 0x3E, 0x40}), midisys::kNoErr);
    EXPECT_EQ(watcher_.keysUntilRelease("z", kTimeoutMs), (Strings{"+x", "-x"}));
    EXPECT_TRUE(watcher_.noKeyDown());
    // The receive thread counts once it has queued the action, which may already have run.
    const TTransStats& stats = engine_->GlobalTransParams()->stats;
    EXPECT_TRUE(MainLoop::runUntil(
        [&] {
            return relaxedLoad(stats.incomingByType[ttMidi]) == 2 &&
                   relaxedLoad(stats.outgoingByType[ttMidi]) == 1;
        },
        kTimeoutMs))
        << relaxedLoad(stats.incomingByType[ttMidi]) << " "
        << relaxedLoad(stats.outgoingByType[ttMidi]);
}

TEST_F(KeystrokeRoad, ANoteTypesAKeyWhoseTriggerAnswersWithMidi)
{
    // Both roads at once: the dispatcher types A while the capture records it.
    addTranslator("MID1903E40", "KAM10000KSQ10002041241");
    addTranslator("KAM11000KSQ10001041", "MID2MIDA00010004Main903C40");
    ASSERT_TRUE(MainLoop::runUntil([] { return capture_->threadRunning(); }, kTimeoutMs));

    ASSERT_EQ(sim_->inject(source_, {0x90, 0x3E, 0x40}), midisys::kNoErr);
    ASSERT_TRUE(MainLoop::runUntil([] { return !sentToSynth().empty(); }, kTimeoutMs));
    EXPECT_EQ(sentToSynth(), (std::vector<Bytes>{{0x90, 0x3C, 0x40}}));
    play("KSQ1000205A25A");
    EXPECT_EQ(watcher_.keysUntilRelease("z", kTimeoutMs), (Strings{"+a", "-a"}));
}

}  // namespace
}  // namespace Tr
