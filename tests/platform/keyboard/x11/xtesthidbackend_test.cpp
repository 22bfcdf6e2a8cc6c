// Keystroke emulation on a real X display (the tests' private Xvfb): what emulation types is
// watched by a second X client, a window of the test's own that holds the keyboard focus.

#include "platform/keyboard/x11/xtesthidbackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard/x11/xkeywatcher.h"
#include "runtime/keys/keyemulation.h"
#include "runtime/keys/tkeysequence.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace {

using Platform::XKeyWatcher;
using Platform::XTestHidBackend;
using Strings = std::vector<std::string>;

constexpr int kTimeoutMs = 10000;
// z pressed and released: played after what a test watches, so that the watcher knows when
// everything before it has arrived.
const char kMarker[] = "KSQ1000205A25A";

void play(const char* text)
{
    TKeySequence s;
    s.ImportFromString(BString(text));
    s.Execute();
}

void resetModifiers()
{
    KeyEmulationLock lock;
    gModifiers = 0;
}

class XTestEmulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "these tests need a display: run them through scripts/run-tests (make test)";
        ASSERT_TRUE(watcher_.open(kTimeoutMs)) << "cannot open and focus a window";
        resetModifiers();
        backend_ = std::make_unique<XTestHidBackend>();
        Platform::setHidBackend(backend_.get());
    }

    void TearDown() override
    {
        Platform::setHidBackend(nullptr);
        backend_.reset();
        resetModifiers();
    }

    Strings typed()
    {
        play(kMarker);
        return watcher_.keysUntilRelease("z", kTimeoutMs);
    }

    XKeyWatcher watcher_;
    std::unique_ptr<XTestHidBackend> backend_;
};

TEST_F(XTestEmulation, TypesTheKeysOfASequenceAndReleasesWhatItLeftDown)
{
    const struct {
        const char* what;
        const char* text;
        Strings keys;
    } rows[] = {
        {"Ctrl+Shift+A, modifiers left down", "KSQ10004011010041241",
         {"+Control_L", "+Shift_L", "+a", "-a", "-Shift_L", "-Control_L"}},
        {"right-hand modifiers and Command", "KSQ100041A31A11A505B",
         {"+Control_R", "+Shift_R", "+Alt_R", "+Super_L", "-Super_L", "-Alt_R", "-Shift_R",
          "-Control_R"}},
        {"F13, which the display has no key for", "KSQ1000207C27C", {"+F13", "-F13"}},
        {"F13 again, on the key bound before", "KSQ1000107C", {"+F13", "-F13"}},
        {"Clear, which the display has no key for either", "KSQ1000100C", {"+Clear", "-Clear"}},
        {"the keypad Enter key", "KSQ1000151C", {"+KP_Enter", "-KP_Enter"}},
        {"Return", "KSQ1000100D", {"+Return", "-Return"}},
        {"keypad 5 and Left", "KSQ10002065025", {"+KP_5", "+Left", "-Left", "-KP_5"}},
        {"F1, Escape, backslash", "KSQ10006070270" "01B21B" "0DC2DC",
         {"+F1", "-F1", "+Escape", "-Escape", "+backslash", "-backslash"}},
        {"Caps Lock, locked by the press and unlocked by the release", "KSQ10001014",
         {"+Caps_Lock", "-Caps_Lock", "+Caps_Lock", "-Caps_Lock"}},
        {"keys that are not emulated", "KSQ10002013083", {}},
    };
    for (const auto& row : rows) {
        play(row.text);
        EXPECT_EQ(typed(), row.keys) << row.what;
        EXPECT_TRUE(watcher_.noKeyDown()) << row.what;
        EXPECT_EQ(gModifiers.load(), 0u) << row.what;
    }
}

TEST_F(XTestEmulation, ALetterTypedWithModifiersCarriesTheirState)
{
    play("KSQ10004011010041241");
    typed();
    const unsigned mods =
        XKeyWatcher::shiftMask() | XKeyWatcher::controlMask() | XKeyWatcher::mod1Mask();
    EXPECT_EQ(watcher_.stateOfLastPress("a") & mods,
              XKeyWatcher::shiftMask() | XKeyWatcher::controlMask());
}

