#include "midi/midimanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/exception.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "tests/support/midimanagerpeers.h"

namespace Tr {
namespace {

using Test::FakeMidiInput;
using Test::FakeMidiOutput;
using Test::RecordingControlListener;

using Lines = std::vector<std::string>;

class MidiIoTest : public Test::MidiManagerFixture {
protected:
    void SetUp() override
    {
        MidiManagerFixture::SetUp();
        system->setEndpoints(1, {{"Keys"}, {"Pads"}});
        system->setEndpoints(0, {{"Synth"}, {"Drums"}, {"Spare"}});
        midi->SetSuspended(0);
        midi->AddDeviceControlListener(&control);
    }
    void TearDown() override
    {
        midi->RemoveDeviceControlListener(&control);
        MidiManagerFixture::TearDown();
    }

    std::string throwText(void (*call)(MidiManager*))
    {
        try {
            call(midi);
        } catch (const Exception& e) {
            return e.what();
        }
        return "no exception";
    }

    // Routes Keys to Synth and Drums through aliases of those names.
    void routeKeys()
    {
        TMidiAliasManager* aliases = TMidiAliasManager::instance();
        aliases->AddAlias("KeysIn", "Keys", atMidiIn);
        aliases->AddAlias("SynthOut", "Synth", atMidiOut);
        aliases->AddAlias("DrumsOut", "Drums", atMidiOut);
        TMidiRouter* router = TMidiRouter::instance();
        router->AddRoute(aliases->GetAliasByName("KeysIn", atMidiIn, 0),
                         aliases->GetAliasByName("SynthOut", atMidiOut, 0));
        router->AddRoute(aliases->GetAliasByName("KeysIn", atMidiIn, 0),
                         aliases->GetAliasByName("DrumsOut", atMidiOut, 0));
    }

