#include "midi/midiopendevices.h"

#include <gtest/gtest.h>

#include "foundation/containers/tstringlist.h"

namespace Tr {
namespace {

TEST(OpenDeviceRegistry, HoldsEachNameOncePerDirection)
{
    AddOpenMidiDevice(1, "Keyboard");
    AddOpenMidiDevice(1, "KEYBOARD");
    EXPECT_EQ(IsMidiDeviceOpen(1, "keyboard"), 1);
    EXPECT_EQ(IsMidiDeviceOpen(0, "Keyboard"), 0);
    midiShareMidiListLockEnter();
    ASSERT_NE(getMidiDevList(1, 0), nullptr);
    EXPECT_EQ(getMidiDevList(1, 0)->Count(), 1);
    EXPECT_EQ(getMidiDevList(2, 1), nullptr);
    EXPECT_EQ(getMidiDevList(-1, 1), nullptr);
    midiShareMidiListLockLeave();
    RemoveOpenMidiDevice(1, "keyBoard");
    EXPECT_EQ(IsMidiDeviceOpen(1, "Keyboard"), 0);
    // Closing what was never opened changes nothing.
    RemoveOpenMidiDevice(0, "Never");
    RemoveOpenMidiDevice(5, "Never");
    AddOpenMidiDevice(7, "Nowhere");
    EXPECT_EQ(IsMidiDeviceOpen(7, "Nowhere"), 0);
}

TEST(OpenDeviceRegistry, KnowsTheVirtualDriversOfOtherMakers)
{
    const struct {
        const char* name;
        int driver;
    } rows[] = {
        {"LB1", 1},           {"LB4 Port", 1},       {"LB5", 0},          {"lb1", 0},
        {"MIDI Yoke Junction: 1", 1}, {"MIDI Yoke Junction 1", 0}, {"MIDI Yoke NT: 2", 1},
        {"LoopBE Internal MIDI", 1}, {"Sonic Foundry", 1}, {"Maple Midi In", 1},
        {" LoopBE", 0},      {"", 0},               {"Keyboard", 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsMidiDeviceVirtualDriver(row.name), row.driver) << row.name;
}

TEST(OpenDeviceRegistry, LoopCheckLooksAtTheOtherDirection)
{
    AddOpenMidiDevice(0, "LoopBE Internal MIDI");
    AddOpenMidiDevice(0, "Keyboard");
    AddOpenMidiDevice(1, "Keyboard");
    const struct {
        int direction;
        const char* name;
        int loop;
    } rows[] = {
        {1, "LoopBE Internal MIDI", 1}, {1, "loopbe internal midi", 0},
        {0, "LoopBE Internal MIDI", 0}, {1, "Keyboard", 0},
        {0, "Keyboard", 0},             {2, "LoopBE Internal MIDI", 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WouldBecomeVirtualMidiLoop(row.direction, row.name), row.loop)
            << row.direction << " " << row.name;
    RemoveOpenMidiDevice(0, "LoopBE Internal MIDI");
    EXPECT_EQ(WouldBecomeVirtualMidiLoop(1, "LoopBE Internal MIDI"), 0);
    RemoveOpenMidiDevice(0, "Keyboard");
    RemoveOpenMidiDevice(1, "Keyboard");
}

TEST(OpenDeviceRegistry, DeviceNamesCompareWithoutCaseAndSpaces)
{
    const struct {
        const char* a;
        const char* b;
        int equal;
    } rows[] = {
        {"Port 1", "port1", 1}, {" Port 1", "PORT 1", 1}, {"Port  1 ", "Port1", 1},
        {"Port 1", "Port 2", 0}, {"Port\t1", "Port 1", 0}, {"", "   ", 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(EqualMidiDeviceName(row.a, row.b), row.equal) << row.a << "|" << row.b;
}

} // namespace
} // namespace Tr
