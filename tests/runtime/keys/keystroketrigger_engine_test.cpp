// Captured keys through the keystroke-trigger manager into a real engine: the project's own
// engine is found without any help, a keystroke trigger's action that may run in the
// keystroke context runs at once on the main thread, one that may not is queued, and the
// engine's end leaves the manager without it.

#include "runtime/ttransengine.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "model/relaxedint.h"
#include "platform/mainloop/mainloop.h"
#include "runtime/actions/ttranskeyaction.h"
#include "runtime/keys/globalkeystrokehookmanager.h"
#include "tests/runtime/enginetestsupport.h"
#include "tests/support/fakekeycapture.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

using test::Runs;
using ::Tr::Test::capturedKey;

TTransMsg* keystrokeTranslator(const char* trigger, const BString& action)
{
    auto* t = new TTransMsg();
    t->CreateEmpty(BString("keys"));
    t->SetupFromExportedStrings(BString(trigger), action, nullptr);
    return t;
}

class KeystrokeTriggerEngine : public ::Tr::Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        ::Tr::Test::MidiSingletonsTest::SetUp();
        MainLoop::pump();
        Runs::get().take();
        Platform::setKeyCaptureBackend(&capture_);
        engine_ = std::make_unique<TTransEngine>();
    }
    void TearDown() override
    {
        engine_.reset();
        MainLoop::pump();
        Platform::setKeyCaptureBackend(nullptr);
        ::Tr::Test::MidiSingletonsTest::TearDown();
    }

    ::Tr::Test::FakeKeyCapture capture_;
    std::unique_ptr<TTransEngine> engine_;
};

TEST_F(KeystrokeTriggerEngine, ACapturedKeyRunsTheTranslatorsOfTheEnginesProject)
{
    TPresetHandler* project = engine_->GetPresetHandler();
    project->AddPreset(BString("Main"));
    TTransList* preset = project->GetPreset(0);
    // A down: one action allowed in the keystroke context (2), one only on the dispatcher (3).
    preset->Add(keystrokeTranslator("KAM11000KSQ10001041",
                                    test::ActionText(ttLegacy, 2, "", "inline")));
    preset->Add(keystrokeTranslator("KAM11000KSQ10001041",
                                    test::ActionText(ttLegacy, 3, "", "queued")));
    // A up.
    preset->Add(keystrokeTranslator("KAM12000KSQ10001041",
                                    test::ActionText(ttLegacy, 2, "", "released")));
    MainLoop::pump();
    ASSERT_TRUE(g_KeystrokeStaticPresetListener.isCaptureStarted());
    EXPECT_EQ(g_KeystrokeStaticPresetListener.getEngine(),
              static_cast<TKeystrokeEventTarget*>(engine_.get()));
    ASSERT_NE(capture_.sink, nullptr);

    capture_.inject({capturedKey(Platform::kCaptureKeyDown, 0x00, 'a'),
                     capturedKey(Platform::kCaptureKeyRepeat, 0x00, 'a'),
                     capturedKey(Platform::kCaptureKeyDown, 0x0B, 'b'),
                     capturedKey(Platform::kCaptureKeyUp, 0x00, 'a')});
    MainLoop::pump();
    ASSERT_TRUE(Runs::get().waitFor(3)) << ::testing::PrintToString(Runs::get().names());
    std::vector<test::Run> runs = Runs::get().take();
    ASSERT_EQ(runs.size(), 3u);
    // The queued one may run before or after the up arrives.
    std::vector<std::string> inlineNames;
    for (const test::Run& r : runs) {
        if (r.name == "queued") {
            EXPECT_NE(r.thread, std::this_thread::get_id());
        } else {
            inlineNames.push_back(r.name);
            EXPECT_EQ(r.thread, std::this_thread::get_id()) << r.name;
        }
        EXPECT_EQ(r.presetIndex, 0) << r.name;
    }
    EXPECT_EQ(inlineNames, (std::vector<std::string>{"inline", "released"}));
    const TTransStats& stats = engine_->GlobalTransParams()->stats;
    EXPECT_EQ(relaxedLoad(stats.incomingByType[ttKeystroke]), 4);
    EXPECT_EQ(relaxedLoad(stats.triggered), 3);

    // The engine's project goes with the engine: the manager forgets both and stops capture.
    engine_.reset();
    MainLoop::pump();
    EXPECT_EQ(g_KeystrokeStaticPresetListener.getEngine(), nullptr);
    EXPECT_EQ(g_KeystrokeStaticPresetListener.projectCount(), 0);
    EXPECT_FALSE(g_KeystrokeStaticPresetListener.isCaptureStarted());
    EXPECT_EQ(capture_.stops, 1);
}

}  // namespace
}  // namespace Tr
