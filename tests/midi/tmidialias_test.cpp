#include "midi/tmidialias.h"

#include <gtest/gtest.h>

#include "foundation/files/tinifile.h"

namespace Tr {
namespace {

TEST(MidiAlias, TypesHaveTheirDisplayTexts)
{
    const struct {
        int type;
        const char* text;
    } rows[] = {
        {0, "None"}, {1, "MIDI IN"}, {2, "MIDI OUT"}, {3, "Serial Port"}, {4, ""}, {-1, ""},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(GetAliasTypeDisplayString(static_cast<TAliasType>(row.type)).c_str(), row.text)
            << row.type;
}

TEST(MidiAlias, LegalNamesAreNotEmptyAndHoldNoQuote)
{
    const struct {
        const char* name;
        bool legal;
    } rows[] = {
        {"Deck", true}, {" ", true}, {"a,b", true}, {"", false}, {"\"", false}, {"a\"b", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsLegalMidiAliasName(row.name), row.legal) << row.name;
}

TEST(MidiAlias, NewAliasIsUnboundWithoutFlags)
{
    TMidiAlias alias("Deck", "Port 1", atMidiOut);
    EXPECT_EQ(alias.type.load(), atMidiOut);
    EXPECT_STREQ(alias.deviceName.c_str(), "Port 1");
    EXPECT_EQ(alias.flags, 0u);
    EXPECT_EQ(alias.devIndex.load(), -1);
    EXPECT_EQ(alias.devType.load(), 0u);
    EXPECT_TRUE(alias.SameAs("Deck", atMidiOut));
    EXPECT_FALSE(alias.SameAs("deck", atMidiOut));
    EXPECT_FALSE(alias.SameAs("Deck", atMidiIn));
}

TEST(MidiAlias, SavesNameAndTypedDeviceUnderItsIndex)
{
    TIniFile ini;
    TMidiAlias("Deck", "Port 1", atMidiOut).saveToIniFile(ini, 3);
    EXPECT_STREQ(ini.ReadString("MIDI.alias", "Name3", "-").c_str(), "Deck");
    EXPECT_STREQ(ini.ReadString("MIDI.alias", "Device3", "-").c_str(), "2:Port 1");
}

TEST(MidiAlias, DeviceValueGivesTypeAndDeviceOrNone)
{
    const struct {
        const char* value; // null: key missing
        TAliasType type;
        const char* device;
    } rows[] = {
        {"1:A:B", atMidiIn, "A:B"},
        {"2:Port 1", atMidiOut, "Port 1"},
        {"3:", atSerialPort, ""},
        {"0:X", atNone, "X"},
        {"01:X", atMidiIn, "X"},
        {"7:X", atNone, ""},
        {"4:X", atNone, ""},
        {"-1:X", atNone, ""},
        {" 1:X", atNone, ""},
        {"1 :X", atNone, ""},
        {"99999999999:X", atNone, ""},
        {":X", atNone, ""},
        {"X", atNone, ""},
        {"", atNone, ""},
        {nullptr, atNone, ""},
    };
    for (const auto& row : rows) {
        TIniFile ini;
        ini.WriteString("MIDI.alias", "Name0", "Deck");
        if (row.value != nullptr)
            ini.WriteString("MIDI.alias", "Device0", row.value);
        TMidiAlias alias("Deck", ini, 0);
        const char* shown = row.value != nullptr ? row.value : "(missing)";
        EXPECT_EQ(alias.type.load(), row.type) << shown;
        EXPECT_STREQ(alias.deviceName.c_str(), row.device) << shown;
        EXPECT_STREQ(alias.name.c_str(), "Deck") << shown;
    }
}

} // namespace
} // namespace Tr
