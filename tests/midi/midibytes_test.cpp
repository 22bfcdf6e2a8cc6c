#include "midi/midibytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Tr {
namespace {

TEST(MidiTypeCodes, FirstCharacterIsTheLowestByte)
{
    const struct {
        const char* text;
        uint32_t code;
    } rows[] = {
        {"MIDI", 0x4944494Du}, {"ZMID", 0x44494D5Au}, {"JVQ1", 0x3151564Au}, {"IntM", 0x4D746E49u},
    };
    for (const auto& row : rows) {
        const uint32_t code = MakeMidiTypeCode(row.text[0], row.text[1], row.text[2], row.text[3]);
        EXPECT_EQ(code, row.code) << row.text;
        // Little-endian memory holds the characters in reading order.
        char bytes[5] = {};
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
        EXPECT_STREQ(bytes, row.text);
    }
    EXPECT_EQ(MidiTypeSystem, 0x4944494Du);
    EXPECT_EQ(MakeMidiTypeCode("ZMID"), MidiTypeVirtual);
    EXPECT_EQ(MakeMidiTypeCode("JVQ1"), MidiTypeUnit);
}

TEST(ShortMidiMessageLength, EveryStatusByte)
{
    for (int status = 0; status < 0x200; ++status) {
        const int s = status & 0xFF;
        int expected;
        if (s < 0x80)
            expected = 0;
        else if (s < 0xC0)
            expected = 3;
        else if (s < 0xE0)
            expected = 2;
        else if (s < 0xF0)
            expected = 3;
        else if (s == 0xF1 || s == 0xF3)
            expected = 2;
        else if (s == 0xF2)
            expected = 3;
        else if (s == 0xF0 || s == 0xF4 || s == 0xF5)
            expected = 0;
        else
            expected = 1;
        EXPECT_EQ(ShortMidiMessageLength(status), expected) << std::hex << status;
    }
    const struct {
        int status;
        int length;
    } rows[] = {{0xF1, 2}, {0xF4, 0}, {0x7F, 0}, {0x80, 3}, {0xBF, 3}, {0xC0, 2}, {0xDF, 2},
                {0xE0, 3}, {0xEF, 3}, {0xF0, 0}, {0xF6, 1}, {0xF7, 1}, {0xFF, 1}, {-1, 1},
                {0x190, 3}};
    for (const auto& row : rows)
        EXPECT_EQ(ShortMidiMessageLength(row.status), row.length) << std::hex << row.status;
}

TEST(FourteenBitValues, SignedAndUnsigned)
{
    EXPECT_EQ(toInt(0, 64), 0);
    EXPECT_EQ(toInt(0, 0), -8192);
    EXPECT_EQ(toInt(127, 127), 8191);
    const struct {
        int value;
        int lsb;
        int msb;
    } rows[] = {{-8192, 0, 0}, {0, 0, 64}, {8191, 127, 127}, {1, 1, 64}, {-1, 127, 63},
                // Outside the 14 bits: truncation toward zero, low 8 bits kept.
                {-8193, 0xFF, 0}, {8192, 0, 128}};
    for (const auto& row : rows) {
        EXPECT_EQ(toLSB(row.value), row.lsb) << row.value;
        EXPECT_EQ(toMSB(row.value), row.msb) << row.value;
    }
    EXPECT_EQ(UtoInt(1, 2), 257);
    EXPECT_EQ(UtoLSB(257), 1);
    EXPECT_EQ(UtoMSB(257), 2);
    EXPECT_EQ(UtoMSB(16383), 127);
    // Large values must not overflow before the cut.
    EXPECT_EQ(toMSB(2147483647), static_cast<unsigned char>((2147483647LL + 8192) / 128));
}

} // namespace
} // namespace Tr
