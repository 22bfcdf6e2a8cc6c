// The capture registry and its main-thread implementation over a fake capture service: the
// listener rules, start and stop on the main thread, captured keys and modifier changes told
// to the listeners, and the conversion of captured keys into the system's key records.

#include "runtime/keys/msgcapturemanager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mainloop/mainloop.h"
#include "runtime/keys/keytable.h"
#include "tests/support/fakekeycapture.h"

namespace Tr {
namespace {

using Platform::CapturedKey;

constexpr int kTimeoutMs = 10000;

using FakeCapture = Test::FakeKeyCapture;

struct Heard {
    std::thread::id thread;
    std::string key;
};

class RecordingKeyListener : public MsgCapture_KeyListener {
public:
    virtual ~RecordingKeyListener() = default;
    void OnGlobalKey(const KeyData& key) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "%02X %s%s%s%s", key.virtualKey,
                      key.down ? "down" : "up", key.repeated ? " repeat" : "",
                      key.extended ? " ext" : "",
                      key.scanCode != 0 ? (" scan " + std::to_string(key.scanCode)).c_str()
                                        : "");
        heard.push_back({std::this_thread::get_id(), text});
    }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (const Heard& h : heard)
            out.push_back(h.key);
        return out;
    }
    std::vector<Heard> heard;
};

CapturedKey keyEvent(int kind, uint16_t code, uint16_t unicode)
{
    return Test::capturedKey(kind, code, unicode);
}

CapturedKey modifiers(uint32_t word)
{
    CapturedKey k;
    k.kind = Platform::kCaptureModifiers;
    k.modifiers = word;
    return k;
}

class CaptureManager : public ::testing::Test {
protected:
    void SetUp() override { Platform::setKeyCaptureBackend(&capture_); }
    void TearDown() override
    {
        manager_.reset();
        MainLoop::pump();
        Platform::setKeyCaptureBackend(nullptr);
    }

    FakeCapture capture_;
    std::unique_ptr<MsgCaptureManagerImpl> manager_ = std::make_unique<MsgCaptureManagerImpl>();
};

TEST_F(CaptureManager, RegistersAListenerOnceAndStartsCaptureForTheFirstOnly)
{
    RecordingKeyListener a, b;
    EXPECT_TRUE(manager_->startKey(&a));
    EXPECT_TRUE(manager_->startKey(&a));
    EXPECT_EQ(manager_->keyListenerCount(), 1);
    EXPECT_EQ(capture_.starts, 0) << "the start is posted to the main thread";
    MainLoop::pump();
    EXPECT_EQ(capture_.starts, 1);
    EXPECT_TRUE(manager_->startKey(&b));
    MainLoop::pump();
    EXPECT_EQ(capture_.starts, 1);
    EXPECT_EQ(manager_->keyListenerCount(), 2);
}

TEST_F(CaptureManager, RemovingAnUnregisteredListenerChangesNothing)
{
    RecordingKeyListener a, b;
    ASSERT_TRUE(manager_->startKey(&a));
    MainLoop::pump();
    EXPECT_FALSE(manager_->stopKey(&b));
    MainLoop::pump();
    EXPECT_EQ(manager_->keyListenerCount(), 1);
    EXPECT_EQ(capture_.stops, 0);
}

TEST_F(CaptureManager, TheLastListenerLeavingStopsCaptureOnTheMainThreadAndReleasesTheHandle)
{
    RecordingKeyListener a, b;
    ASSERT_TRUE(manager_->startKey(&a));
    ASSERT_TRUE(manager_->startKey(&b));
    MainLoop::pump();
    ASSERT_NE(manager_->queueHandle(), nullptr);
    EXPECT_TRUE(manager_->stopKey(&a));
    MainLoop::pump();
    EXPECT_EQ(capture_.stops, 0);
    EXPECT_TRUE(manager_->stopKey(&b));
    EXPECT_EQ(manager_->isCaptureActive(mctKeyboard), 1) << "cleared by the main thread";
    MainLoop::pump();
    EXPECT_EQ(capture_.stops, 1);
    EXPECT_EQ(manager_->isCaptureActive(mctKeyboard), 0);
    EXPECT_EQ(manager_->queueHandle(), nullptr);
}