TEST_F(XTestEmulation, ReadsTheKeyboardDelayOfTheDisplay)
{
    const int ticks = static_cast<int>(watcher_.autoRepeatDelayMs() * 60 / 1000);
    ASSERT_GT(ticks, 0);
    int delay = 0;
    EXPECT_EQ(SystemParametersInfo(SPI_GETKEYBOARDDELAY, 0, &delay, 0), 1);
    EXPECT_EQ(delay, ticks * 100 / 6);
}

TEST_F(XTestEmulation, WithoutADisplayHasNoHandleAndTriesAgainOnTheNextCall)
{
    const std::string display = std::getenv("DISPLAY");
    Platform::setHidBackend(nullptr);
    backend_ = std::make_unique<XTestHidBackend>();
    Platform::setHidBackend(backend_.get());

    unsetenv("DISPLAY");
    EXPECT_EQ(getHIDEventDriver(), 0u);
    play("KSQ10003011041241");  // reaches no display, and does not fail
    int delay = 0;
    EXPECT_EQ(SystemParametersInfo(SPI_GETKEYBOARDDELAY, 0, &delay, 0), 1);
    EXPECT_EQ(delay, Platform::kHidDefaultKeyThreshold * 100 / 6);
    EXPECT_EQ(getHIDEventDriver(), 0u);
    resetModifiers();

    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_NE(getHIDEventDriver(), 0u);
    play("KSQ10002042242");
    EXPECT_EQ(typed(), (Strings{"+b", "-b"}));
}

TEST_F(XTestEmulation, SequencesFromThreeThreadsReachTheDisplayWhole)
{
    // The main thread, the dispatcher and the timer thread each play their own sequence.
    const char* texts[3] = {"KSQ10004011010041241", "KSQ1000151C", "KSQ1000207C27C"};
    const Strings alone[3] = {
        {"+Control_L", "+Shift_L", "+a", "-a", "-Shift_L", "-Control_L"},
        {"+KP_Enter", "-KP_Enter"},
        {"+F13", "-F13"},
    };
    constexpr int kRounds = 40;
    Tr::Test::Latch start;
    auto run = [&](int which) {
        TKeySequence s;
        s.ImportFromString(BString(texts[which]));
        ASSERT_TRUE(start.waitFor(kTimeoutMs));
        for (int n = 0; n < kRounds; ++n)
            s.Execute();
    };
    std::thread dispatcher(run, 1);
    std::thread timer(run, 2);
    start.set();
    run(0);
    dispatcher.join();
    timer.join();

    const Strings seen = typed();
    int played[3] = {0, 0, 0};
    size_t at = 0;
    while (at < seen.size()) {
        int found = -1;
        for (int i = 0; i < 3 && found < 0; ++i) {
            if (seen.size() - at >= alone[i].size() &&
                std::equal(alone[i].begin(), alone[i].end(), seen.begin() + at))
                found = i;
        }
        ASSERT_GE(found, 0) << "keys mixed at " << at << ": " << seen[at];
        ++played[found];
        at += alone[found].size();
    }
    EXPECT_EQ(played[0], kRounds);
    EXPECT_EQ(played[1], kRounds);
    EXPECT_EQ(played[2], kRounds);
    EXPECT_TRUE(watcher_.noKeyDown());
}

TEST_F(XTestEmulation, ABackendReleasesTheKeysItHoldsWhenDestroyed)
{
    TKeySequence shiftAndA;
    shiftAndA.ImportFromString(BString("KSQ10002010041"));
    shiftAndA.ExecuteFirstDown();  // Shift stays down
    keybd_event(0x41, 0, 0, 0);    // and so does A
    Platform::setHidBackend(nullptr);
    backend_.reset();

    resetModifiers();
    backend_ = std::make_unique<XTestHidBackend>();
    Platform::setHidBackend(backend_.get());
    const Strings keys = typed();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], "+Shift_L");
    EXPECT_EQ(keys[1], "+a");
    // Released by the destructor, Shift first.
    EXPECT_EQ(keys[2], "-Shift_L");
    EXPECT_EQ(keys[3], "-a");
    EXPECT_TRUE(watcher_.noKeyDown());
}

}  // namespace
}  // namespace Tr
