// The keyboard capture manager as a listener of the master: a started project whose keystroke
// capture cannot run is reported through the master's sink. One test per program: the capture
// manager of the process cannot be made again once a master's shutdown deleted it.

#include "app/tqzmaster.h"

#include <string>

#include "platform/keyboard/keycapture.h"
#include "platform/mainloop/mainloop.h"
#include "runtime/keys/msgcapturemanager.h"
#include "tests/app/mastertestsupport.h"
#include "tests/model/projectfile_example.h"
#include "tests/support/fakekeycapture.h"

namespace Tr {
namespace {

class KeyListener : public MsgCapture_KeyListener {
public:
    virtual ~KeyListener() = default;
    void OnGlobalKey(const KeyData&) override {}
};

using CaptureHookTest = AppTest::MasterTest;

TEST_F(CaptureHookTest, AStartedProjectReportsAKeystrokeCaptureThatCannotRun)
{
    Tr::Test::FakeKeyCapture capture;
    Platform::setKeyCaptureBackend(&capture);
    temp.write("keys.qrxp", test::kExampleProject);
    AppTest::TestMaster& m = makeMaster();
    m.Create(BString(program.c_str()));
    m.Start(1);
    KeyListener keys;
    ASSERT_TRUE(MsgCaptureManager::instance()->startKey(&keys));
    MainLoop::pump();

    capture.isAvailable = false;
    m.FProjectFilename = BString(temp.file("keys.qrxp").c_str());
    ASSERT_EQ(m.LoadProject(0, 0, 1), 1);
    EXPECT_TRUE(sink.contains(
        "2 This Project uses the Keystroke Input Action, but an error occured activating it:\n"
        "You will need to enable \"access for assistive devices\" in the \"Universal Access\" "
        "pane in your Mac's System Preferences."));

    MsgCaptureManager::instance()->stopKey(&keys);
    MainLoop::pump();
    closeAndDelete();
    MainLoop::pump();
    Platform::setKeyCaptureBackend(nullptr);
}

} // namespace
} // namespace Tr