TEST_F(CaptureManager, StartAndStopMayBeAskedFromAnotherThread)
{
    RecordingKeyListener a;
    std::thread([&] { EXPECT_TRUE(manager_->startKey(&a)); }).join();
    MainLoop::pump();
    EXPECT_EQ(capture_.starts, 1);
    std::thread([&] { EXPECT_TRUE(manager_->stopKey(&a)); }).join();
    MainLoop::pump();
    EXPECT_EQ(capture_.stops, 1);
}

TEST_F(CaptureManager, AListenerComingBackBeforeTheStopRanKeepsTheCapture)
{
    RecordingKeyListener a;
    ASSERT_TRUE(manager_->startKey(&a));
    MainLoop::pump();
    ASSERT_TRUE(manager_->stopKey(&a));
    ASSERT_TRUE(manager_->startKey(&a));
    MainLoop::pump();
    EXPECT_EQ(capture_.stops, 0);
    EXPECT_EQ(manager_->isCaptureActive(mctKeyboard), 1);
    capture_.inject({keyEvent(Platform::kCaptureKeyDown, 0x00, 'a')});
    MainLoop::pump();
    EXPECT_EQ(a.keys(), std::vector<std::string>{"41 down"});
}

TEST_F(CaptureManager, WithoutACaptureServiceTheStartFailsAndRegistersNothing)
{
    capture_.isAvailable = false;
    RecordingKeyListener a;
    EXPECT_FALSE(manager_->startKey(&a));
    EXPECT_EQ(manager_->keyListenerCount(), 0);
    EXPECT_EQ(manager_->queueHandle(), nullptr);
    EXPECT_EQ(isAssistiveDeviceAccessEnabled(), 0);
}

TEST_F(CaptureManager, TellsCapturedKeysOnTheMainThreadInOrderWithRepeatsMarked)
{
    RecordingKeyListener a, b;
    ASSERT_TRUE(manager_->startKey(&a));
    ASSERT_TRUE(manager_->startKey(&b));
    MainLoop::pump();
    ASSERT_NE(capture_.sink, nullptr);
    capture_.inject({keyEvent(Platform::kCaptureKeyDown, 0x00, 'a'),
                     keyEvent(Platform::kCaptureKeyRepeat, 0x00, 'a'),
                     keyEvent(Platform::kCaptureKeyUp, 0x00, 'a'),
                     keyEvent(Platform::kCaptureKeyDown, 0x4C, 0x03)});
    EXPECT_TRUE(a.heard.empty()) << "nothing is told off the main thread";
    MainLoop::pump();
    const std::vector<std::string> expected = {"41 down", "41 down repeat", "41 up",
                                               "0D down ext"};
    EXPECT_EQ(a.keys(), expected);
    EXPECT_EQ(b.keys(), expected);
    for (const Heard& h : a.heard)
        EXPECT_EQ(h.thread, std::this_thread::get_id());
}

TEST_F(CaptureManager, TellsModifierChangesAsPressesAndReleasesOfTheModifierKeys)
{
    struct Row {
        std::vector<uint32_t> words;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {{0x200}, {"10 down"}},
        {{0x200, 0}, {"10 down", "10 up"}},
        {{0x2200}, {"10 down", "A1 down"}},
        {{0x2200, 0x200}, {"10 down", "A1 down", "A1 up"}},
        {{0x20000}, {"91 down"}},
        {{0x1D00}, {"5B down", "14 down", "12 down", "11 down"}},
        {{0x1C000, 0}, {"A5 down", "A3 down", "90 down", "A5 up", "A3 up", "90 up"}},
    };
    for (const Row& row : rows) {
        manager_ = std::make_unique<MsgCaptureManagerImpl>();
        RecordingKeyListener a;
        ASSERT_TRUE(manager_->startKey(&a));
        MainLoop::pump();
        std::vector<CapturedKey> keys;
        for (uint32_t w : row.words)
            keys.push_back(modifiers(w));
        capture_.inject(keys);
        MainLoop::pump();
        EXPECT_EQ(a.keys(), row.expected) << "first word " << std::hex << row.words[0];
        ASSERT_TRUE(manager_->stopKey(&a));
        MainLoop::pump();
    }
}

