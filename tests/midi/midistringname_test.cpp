#include "midi/midistringname.h"

#include <gtest/gtest.h>

namespace Tr {
namespace {

TEST(MidiStringName, DescribesEachKindOfMessage)
{
    const struct {
        const char* pattern;
        const char* text;
    } rows[] = {
        {"90 3C 7F", "Note On ch.1: C4 (#60), vel 127"},
        {"8F 00 00", "Note Off ch.16: C-1 (#0), vel 0"},
        {"9F 7F 01", "Note On ch.16: G9 (#127), vel 1"},
        {"A2 3D 40", "Aftertouch ch.3: C#4 (#61), 64"},
        {"B0 07 64", "CC ch.1: Channel Volume (#7), 100"},
        {"B0 03 05", "CC ch.1:  #3, 5"},
        {"B0 80 05", "CC ch.1:  #128, 5"},
        {"C5 0A", "Program Change ch.6: 10"},
        {"D1 7F", "Channel Pressure ch.2: 127"},
        {"E0 00 40", "PitchWheel ch.1: 0.0%"},
        {"E0 7F 7F", "PitchWheel ch.1: +100.0%"},
        {"E0 00 00", "PitchWheel ch.1: -100.0%"},
        {"E0 00 60", "PitchWheel ch.1: +50.0%"},
        {"E0 00 20", "PitchWheel ch.1: -50.0%"},
        {"F1 35", "MTC Quarter Frame: 3,5"},
        {"F2 01 01", "Song Position Pointer: 129"},
        {"F3 05", "Song Select: 5"},
        {"F6", "Tune Request"},
        {"F8 FA", "Timing Clock - Song Start"},
        {"FB FC", "Song Continue - Song Stop"},
        {"FE FF", "Active Sensing - System Reset"},
        // Variables stand as they are.
        {"90 pp qq", "Note On ch.1: Note pp, vel qq"},
        {"B0 oo pp", "CC ch.1: Controller oo, pp"},
        {"E0 pp qq", "PitchWheel ch.1: pp,qq"},
        {"F2 pp 01", "Song Position Pointer: pp,1"},
        {"F1 tt", "MTC Quarter Frame: tt,"},
        // Data bytes are not masked to seven bits.
        {"90 C8 FF", "Note On ch.1:  (#200), vel 255"},
        // Spaces anywhere are ignored; case does not matter.
        {"903C7F", "Note On ch.1: C4 (#60), vel 127"},
        {"  9 03c 7f", "Note On ch.1: C4 (#60), vel 127"},
        {"b0 07 64", "CC ch.1: Channel Volume (#7), 100"},
        // The seventh character of a seven-character text is ignored.
        {"903C7F9", "Note On ch.1: C4 (#60), vel 127"},
        // What cannot be described is shown in byte pairs, each followed by a space.
        {"90 3C 7F F0 01", "Note On ch.1: C4 (#60), vel 127 - F0 01 "},
        {"90 3C", "90 3C "},
        {"F0 7E 7F F7", "F0 7E 7F F7 "},
        {"3C 7F", "3C 7F "},
        {"F4", "F4 "},
        {"F9 FD F7", "F9 FD F7 "},
        {"ZZ", "ZZ "},
        {"F", "F"},
        {"F8 3", "Timing Clock"},
        {"F8 3C7", "Timing Clock - 3C 7"},
        {"F8\t", "Timing Clock"},
        // Several messages in a row.
        {"90 3C 7F 80 3C 00", "Note On ch.1: C4 (#60), vel 127 - Note Off ch.1: C4 (#60), vel 0"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(GetMidiStringName(row.pattern, 1).c_str(), row.text) << row.pattern;
}

TEST(MidiStringName, RecognisesParameterNumberSequences)
{
    const struct {
        const char* pattern;
        const char* text;
    } rows[] = {
        {"B0 63 01 B0 62 02 B0 06 40", "NRPN: MSB=1 LSB=2, data: MSB: 64"},
        {"B0 65 00 B0 64 00 B0 06 02 B0 26 00", "RPN: MSB=0 LSB=0, data: LSB: 0 MSB: 2"},
        {"B0 62 02 B0 63 01", "NRPN: MSB=1 LSB=2"},
        {"B0 64 05 B0 65 07 B0 26 01", "RPN: MSB=7 LSB=5, data: LSB: 1"},
        // A fifth message is a description of its own.
        {"B0 65 00 B0 64 00 B0 06 02 B0 26 00 B0 07 64",
         "RPN: MSB=0 LSB=0, data: LSB: 0 MSB: 2 - CC ch.1: Channel Volume (#7), 100"},
        // Not a sequence: each control change alone.
        {"B0 63 01 B0 07 64", "CC ch.1: NRPN MSB (#99), 1 - CC ch.1: Channel Volume (#7), 100"},
        {"B0 63 01 B1 62 02",
         "CC ch.1: NRPN MSB (#99), 1 - CC ch.2: NRPN LSB (#98), 2"},
        {"B0 63 01 B0 64 02", "CC ch.1: NRPN MSB (#99), 1 - CC ch.1: RPN LSB (#100), 2"},
        {"B0 63 01", "CC ch.1: NRPN MSB (#99), 1"},
        {"B0 63 01 B0 62", "CC ch.1: NRPN MSB (#99), 1 - B0 62 "},
        // An RPN MSB after an NRPN pair continues the sequence but is not shown.
        {"B0 63 01 B0 62 02 B0 65 03", "NRPN: MSB=1 LSB=2"},
        {"B0 63 pp B0 62 qq B0 06 vv", "NRPN: MSB=pp LSB=qq, data: MSB: vv"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(GetMidiStringName(row.pattern, 1).c_str(), row.text) << row.pattern;
}

TEST(MidiStringName, EmptyDescriptionGivesTheInputOnlyWhenAsked)
{
    const char* const patterns[] = {"", "   "};
    for (const char* pattern : patterns) {
        EXPECT_STREQ(GetMidiStringName(pattern, 1).c_str(), pattern) << "[" << pattern << "]";
        EXPECT_STREQ(GetMidiStringName(pattern, 0).c_str(), "") << "[" << pattern << "]";
    }
}

TEST(MidiStringName, ImplReportsWhatItConsumed)
{
    const struct {
        const char* text;
        int position;
        int consumed;
    } rows[] = {
        {"903C7F", 1, 6}, {"903C", 1, 0},   {"F8", 1, 2},    {"XXF8", 3, 2},
        {"C50A", 1, 4},   {"F0", 1, 0},     {"903C7F", 0, 0}, {"903C7F", 7, 0},
        {"B06301B06202B00640", 1, 18},
    };
    for (const auto& row : rows) {
        int consumed = -1;
        GetMidiStringNameImpl(row.text, row.position, consumed);
        EXPECT_EQ(consumed, row.consumed) << row.text << " @" << row.position;
    }
}

TEST(MidiStringName, NoteAndControllerNames)
{
    const struct {
        int number;
        const char* note;
        const char* controllerOrNumber;
        const char* controller;
    } rows[] = {
        {0, "C-1", "Bank Select MSB", "Bank Select MSB"},
        {3, "D#-1", "Controller 3", ""},
        {60, "C4", "Controller 60", ""},
        {64, "E4", "Sustain", "Sustain"},
        {127, "G9", "Poly Mode On", "Poly Mode On"},
        {128, "", "", ""},
        {-1, "", "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(GetMidiNoteName(row.number).c_str(), row.note) << row.number;
        EXPECT_STREQ(GetMidiControllerName(row.number, 1).c_str(), row.controllerOrNumber)
            << row.number;
        EXPECT_STREQ(GetMidiControllerName(row.number, 0).c_str(), row.controller) << row.number;
    }
    int named = 0;
    for (const char* name : DefaultControllerNames)
        named += name[0] != 0 ? 1 : 0;
    EXPECT_EQ(named, 56);
}

} // namespace
} // namespace Tr
