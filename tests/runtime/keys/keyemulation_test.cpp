#include "runtime/keys/keyemulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard/recordinghidbackend.h"
#include "runtime/keys/keytable.h"
#include "tests/support/hidtestevents.h"

namespace Tr {
namespace {

using Platform::RecordingHidBackend;
using namespace Tr::Test;

constexpr unsigned kUp = KEYEVENTF_KEYUP;
constexpr unsigned kExt = KEYEVENTF_EXTENDEDKEY;

void setModifiers(uint32_t mask)
{
    KeyEmulationLock lock;
    gModifiers = mask;
}

class KeyEmulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        setModifiers(0);
        Platform::setHidBackend(&backend_);
    }
    void TearDown() override
    {
        Platform::setHidBackend(nullptr);
        setModifiers(0);
    }

    RecordingHidBackend backend_;
};

struct Call {
    unsigned char vk;
    unsigned char scan;
    unsigned flags;
};

TEST_F(KeyEmulation, PostsTheEventsOfEachKey)
{
    const struct {
        const char* what;
        uint32_t before;
        std::vector<Call> calls;
        Events events;
        uint32_t after;
    } rows[] = {
        {"Shift twice, released twice", 0,
         {{0x10, 0, 0}, {0x10, 0, 0}, {0x10, 0, kUp}, {0x10, 0, kUp}},
         {flagsChanged(0x00020002), flagsChanged(0)}, 0},
        {"Left Shift and Shift share their bits", 0,
         {{0xA0, 0, 0}, {0x10, 0, 0}, {0x10, 0, kUp}, {0xA0, 0, kUp}},
         {flagsChanged(0x00020002), flagsChanged(0)}, 0},
        {"Right Shift", 0, {{0xA1, 0, 0}}, {flagsChanged(0x00020004)}, 0x00020004},
        {"Ctrl and Right Ctrl", 0, {{0x11, 0, 0}, {0xA3, 0, 0}},
         {flagsChanged(0x00040001), flagsChanged(0x00042001)}, 0x00042001},
        {"Option, Right Option", 0, {{0x12, 0, 0}, {0xA5, 0, 0}, {0xA4, 0, kUp}},
         {flagsChanged(0x00080020), flagsChanged(0x00080060), flagsChanged(0x00000040)},
         0x00000040},
        {"Command, Right Command, Caps Lock", 0, {{0x5B, 0, 0}, {0x5C, 0, 0}, {0x14, 0, 0}},
         {flagsChanged(0x00100008), flagsChanged(0x00100018), flagsChanged(0x00110018)},
         0x00110018},
        {"Shift A", 0, {{0x10, 0, 0}, {0x41, 0, 0}, {0x41, 0, kUp}, {0x10, 0, kUp}},
         {flagsChanged(0x00020002), keyDown('a', 0x00), keyUp('a', 0x00), flagsChanged(0)}, 0},
        {"Left arrow wrapped in its flags", 0, {{0x25, 0, 0}},
         {flagsChanged(0x00A00000), keyDown(0xF702, 0x7B), flagsChanged(0)}, 0},
        {"Left arrow with its flags already held", 0x00A00000, {{0x25, 0, kUp}},
         {keyUp(0xF702, 0x7B)}, 0x00A00000},
        {"Left arrow with half its flags held", 0x00200000 | 0x00020002, {{0x25, 0, 0}},
         {flagsChanged(0x00A20002), keyDown(0xF702, 0x7B), flagsChanged(0x00220002)},
         0x00220002},
        {"Num 5", 0, {{0x65, 0, 0}},
         {flagsChanged(0x00200000), keyDown('5', 0x57), flagsChanged(0)}, 0},
        {"Help", 0, {{0x2F, 0, kUp}},
         {flagsChanged(0x00C00000), keyUp(0xF746, 0x72), flagsChanged(0)}, 0},
        {"Page Up: the fn flag alone does not wrap", 0, {{0x21, 0, 0}},
         {keyDown(0xF72C, 0x74)}, 0},
        {"keypad Enter by scan code", 0, {{0x00, 0x1C, kExt}}, {keyDown(3, 0x4C)}, 0},
        {"Return by scan code", 0, {{0x00, 0x1C, 0}}, {keyDown(0x0D, 0x24)}, 0},
        {"a by scan code with vk 255", 0, {{0xFF, 0x1E, kUp}}, {keyUp('a', 0x00)}, 0},
        {"the extended flag of a key found by vk is not looked at", 0, {{0x0D, 0, kExt}},
         {keyDown(0x0D, 0x24)}, 0},
        {"F1 and F19", 0, {{0x70, 0, 0}, {0x82, 0, 0}},
         {keyDown(0x10, 0x7A), keyDown(0x10, 0x50)}, 0},
        {"keys that are not emulated", 0,
         {{0x83, 0, 0}, {0x13, 0, 0}, {0x90, 0, 0}, {0x2D, 0, 0}, {0x5D, 0, 0}, {0xA6, 0, 0},
          {0x07, 0, 0}, {0x00, 0, 0}, {0x00, 0x99, 0}, {0xFF, 0x5A, 0}},
         {}, 0},
    };
    for (const auto& row : rows) {
        setModifiers(row.before);
        backend_.clear();
        for (const Call& c : row.calls)
            keybd_event(c.vk, c.scan, c.flags, 0x12345678);
        EXPECT_EQ(backend_.events(), row.events) << row.what;
        EXPECT_EQ(gModifiers.load(), row.after) << row.what;
    }
}

