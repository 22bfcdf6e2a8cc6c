#include "midi/midiopendevices.h"

#include <gtest/gtest.h>

#include "midi/mididevicedescriptor.h"
#include "tests/support/midifakebackend.h"

namespace Tr {
namespace {

// Its own program: once freed, the registry stays empty for the rest of the process.
TEST(OpenDeviceRegistryFreed, DevicesStillOpenAndCloseButNothingIsRecorded)
{
    AddOpenMidiDevice(1, "Before");
    FreeMidiDevListBuffer();
    EXPECT_EQ(IsMidiDeviceOpen(1, "Before"), 0);
    Tr::Test::FakeMidiFactory factory;
    Tr::Test::FakeMidiInput in(new MidiDeviceDescriptor(&factory, 1, 0, "Keys", "", "", ""), &factory);
    in.Open();
    EXPECT_TRUE(in.IsOpen());
    EXPECT_EQ(IsMidiDeviceOpen(1, "Keys"), 0);
    midiShareMidiListLockEnter();
    EXPECT_EQ(getMidiDevList(1, 1), nullptr);
    midiShareMidiListLockLeave();
    in.Close();
    EXPECT_FALSE(in.IsOpen());
    FreeMidiDevListBuffer();
    AddOpenMidiDevice(0, "LoopBE");
    EXPECT_EQ(WouldBecomeVirtualMidiLoop(1, "LoopBE"), 0);
}

} // namespace
} // namespace Tr
