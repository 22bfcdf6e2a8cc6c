#include "midi/midimanager.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/tstringlist.h"
#include "foundation/files/tinifile.h"
#include "midi/mididevicedescriptor.h"
#include "tests/support/midimanagerpeers.h"

namespace Tr {
namespace {

class MidiSettingsTest : public Test::MidiManagerFixture {
protected:
    static std::string text(const TIniFile& ini)
    {
        TStringList lines;
        ini.GetStrings(lines);
        return lines.GetText().c_str();
    }
    static TIniFile parse(const char* text)
    {
        TIniFile ini;
        ini.ParseStrings(TStringList(text));
        return ini;
    }
};

TEST_F(MidiSettingsTest, ARememberedInputBecomesAPendingPlaceholderThatOpensWhenListed)
{
    TIniFile ini = parse("[MIDI.in]\nName0=Keyboard\nOptions0=TFFF4944494D\n");
    midi->loadFromIniFile(ini);
    ASSERT_EQ(midi->GetDevCount(1), 1);
    EXPECT_EQ(in(0)->IsPending(), 1);
    EXPECT_EQ(in(0)->Exists(), 0);
    EXPECT_EQ(in(0)->GetActiveSensing(), 1);
    EXPECT_EQ(in(0)->GetTimingClock(), 0);
    EXPECT_EQ(in(0)->GetDescriptor()->factory, system);
    EXPECT_FALSE(in(0)->IsOpen()); // suspended

    system->setEndpoints(1, {{"Synth"}, {"Keyboard"}});
    midi->SetSuspended(0);
    EXPECT_EQ(midi->GetInDevIndexByName("Keyboard"), 0);
    EXPECT_TRUE(in(0)->IsOpen());
    EXPECT_EQ(inputDevice(0)->GetTimingClock(), 0);
    EXPECT_FALSE(in(1)->IsOpen());
}

TEST_F(MidiSettingsTest, OptionValuesGiveTypeAndFlags)
{
    struct Row {
        const char* options;
        uint32_t type; // 0: a type without a factory
        int activeSensing;
        int timingClock;
    };
    const Row rows[] = {
        {"TT", MidiTypeSystem, 1, 1},
        {"FF", MidiTypeSystem, 0, 0},
        {"", MidiTypeSystem, 1, 1},
        {"TTT", MidiTypeVirtual, 1, 1},
        {"TTFT", 0, 1, 1},                    // "IntM": no backend
        {"TTTF3151564", MidiTypeVirtual, 1, 1}, // 11 characters: the digits are ignored
        {"FTFF3151564A", MidiTypeUnit, 0, 1},
        {"TTFF3151564a", MidiTypeUnit, 1, 1},
        {"TTFF3151564X", 0, 1, 1},            // not hexadecimal: no backend
    };
    for (const Row& row : rows) {
        TIniFile ini;
        ini.WriteString("MIDI.in", "Name0", "Port");
        ini.WriteString("MIDI.in", "Options0", row.options);
        TearDown();
        SetUp();
        midi->loadFromIniFile(ini);
        ASSERT_EQ(midi->GetDevCount(1), 1) << row.options;
        EXPECT_EQ(in(0)->GetType(), row.type) << row.options;
        EXPECT_EQ(in(0)->GetActiveSensing(), row.activeSensing) << row.options;
        EXPECT_EQ(in(0)->GetTimingClock(), row.timingClock) << row.options;
        EXPECT_EQ(in(0)->IsPending(), 1) << row.options;
    }
}

TEST_F(MidiSettingsTest, SavedPortsReadBackByteForByte)
{
    system->setEndpoints(1, {{"Keys"}, {"Pads"}});
    system->setEndpoints(0, {{"Synth"}, {"Drums"}});
    virtualPorts->setEndpoints(0, {{"Celvix Virtual Out"}});
    midi->SetSuspended(0);
    midi->EnableInTimeCode(1, 0);
    midi->Open(1, 1, 0);
    midi->Open(0, 0, 0);                                    // Celvix Virtual Out
    midi->Open(midi->GetOutDevIndexByName("Drums"), 0, 0);
    TIniFile ini;
    midi->saveToIniFile(ini);
    const std::string saved = text(ini);
    EXPECT_EQ(saved, "[MIDI.in]\nName0=Pads\nOptions0=TFFF4944494D\n"
                     "[MIDI.out]\nName0=Celvix Virtual Out\nOptions0=TF44494D5A\n"
                     "Name1=Drums\nOptions1=FF4944494D\n");

    // A new process: load, find the same ports, save the same text.
    TearDown();
    SetUp();
    system->setEndpoints(1, {{"Keys"}, {"Pads"}});
    system->setEndpoints(0, {{"Synth"}, {"Drums"}});
    virtualPorts->setEndpoints(0, {{"Celvix Virtual Out"}});
    midi->loadFromIniFile(ini);
    midi->SetSuspended(0);
    EXPECT_TRUE(in(midi->GetInDevIndexByName("Pads"))->IsOpen());
    EXPECT_EQ(midi->GetNumberOfOpenedDevices(), 3);
    TIniFile again;
    midi->saveToIniFile(again);
    EXPECT_EQ(text(again), saved);
}

TEST_F(MidiSettingsTest, SavingFewerPortsDeletesTheStaleKeys)
{
    TIniFile ini = parse("[MIDI.out]\nName0=A\nOptions0=FF4944494D\nName1=B\n"
                         "Options1=FF4944494D\nName2=C\nOptions2=FF4944494D\n");
    midi->loadFromIniFile(ini);
    ASSERT_EQ(midi->GetDevCount(0), 3);
    midi->CloseOutDevice(0, 0, 0); // suspended: clears pending
    midi->CloseOutDevice(2, 0, 0);
    midi->saveToIniFile(ini);
    EXPECT_EQ(text(ini), "[MIDI.out]\nName0=B\nOptions0=FF4944494D\n");
}

TEST_F(MidiSettingsTest, NothingIsReadOrWrittenWithoutPersistence)
{
    TIniFile ini = parse("[MIDI.in]\nName0=Keyboard\nOptions0=TTFF4944494D\n");
    midi->persistent = 0;
    midi->loadFromIniFile(ini);
    EXPECT_EQ(midi->GetDevCount(1), 0);
    midi->GetOutDevIndexByName("Synth", MidiTypeSystem, 1);
    out(0)->SetPending(1);
    midi->saveToIniFile(ini);
    EXPECT_EQ(text(ini), "[MIDI.in]\nName0=Keyboard\nOptions0=TTFF4944494D\n");
}

TEST_F(MidiSettingsTest, AnEmptyStoredNameKeepsItsOwnPendingEntry)
{
    TIniFile ini = parse("[MIDI.in]\nName0=\nOptions0=FT\nName1=Keys\n");
    midi->loadFromIniFile(ini);
    ASSERT_EQ(midi->GetDevCount(1), 2);
    EXPECT_EQ(in(0)->IsPending(), 1);
    EXPECT_EQ(in(0)->GetActiveSensing(), 0);
    EXPECT_STREQ(in(1)->GetName().c_str(), "Keys");
}

} // namespace
} // namespace Tr