TEST_F(KeyEmulation, LeavesNoModifierBehindAfterEveryKeyIsPressedAndReleased)
{
    for (int vk = 0; vk < 256; ++vk) {
        for (int scan : {0, 0x1C}) {
            keybd_event(static_cast<unsigned char>(vk), static_cast<unsigned char>(scan), kExt,
                        0);
            keybd_event(static_cast<unsigned char>(vk), static_cast<unsigned char>(scan),
                        kExt | kUp, 0);
            ASSERT_EQ(gModifiers.load(), 0u) << "vk " << vk << " scan " << scan;
        }
    }
    for (const auto& e : backend_.events()) {
        if (e.type == Platform::kHidFlagsChanged)
            continue;
        EXPECT_NE(e.data.charCode, 0);
        EXPECT_NE(e.data.keyCode, 0xFFFF);
    }
}

TEST_F(KeyEmulation, WithoutAConnectionPostsNothingAndTriesAgainOnTheNextCall)
{
    backend_.setAvailable(false);
    EXPECT_EQ(getHIDEventDriver(), 0u);
    keybd_event(0x41, 0, 0, 0);
    keybd_event(0x41, 0, kUp, 0);
    EXPECT_TRUE(backend_.events().empty());
    EXPECT_EQ(backend_.openCalls(), 3);
    // The mask holds what emulation pressed, whether or not it reached the system.
    keybd_event(0x10, 0, 0, 0);
    EXPECT_EQ(gModifiers.load(), 0x00020002u);

    backend_.setAvailable(true);
    const unsigned handle = getHIDEventDriver();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(getHIDEventDriver(), handle);
    const int opens = backend_.openCalls();
    keybd_event(0x41, 0, 0, 0);
    EXPECT_EQ(backend_.events(), Events{keyDown('a', 0)});
    EXPECT_EQ(backend_.openCalls(), opens);
}

TEST(KeyEmulationHeadless, HasNoConnectionAndPostsNothing)
{
    Platform::setHidBackend(nullptr);
    EXPECT_EQ(getHIDEventDriver(), 0u);
    keybd_event(0x41, 0, 0, 0);
    keybd_event(0x41, 0, kUp, 0);
    int delay = 0;
    EXPECT_EQ(SystemParametersInfo(SPI_GETKEYBOARDDELAY, 0, &delay, 0), 1);
    EXPECT_EQ(delay, 500);
}

TEST_F(KeyEmulation, ReadsTheKeyboardDelayInMilliseconds)
{
    const struct {
        int ticks;
        int ms;
    } rows[] = {
        {15, 250}, {39, 650}, {1, 16}, {0, 1}, {-4, 1},
        {1966, 32766}, {2000, 1},  // the delay is a 16-bit value
    };
    for (const auto& row : rows) {
        backend_.setKeyThresholds(row.ticks, 2);
        int out = -99;
        EXPECT_EQ(SystemParametersInfo(SPI_GETKEYBOARDDELAY, 0, &out, 0), 1) << row.ticks;
        EXPECT_EQ(out, row.ms) << row.ticks;
    }

    int speed = -99;
    EXPECT_EQ(SystemParametersInfo(SPI_GETKEYBOARDSPEED, 5, &speed, 1), 1);
    EXPECT_EQ(speed, 31);
    EXPECT_EQ(backend_.keyRepeatThresholdCalls(), 1);

    int untouched = -99;
    EXPECT_EQ(SystemParametersInfo(11, 0, &untouched, 0), 0);
    EXPECT_EQ(untouched, -99);
    EXPECT_EQ(SystemParametersInfo(SPI_GETKEYBOARDDELAY, 0, nullptr, 0), 0);
}

}  // namespace
}  // namespace Tr