    RecordingControlListener control;
};

TEST_F(MidiIoTest, OpeningAndClosingTellTheListenersLastToFirst)
{
    std::vector<std::string> shared;
    RecordingControlListener first("a:"), second("b:");
    first.shared = second.shared = &shared;
    midi->RemoveDeviceControlListener(&control);
    midi->AddDeviceControlListener(&first);
    midi->AddDeviceControlListener(&second);
    midi->AddDeviceControlListener(&first);

    midi->Open(1, 0, 0);
    EXPECT_EQ(shared, (Lines{"b:open<1:0", "a:open<1:0", "b:text 1:0 Opened MIDI OUT: Drums",
                             "b:open>1:0", "a:text 1:0 Opened MIDI OUT: Drums", "a:open>1:0"}));
    shared.clear();
    midi->Open(0, 1, 0);
    EXPECT_TRUE(inputDevice(0)->IsStarted());
    shared.clear();
    midi->Close(0, 1, 0, 0);
    EXPECT_FALSE(inputDevice(0)->IsStarted());
    EXPECT_EQ(shared, (Lines{"b:close<0:1", "a:close<0:1", "b:text 0:1 Closed MIDI IN: Keys",
                             "b:close>0:1", "a:text 0:1 Closed MIDI IN: Keys", "a:close>0:1"}));
    shared.clear();
    midi->Close(0, 1, 0, 0); // already closed: nothing to tell
    EXPECT_TRUE(shared.empty());
    EXPECT_EQ(midi->GetNumberOfOpenedDevices(), 1);
    MidiManager::CloseAll(0);
    EXPECT_EQ(midi->GetNumberOfOpenedDevices(), 0);
    midi->RemoveDeviceControlListener(&first);
    midi->RemoveDeviceControlListener(&second);
}

TEST_F(MidiIoTest, IllegalIndexesAreReportedWithIndexMinusOne)
{
    midi->Open(7, 1, 0);
    midi->Close(9, 0, 0, 1);
    EXPECT_EQ(control.take(),
              (Lines{"error -1:1 Internal error: illegal MIDI In device ID: 7",
                     "error -1:0 Internal error: illegal MIDI Out device ID: 9"}));
    EXPECT_EQ(throwText([](MidiManager* m) { m->Open(7, 1, 1); }),
              "MIDI IN: Internal error: illegal MIDI In device ID: 7");
    EXPECT_EQ(throwText([](MidiManager* m) { m->CloseOutDevice(3, 1, 0); }),
              "MIDI OUT: Internal error: illegal MIDI Out device ID: 3");
    EXPECT_EQ(throwText([](MidiManager* m) { m->GetMidiInputByIndex(2); }), "Illegal MIDI IN ID!");
    EXPECT_EQ(throwText([](MidiManager* m) { m->GetMidiOutputByIndex(-1); }),
              "Illegal MIDI OUT ID!");
    EXPECT_EQ(midi->GetMidiOutputByIndex(0), nullptr);
}

TEST_F(MidiIoTest, AFailedOpenKeepsTheErrorAndThePendingFlag)
{
    system->setFailOpen(true);
    midi->GetOutDevIndexByName("Synth", MidiTypeSystem, 1);
    out(0)->SetPending(1);
    midi->Open(0, 0, 0);
    EXPECT_EQ(control.take(), (Lines{"open<0:0", "error 0:0 cannot open Synth"}));
    EXPECT_STREQ(out(0)->GetLastError().c_str(), "cannot open Synth");
    EXPECT_EQ(out(0)->IsPending(), 1);
    EXPECT_EQ(throwText([](MidiManager* m) { m->Open(0, 0, 1); }), "cannot open Synth");

    // An open without a handle: the could-not-be-opened report, prefixed when thrown.
    system->setFailOpen(false);
    system->setOpenWithoutHandle(true);
    control.take();
    midi->Open(0, 1, 0);
    EXPECT_EQ(control.take(),
              (Lines{"open<0:1", "error 0:1 MIDI IN device \"Keys\" could not be opened."}));
    EXPECT_EQ(throwText([](MidiManager* m) { m->Open(1, 1, 1); }),
              "MIDI IN: MIDI IN device \"Pads\" could not be opened.");
    EXPECT_STREQ(in(1)->GetLastError().c_str(),
                 "MIDI IN: MIDI IN device \"Pads\" could not be opened.");
}

TEST_F(MidiIoTest, SuspensionBlocksWhatItShould)
{
    attachEngine();
    midi->Open(0, 1, 0);
    midi->Open(0, 0, 0);
    midi->SetSuspended(1);
    control.take();

    // Open: pending only. Close without force: pending cleared, the device left open.
    midi->Open(1, 1, 0);
    EXPECT_EQ(in(1)->IsPending(), 1);
    EXPECT_FALSE(in(1)->IsOpen());
    out(0)->SetPending(1);
    midi->Close(0, 0, 0, 0);
    EXPECT_EQ(out(0)->IsPending(), 0);
    EXPECT_TRUE(out(0)->IsOpen());
    EXPECT_TRUE(control.take().empty());

    // Input is dropped, sends go nowhere.
    inputDevice(0)->receive({0x90, 0x3C, 0x40});
    EXPECT_EQ(engine.messages.load(), 0);
    unsigned char note[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(midi->SendMessageAllDevs(note, 3), 0);
    EXPECT_EQ(midi->SendMessage(0, note, 3), 0);

    // Resuming refreshes and opens what is pending.
    midi->SetSuspended(0);
    EXPECT_TRUE(in(1)->IsOpen());
    EXPECT_EQ(control.take(), (Lines{"open<1:1", "text 1:1 Opened MIDI IN: Pads", "open>1:1"}));
    inputDevice(0)->receive({0x90, 0x3C, 0x40});
    EXPECT_EQ(engine.messages.load(), 1);

    // A forced close closes even while suspended.
    midi->SetSuspended(1);
    midi->Close(0, 0, 0, 1);
    EXPECT_FALSE(out(0)->IsOpen());
}

TEST_F(MidiIoTest, UnhandledInputGoesAlongTheThruRoutesToOpenOutputsOnly)
{
    attachEngine();
    routeKeys();
    midi->Open(0, 1, 0); // Keys
    midi->Open(0, 0, 0); // Synth; Drums stays closed
    ASSERT_EQ(in(0)->GetThruList().count, 2);

    inputDevice(0)->receive({0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00});
    ASSERT_EQ(engine.log.size(), 2u);
    EXPECT_EQ(engine.log[0].devIndex, 0);
    EXPECT_EQ(engine.log[1].bytes, (std::vector<unsigned char>{0x80, 0x3C, 0x00}));
    EXPECT_EQ(outputDevice(0)->packedSent(), (std::vector<unsigned>{0x403C90, 0x003C80}));
    EXPECT_EQ(engine.thrus.load(), 2); // once per message
    EXPECT_EQ(engine.lastThruCount.load(), 2);

    // Handled messages stop at the engine.
    engine.handle = true;
    inputDevice(0)->receive({0x90, 0x3D, 0x40});
    EXPECT_EQ(outputDevice(0)->packedSent().size(), 2u);
    EXPECT_EQ(engine.thrus.load(), 2);

    // No open output took it: no thru notification.
    engine.handle = false;
    midi->Close(0, 0, 0, 0);
    inputDevice(0)->receive({0x90, 0x3E, 0x40});
    EXPECT_EQ(engine.thrus.load(), 2);

    // Removing the output's alias drops it from the thru list.
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    aliases->RemoveAlias(aliases->IndexOf("DrumsOut", atMidiOut));
    EXPECT_EQ(in(0)->GetThruList().count, 1);
    EXPECT_EQ(TMidiRouter::instance()->GetValidCount(), 1);
}

TEST_F(MidiIoTest, SendsPackShortMessagesAndSendTheRestWhole)
{
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    aliases->AddAlias("Main", "Synth", atMidiOut);
    aliases->AddAlias("Keys", "Keys", atMidiIn);
    midi->Open(0, 0, 0);
    midi->Open(2, 0, 0);
    TMidiAliasList list;
    list.Add(aliases->GetAliasByName("Main", atMidiOut, 0));
    TMidiAliasList inputsOnly;
    inputsOnly.Add(aliases->GetAliasByName("Keys", atMidiIn, 0));
    EXPECT_EQ(inputsOnly.GetAlias(0)->devIndex.load(), 0); // bound, but an input

    struct Row {
        std::vector<unsigned char> bytes;
        int shortSends;
        unsigned packed;
    };
    const Row rows[] = {
        {{0xC0, 0x05}, 1, 0x05C0},
        {{0xF8}, 1, 0xF8},
        {{0xB1, 0x07, 0x64}, 1, 0x6407B1},
        {{0xF0, 0x7E, 0xF7}, 0, 0},             // a short sysex goes whole
        {{0x90, 0x3C}, 0, 0},                   // cut short: not padded
        {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0, 0},
    };
    for (const Row& row : rows) {
        FakeMidiOutput* synth = outputDevice(0);
        const int shorts = synth->shortSends.load();
        const int longs = synth->longSends.load();
        std::vector<unsigned char> bytes = row.bytes;
        EXPECT_EQ(midi->SendMessageToAliasList(list, bytes.data(), static_cast<int>(bytes.size())),
                  1)
            << bytes.size();
        EXPECT_EQ(synth->shortSends.load() - shorts, row.shortSends) << bytes.size();
        EXPECT_EQ(synth->longSends.load() - longs, 1 - row.shortSends) << bytes.size();
        if (row.shortSends == 1)
            EXPECT_EQ(synth->packedSent().back(), row.packed);
        else
            EXPECT_EQ(synth->sent().back(), row.bytes);
    }
    unsigned char note[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(midi->SendMessageToAliasList(inputsOnly, note, 3), 0);
    EXPECT_EQ(midi->SendMessageAllDevs(note, 3), 1);
    EXPECT_EQ(outputDevice(2)->sent().size(), 1u);
    EXPECT_EQ(midi->SendMessage(5, note, 3), 0);
    EXPECT_EQ(midi->SendMessage(-1, note, 3), 0);
    EXPECT_EQ(midi->SendMessage(2, note, 3), 1);
    EXPECT_EQ(midi->SendMessage(2, note, 0), 0);
}

TEST_F(MidiIoTest, AliasesFollowTheirDeviceByName)
{
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    aliases->AddAlias("Lead", "Drums", atMidiOut);
    TMidiAlias* lead = aliases->GetAliasByName("Lead", atMidiOut, 0);
    EXPECT_EQ(lead->devIndex.load(), 1);
    EXPECT_EQ(lead->devType.load(), MidiTypeSystem);
    system->setEndpoints(0, {{"Synth"}, {"Spare"}});
    midi->RefreshDevList(1, 0, 1);
    EXPECT_EQ(lead->devIndex.load(), -1);
    system->setEndpoints(0, {{"Drums"}, {"Synth"}, {"Spare"}});
    midi->RefreshDevList(1, 0, 1);
    EXPECT_EQ(lead->devIndex.load(), 1);
}

TEST_F(MidiIoTest, FiltersSeeMessagesFirstAndMayConsumeThem)
{
    struct InFilter : MidiInDeviceFilter {
        virtual ~InFilter() = default;
        void OnFilterMidiIn(int, unsigned long long&, unsigned char*& bytes, int& count,
                            int& pass) override
        {
            if (bytes[0] == 0xFE)
                pass = 0;
            else
                count = 2; // cut the velocity off
        }
    } inFilter;
    struct OutFilter : MidiOutDeviceFilter {
        virtual ~OutFilter() = default;
        void OnFilterMidiOut(int devIndex, unsigned char*&, int&, int& pass) override
        {
            seen.push_back(devIndex);
            pass = devIndex == 1 ? 0 : 1;
        }
        std::vector<int> seen;
    } outFilter;
    attachEngine();
    midi->AddInDeviceFilter(&inFilter);
    midi->AddOutDeviceFilter(&outFilter);
    midi->Open(0, 1, 0);
    inputDevice(0)->receive({0xFE, 0x90, 0x3C, 0x40});
    ASSERT_EQ(engine.log.size(), 1u);
    EXPECT_EQ(engine.log[0].bytes, (std::vector<unsigned char>{0x90, 0x3C}));

    midi->Open(0, 0, 0);
    midi->Open(1, 0, 0);
    midi->Open(2, 0, 0);
    unsigned char note[] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(midi->SendMessageAllDevs(note, 3), 1);
    EXPECT_EQ(outFilter.seen, (std::vector<int>{2, 1})); // consumed at 1: 0 is not visited
    EXPECT_EQ(outputDevice(0)->sent().size(), 0u);
    EXPECT_EQ(outputDevice(2)->sent().size(), 1u);
}

// The manager keeps no pointer to a listener after it was released or removed.
TEST_F(MidiIoTest, ReleasedListenersAreNotCalledAgain)
{
    attachEngine();
    midi->Open(0, 1, 0);
    midi->ReleaseListeners(&engine, &engine);
    EXPECT_EQ(midi->dataListener.load(), nullptr);
    inputDevice(0)->receive({0x90, 0x3C, 0x40});
    EXPECT_EQ(engine.messages.load(), 0);

    // A listener that removes another one while being told: the other is not called.
    RecordingControlListener removed("x:");
    struct Remover : RecordingControlListener {
        void OnBeforeCloseMidiDevice(int, int) override
        {
            MidiManager::instance()->RemoveDeviceControlListener(other);
        }
        MidiManagerDeviceControlListener* other = nullptr;
    } remover;
    remover.other = &removed;
    midi->AddDeviceControlListener(&removed);
    midi->AddDeviceControlListener(&remover);
    midi->Close(0, 1, 0, 0);
    EXPECT_TRUE(removed.take().empty());
    midi->RemoveDeviceControlListener(&remover);

    // An error of a running device reaches the device-control listeners.
    control.take();
    inputDevice(0)->FireMidiErrorEvent("lost");
    EXPECT_EQ(control.take(), (Lines{"error 0:1 lost"}));
}

TEST_F(MidiIoTest, AFailingEngineIsReportedAndStopsTheMessage)
{
    struct Failing : Tr::Test::RecordingMidiEngine {
        void OnMidiMessage(int, unsigned long long, unsigned char*, int, int&) override
        {
            throw Exception("engine failed");
        }
    } failing;
    routeKeys();
    midi->Open(0, 1, 0);
    midi->Open(0, 0, 0);
    midi->dataListener = &failing;
    control.take();
    inputDevice(0)->receive({0x90, 0x3C, 0x40});
    EXPECT_EQ(control.take(), (Lines{"error 0:1 engine failed"}));
    EXPECT_TRUE(outputDevice(0)->sent().empty());
    midi->ReleaseListeners(&failing, nullptr);
}

TEST_F(MidiIoTest, ARemovedBackendLeavesNoOpenDeviceBehind)
{
    midi->Open(0, 1, 0);
    Tr::Test::FakeMidiInput* keys = inputDevice(0);
    midi->RemoveFactory(system, 0);
    EXPECT_FALSE(keys->IsOpen());
    EXPECT_EQ(in(0)->GetDevIfAny(), nullptr);
    EXPECT_EQ(in(0)->Exists(), 0);
    EXPECT_STREQ(in(0)->GetName().c_str(), "Keys");
    // The backend back again: the same entry, by name.
    midi->AddFactory(system, 1);
    EXPECT_EQ(midi->GetInDevIndexByName("Keys"), 0);
    EXPECT_EQ(in(0)->Exists(), 1);
    EXPECT_EQ(in(0)->GetDescriptor()->factory, system);
}

TEST_F(MidiIoTest, PassFlagsReachTheDevice)
{
    midi->Open(0, 1, 0);
    midi->EnableInActiveSensing(0, 0);
    midi->EnableInTimeCode(0, 0);
    EXPECT_EQ(midi->IsInActiveSensingEnabled(0), 0);
    EXPECT_EQ(midi->IsInTimeCodeEnabled(0), 0);
    EXPECT_EQ(inputDevice(0)->GetActiveSensing(), 0);
    EXPECT_EQ(inputDevice(0)->GetTimingClock(), 0);
    EXPECT_EQ(midi->IsInTimeCodeEnabled(5), 0);
    midi->EnableInTimeCode(5, 1); // outside: nothing
    EXPECT_EQ(midi->IsInActiveSensingEnabled(1), 1);
}

} // namespace
} // namespace Tr
