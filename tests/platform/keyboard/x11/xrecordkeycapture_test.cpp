// Global key capture on a real X display (the tests' private Xvfb): keys typed through XTEST
// are recorded by RECORD on the capture thread and told to a registered listener on the
// main thread.

#include "platform/keyboard/x11/xrecordkeycapture.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard/x11/xtesthidbackend.h"
#include "platform/mainloop/mainloop.h"
#include "runtime/keys/keyemulation.h"
#include "runtime/keys/msgcapturemanager.h"
#include "runtime/keys/tkeysequence.h"

namespace Tr {
namespace {

using Strings = std::vector<std::string>;
constexpr int kTimeoutMs = 10000;

class RecordingKeyListener : public MsgCapture_KeyListener {
public:
    virtual ~RecordingKeyListener() = default;
    void OnGlobalKey(const KeyData& key) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "%02X %s%s", key.virtualKey, key.down ? "down" : "up",
                      key.repeated ? " repeat" : "");
        keys.push_back(text);
        onMainThread = onMainThread && MainLoop::isMainThread();
    }
    Strings keys;
    bool onMainThread = true;
};

void play(const char* text)
{
    TKeySequence s;
    s.ImportFromString(BString(text));
    s.Execute();
}

// A window of the test's own holding the keyboard focus, as some application always does in
// a session: the server hands the recorded keys out when it sends the focused client its
// events, and with no client to send anything to it keeps them back.
class FocusedWindow {
public:
    bool open()
    {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr)
            return false;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0,
                                      0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XEvent e;
        do {
            XNextEvent(display_, &e);
        } while (e.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
        return true;
    }
    ~FocusedWindow()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

class XRecordCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "these tests need a display: run them through scripts/run-tests (make test)";
        ASSERT_TRUE(window_.open());
        {
            KeyEmulationLock lock;
            gModifiers = 0;
        }
        Platform::setHidBackend(&emulation_);
        Platform::setKeyCaptureBackend(&capture_);
    }

    void TearDown() override
    {
        manager_.reset();
        MainLoop::pump();
        Platform::setKeyCaptureBackend(nullptr);
        Platform::setHidBackend(nullptr);
    }

    // Registers the listener and waits until the main thread started the recording.
    void startCapture()
    {
        ASSERT_TRUE(manager_->startKey(&listener_));
        ASSERT_TRUE(MainLoop::runUntil([&] { return capture_.threadRunning(); }, kTimeoutMs));
    }

    bool waitForKeys(size_t n)
    {
        return MainLoop::runUntil([&] { return listener_.keys.size() >= n; }, kTimeoutMs);
    }

    FocusedWindow window_;
    Platform::XTestHidBackend emulation_;
    Platform::XRecordKeyCapture capture_;
    std::unique_ptr<MsgCaptureManagerImpl> manager_ = std::make_unique<MsgCaptureManagerImpl>();
    RecordingKeyListener listener_;
};

TEST_F(XRecordCapture, TellsTypedKeysInOrderOnTheMainThread)
{
    EXPECT_TRUE(capture_.available());
    startCapture();
    play("KSQ10004010041241210");  // Shift down, A down, A up, Shift up
    ASSERT_TRUE(waitForKeys(4)) << ::testing::PrintToString(listener_.keys);
    EXPECT_EQ(listener_.keys, (Strings{"10 down", "41 down", "41 up", "10 up"}));
    EXPECT_TRUE(listener_.onMainThread);
}

TEST_F(XRecordCapture, MarksAKeyPressedAgainWhileDownAsARepeat)
{
    startCapture();
    TKeySequence b;
    b.ImportFromString(BString("KSQ10001042"));
    // Held down until the server's auto-repeat pressed it twice more.
    b.ExecuteFirstDown();
    const bool repeated = waitForKeys(3);
    b.ExecuteFirstUp();
    ASSERT_TRUE(repeated) << ::testing::PrintToString(listener_.keys);
    ASSERT_TRUE(MainLoop::runUntil([&] { return listener_.keys.back() == "42 up"; },
                                   kTimeoutMs));
    ASSERT_GE(listener_.keys.size(), 4u);
    EXPECT_EQ(listener_.keys.front(), "42 down");
    for (size_t i = 1; i + 1 < listener_.keys.size(); ++i)
        EXPECT_EQ(listener_.keys[i], "42 down repeat") << i;
}

TEST_F(XRecordCapture, StopsCleanlyWhenTheLastListenerLeaves)
{
    startCapture();
    EXPECT_EQ(capture_.openConnections(), 3);
    ASSERT_TRUE(manager_->stopKey(&listener_));
    ASSERT_TRUE(MainLoop::runUntil([&] { return manager_->queueHandle() == nullptr; },
                                   kTimeoutMs));
    EXPECT_FALSE(capture_.threadRunning());
    EXPECT_EQ(capture_.openConnections(), 0);
    EXPECT_FALSE(Platform::keyCaptureRunning());

    // Nothing more arrives, and a new listener starts a new capture.
    play("KSQ10002043243");
    MainLoop::pump();
    startCapture();
    play("KSQ10002044244");
    ASSERT_TRUE(waitForKeys(2));
    EXPECT_EQ(listener_.keys, (Strings{"44 down", "44 up"}));
}

TEST_F(XRecordCapture, DeletingTheManagerWhileCapturingEndsTheCapture)
{
    startCapture();
    play("KSQ10002045245");
    manager_.reset();
    EXPECT_FALSE(capture_.threadRunning());
    EXPECT_EQ(capture_.openConnections(), 0);
    MainLoop::pump();
}

TEST(XRecordCaptureWithoutDisplay, IsUnavailableAndDoesNotStart)
{
    const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    Platform::XRecordKeyCapture capture;
    Platform::setKeyCaptureBackend(&capture);
    EXPECT_FALSE(capture.available());
    EXPECT_EQ(isAssistiveDeviceAccessEnabled(), 0);
    {
        MsgCaptureManagerImpl manager;
        RecordingKeyListener listener;
        EXPECT_FALSE(manager.startKey(&listener));
        EXPECT_EQ(manager.queueHandle(), nullptr);
    }
    Platform::setKeyCaptureBackend(nullptr);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace Tr
