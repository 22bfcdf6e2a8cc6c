#include "midi/tmididevicebase.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/text/exception.h"
#include "midi/emidierror.h"
#include "midi/mididevicedescriptor.h"
#include "midi/midiopendevices.h"
#include "tests/support/midifakebackend.h"

namespace Tr {
namespace {

using Test::FakeMidiFactory;
using Test::FakeMidiInput;
using Test::FakeMidiOutput;

TEST(MidiDevice, OpensAndClosesOnceAndKeepsTheRegistry)
{
    FakeMidiFactory factory;
    FakeMidiOutput out(new MidiDeviceDescriptor(&factory, 0, 0, "Synth", "", "", ""), &factory);
    EXPECT_FALSE(out.IsOpen());
    out.Open();
    out.Open();
    EXPECT_TRUE(out.IsOpen());
    EXPECT_EQ(out.opens.load(), 1);
    EXPECT_EQ(IsMidiDeviceOpen(0, "synth"), 1);
    EXPECT_EQ(IsMidiDeviceOpen(1, "Synth"), 0);
    out.Close();
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.closes.load(), 1);
    EXPECT_EQ(IsMidiDeviceOpen(0, "Synth"), 0);
}

TEST(MidiDevice, FailedOpenPassesTheErrorAndLeavesTheLockFree)
{
    FakeMidiFactory factory;
    FakeMidiInput in(new MidiDeviceDescriptor(&factory, 1, 0, "Keys", "", "", ""), &factory);
    factory.setFailOpen(true);
    try {
        in.Open();
        ADD_FAILURE() << "opened";
    } catch (const EMidiError& e) {
        EXPECT_STREQ(e.what(), "cannot open Keys");
    }
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(IsMidiDeviceOpen(1, "Keys"), 0);
    // The lock was released: a second attempt gets through to the backend.
    factory.setFailOpen(false);
    in.Open();
    EXPECT_TRUE(in.IsOpen());
    EXPECT_EQ(IsMidiDeviceOpen(1, "Keys"), 1);
}

TEST(MidiDevice, TakesANewDescriptorOnlyWhenItDiffers)
{
    FakeMidiFactory factory;
    FakeMidiOutput out(new MidiDeviceDescriptor(&factory, 0, 0, "Synth", "", "", ""), &factory);
    const MidiDeviceDescriptor* before = out.GetDescriptor();
    MidiDeviceDescriptor same(&factory, 0, 0, "Synth", "", "", "");
    out.SetDescriptor(&same);
    out.SetDescriptor(nullptr);
    EXPECT_EQ(out.GetDescriptor(), before);
    MidiDeviceDescriptor renamed(&factory, 0, 3, "Synth 2", "", "", "");
    out.SetDescriptor(&renamed);
    EXPECT_NE(out.GetDescriptor(), &renamed);
    EXPECT_TRUE(out.GetDescriptor()->IsEqual(&renamed));
    EXPECT_STREQ(out.GetName().c_str(), "Synth 2");
}

TEST(MidiDevice, OutputPacksShortMessagesAndSendsLongOnes)
{
    FakeMidiFactory factory;
    FakeMidiOutput out(new MidiDeviceDescriptor(&factory, 0, 0, "Synth", "", "", ""), &factory);
    EXPECT_EQ(out.SendShort(0x643C90u), 1);
    unsigned char sysex[] = {0xF0, 0x01, 0xF7};
    EXPECT_EQ(out.SendLong(sysex, 3), 1);
    EXPECT_EQ(out.QueuedLongMessages(), 0);
    EXPECT_EQ(out.sent(), (std::vector<std::vector<unsigned char>>{{0x90, 0x3C, 0x64},
                                                                    {0xF0, 0x01, 0xF7}}));
}

} // namespace
} // namespace Tr
