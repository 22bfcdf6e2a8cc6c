// The keystroke-trigger manager: capture runs exactly while a project holds a keystroke
// trigger, a capture that cannot start is reported once, and captured keys reach the engine
// as keystroke events on the main thread.

#include "runtime/keys/globalkeystrokehookmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/errormessage.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "platform/mainloop/mainloop.h"
#include "runtime/actions/ttranskeyaction.h"
#include "tests/model/projecttestsupport.h"
#include "tests/support/fakekeycapture.h"

namespace Tr {
namespace {

class RecordingEngine : public TKeystrokeEventTarget {
public:
    virtual ~RecordingEngine() = default;
    void HandleIncomingAction(TIncomingActionParams& event) override
    {
        events.push_back(event);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<TIncomingActionParams> events;
    std::vector<std::thread::id> threads;
};

RecordingEngine g_engine;
TPresetHandler* g_engineProject = nullptr;

TTransMsg* keystrokeTranslator(const char* trigger)
{
    auto* t = new TTransMsg();
    t->CreateEmpty(BString("keys"));
    t->SetupFromExportedStrings(BString(trigger), BString(), nullptr);
    return t;
}

class KeystrokeTriggers : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setKeyCaptureBackend(&capture_);
        SetGlobalErrorHandler(&errors_);
        SetKeystrokeEngineOf([](TPresetHandler* p) -> TKeystrokeEventTarget* {
            return p == g_engineProject ? &g_engine : nullptr;
        });
        g_engineProject = &project_;
        g_engine.events.clear();
        g_engine.threads.clear();
    }
    void TearDown() override
    {
        project_.Close();
        MainLoop::pump();
        SetKeystrokeEngineOf(nullptr);
        SetGlobalErrorHandler(nullptr);
        Platform::setKeyCaptureBackend(nullptr);
    }

    TTransList* preset()
    {
        if (project_.GetCount() == 0)
            project_.CreatePreset(0);
        return project_.GetPreset(0);
    }

    ::Tr::Test::FakeKeyCapture capture_;
    test::RecordingErrors errors_;
    TGlobalTranslateParams params_;
    TPresetHandler project_{&params_, nullptr};
};

TEST_F(KeystrokeTriggers, CaptureRunsWhileAProjectHoldsAKeystrokeTrigger)
{
    preset()->Add(test::NewTranslator("midi", 1, 1));
    MainLoop::pump();
    EXPECT_FALSE(g_KeystrokeStaticPresetListener.isCaptureStarted());

    preset()->Add(keystrokeTranslator("KAM11000KSQ10001041"));
    EXPECT_TRUE(keystrokeHasRegisteredGlobalPresetChangeListener.load());
    EXPECT_TRUE(g_KeystrokeStaticPresetListener.isCaptureStarted());
    MainLoop::pump();
    EXPECT_EQ(capture_.starts, 1);

    preset()->Delete(1, 1);
    MainLoop::pump();
    EXPECT_FALSE(g_KeystrokeStaticPresetListener.isCaptureStarted());
    EXPECT_EQ(capture_.stops, 1);

    preset()->Add(keystrokeTranslator("KAM12000KSQ10001041"));
    MainLoop::pump();
    EXPECT_EQ(capture_.starts, 2);
    project_.Close();
    MainLoop::pump();
    EXPECT_FALSE(g_KeystrokeStaticPresetListener.isCaptureStarted());
    EXPECT_EQ(capture_.stops, 2);
    EXPECT_EQ(g_KeystrokeStaticPresetListener.projectCount(), 0);
    EXPECT_TRUE(errors_.reports.empty());
}

TEST_F(KeystrokeTriggers, HandsCapturedKeysToTheEngineOnTheMainThread)
{
    preset()->Add(keystrokeTranslator("KAM11000KSQ10001041"));
    MainLoop::pump();
    ASSERT_EQ(g_KeystrokeStaticPresetListener.getEngine(), &g_engine);
    capture_.inject({::Tr::Test::capturedKey(Platform::kCaptureKeyDown, 0x00, 'a'),
                     ::Tr::Test::capturedKey(Platform::kCaptureKeyRepeat, 0x00, 'a'),
                     ::Tr::Test::capturedKey(Platform::kCaptureKeyUp, 0x00, 'a')});
    MainLoop::pump();
    ASSERT_EQ(g_engine.events.size(), 3u);
    const int downs[] = {1, 1, 0};
    const int repeats[] = {0, 1, 0};
    for (size_t i = 0; i < 3; ++i) {
        const TIncomingActionParams& e = g_engine.events[i];
        EXPECT_EQ(e.type, ttKeystroke) << i;
        EXPECT_EQ(e.context, ecMainThread) << i;
        EXPECT_EQ(e.id, 0) << i;
        EXPECT_EQ(e.outputOriginal, 0) << i;
        EXPECT_EQ(e.keyData.virtualKey, 0x41) << i;
        EXPECT_EQ(e.keyData.down, downs[i]) << i;
        EXPECT_EQ(e.keyData.repeated, repeats[i]) << i;
        EXPECT_EQ(g_engine.threads[i], std::this_thread::get_id()) << i;
    }
    // The trigger of the project matches the first of them only.
    TTransAction* trigger = preset()->GetTransMsg(0)->GetInAction();
    EXPECT_EQ(trigger->matches(g_engine.events[0]), 1);
    EXPECT_EQ(trigger->matches(g_engine.events[1]), 0);
    EXPECT_EQ(trigger->matches(g_engine.events[2]), 0);
}

TEST_F(KeystrokeTriggers, WithoutAnEngineCapturedKeysGoNowhere)
{
    g_engineProject = nullptr;
    preset()->Add(keystrokeTranslator("KAM11000KSQ10001041"));
    MainLoop::pump();
    EXPECT_EQ(g_KeystrokeStaticPresetListener.getEngine(), nullptr);
    capture_.inject({::Tr::Test::capturedKey(Platform::kCaptureKeyDown, 0x00, 'a')});
    MainLoop::pump();
    EXPECT_TRUE(g_engine.events.empty());
}

// Last: the report is given once per process.
TEST_F(KeystrokeTriggers, ZZReportsACaptureThatCannotStartOnce)
{
    capture_.isAvailable = false;
    preset()->Add(keystrokeTranslator("KAM11000KSQ10001041"));
    preset()->Add(keystrokeTranslator("KAM12000KSQ10001041"));
    MainLoop::pump();
    EXPECT_FALSE(g_KeystrokeStaticPresetListener.isCaptureStarted());
    EXPECT_EQ(capture_.starts, 0);
    EXPECT_EQ(errors_.reports,
              (std::vector<test::Report>{
                  {nullptr, 0,
                   "Global keystroke capture not available. To enable it, go to System "
                   "Preferences, Universal Access, and check 'access for assistive devices'."}}));
}

}  // namespace
}  // namespace Tr
