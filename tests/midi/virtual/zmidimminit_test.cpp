#include "midi/virtual/zmidimminit.h"

#include <gtest/gtest.h>

#include "midi/midibytes.h"
#include "midi/midimanager.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"
#include "midi/virtual/zmidiportcount.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

// No re-registration here: the first manager of the program must find the factory through
// the initializer that start-up registered.
class ZmidiMMInitTest : public Test::MidiSingletonsTest {
protected:
    void SetUp() override
    {
        MidiSingletonsTest::SetUp();
        midisys::install(&sim);
    }
    void TearDown() override
    {
        MidiSingletonsTest::TearDown();
        zmidilib::shutdownLibrary();
        ZMIDIFactory::ForgetDestructionForTesting();
        midisys::install(nullptr);
    }

    midisys::InProcessMidiServices sim;
};

TEST_F(ZmidiMMInitTest, TheFirstManagerTakesTheFactoryFromTheStartUpRegistration)
{
    InitMidiManagerVirtualPortID("XQV1Celvix");
    ASSERT_TRUE(SetVirtualMidiPortCount("XQV.1 Celvix", 1, 0, 0, 1));

    MidiManager* midi = MidiManager::instance();
    EXPECT_EQ(midi->GetFactory(MidiTypeVirtual), ZMIDIFactory::instance());
    EXPECT_EQ(midi->GetFactoryCount(), 1);
    midi->RefreshDevList(1, 0, 0);
    EXPECT_GE(midi->GetDevIndex("XQV.1 Celvix Virtual In", 1), 0);
    EXPECT_GE(midi->GetDevIndex("XQV.1 Celvix Virtual Out", 0), 0);
}

} // namespace
} // namespace Tr