TEST_F(CaptureManager, AStopStillQueuedWhenTheManagerIsDeletedIsDropped)
{
    RecordingKeyListener a;
    ASSERT_TRUE(manager_->startKey(&a));
    MainLoop::pump();
    ASSERT_TRUE(manager_->stopKey(&a));
    capture_.inject({keyEvent(Platform::kCaptureKeyDown, 0x00, 'a')});
    manager_.reset();  // the stop and the key are still queued
    EXPECT_EQ(capture_.stops, 1) << "the deletion stops the capture itself";
    MainLoop::pump();  // delivers nothing to the freed object (the sanitizers watch)
    EXPECT_TRUE(a.heard.empty());
}

TEST_F(CaptureManager, AStartThatFailsOnTheMainThreadIsToldAfterAProjectStart)
{
    static std::vector<std::string> shown;
    shown.clear();
    SetCaptureShowMessage([](const BString& text, int importance) {
        shown.push_back(std::to_string(importance) + " " + text.c_str());
    });
    manager_->QZMaster_projectStarted(BString("a.qrxs"));
    EXPECT_TRUE(shown.empty()) << "no capture requested";

    RecordingKeyListener a;
    ASSERT_TRUE(manager_->startKey(&a));
    MainLoop::pump();
    manager_->QZMaster_projectStarted(BString("a.qrxs"));
    EXPECT_TRUE(shown.empty()) << "capture works";

    capture_.isAvailable = false;
    manager_->QZMaster_projectStarted(BString("a.qrxs"));
    EXPECT_EQ(shown, std::vector<std::string>{
                         "2 This Project uses the Keystroke Input Action, but an error occured "
                         "activating it:\nYou will need to enable \"access for assistive "
                         "devices\" in the \"Universal Access\" pane in your Mac's System "
                         "Preferences."});
    SetCaptureShowMessage(nullptr);
}

TEST(FillKeyDataFromMacKeys, FindsTheVirtualKeyByKeypadCodeFunctionKeyCharacterOrKeyCode)
{
    struct Row {
        unsigned long keyCode;
        unsigned char charCode;
        unsigned short unicode;
        uint16_t vk;
        uint16_t scan;
        int extended;
    };
    const int insert = getKeyTableIndexByMacKeyCode(0x53);
    const Row rows[] = {
        {0x00, 'a', 'a', 0x41, 0, 0},         // letters by character
        {0x00, 'A', 0, 0x41, 0, 0},           // the one-byte character when there is no Unicode
        {0x0C, 'q', 'q', 0x51, 0, 0},         // on another layout the letter decides
        {0x12, '1', '1', 0x31, 0, 0},
        {0x31, ' ', ' ', 0x20, 0, 0},
        {0x24, 0x0D, 0x0D, 0x0D, 0, 0},       // Return
        {0x4C, 0x03, 0x03, 0x0D, 0, 1},       // keypad Enter: row 256
        {0x57, '5', '5', 0x65, 0, 0},         // keypad 5 by key code
        {0x60, 0x10, 0x10, 0x74, 0, 0},       // F5
        {0x7A, 0x10, 0x10, 0x70, 0, 0},       // F1
        {0x5A, 0x10, 0x10, 0, 0x5A, 0},       // F20: not F1
        {0x7E, 0x1E, 0xF700, 0x26, 0, 1},     // Up by character
        {0x7B, 0x1C, 0xF702, 0x25, 0, 1},     // Left by key code
        {0x7F, 0, 0, 0, 0x7F, 0},             // unknown key
        {0xFF, 0, 0, 0, 0xFF, 0},             // no key code at all
    };
    for (const Row& row : rows) {
        KeyData key;
        key.down = 1;
        key.repeated = 1;
        FillKeyDataFromMacKeys(key, row.keyCode, row.charCode, row.unicode);
        EXPECT_EQ(key.virtualKey, row.vk) << std::hex << row.keyCode << " " << row.unicode;
        EXPECT_EQ(key.scanCode, row.scan) << std::hex << row.keyCode << " " << row.unicode;
        EXPECT_EQ(key.extended, row.extended) << std::hex << row.keyCode << " " << row.unicode;
        EXPECT_EQ(key.down, 1);
        EXPECT_EQ(key.repeated, 1);
    }
    // Keypad 1 reports whatever row holds its key code.
    KeyData key;
    FillKeyDataFromMacKeys(key, 0x53, '1', '1');
    ASSERT_GE(insert, 0);
    EXPECT_EQ(key.virtualKey, getKeyTableEntry(insert)->winVK);
}

}  // namespace
}  // namespace Tr
