#pragma once

#include <cstdint>

namespace Tr {

/** A backend's type code: four ASCII characters in 32 bits, the first in the lowest byte, so
    that the code's bytes in memory read as the text ("MIDI" is 0x4944494D). */
constexpr uint32_t MakeMidiTypeCode(char c0, char c1, char c2, char c3)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(c0)) |
           static_cast<uint32_t>(static_cast<unsigned char>(c1)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(c2)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(c3)) << 24;
}

/** The same from a four-character literal: MakeMidiTypeCode("ZMID"). */
constexpr uint32_t MakeMidiTypeCode(const char (&text)[5])
{
    return MakeMidiTypeCode(text[0], text[1], text[2], text[3]);
}

constexpr uint32_t MidiTypeSystem = MakeMidiTypeCode("MIDI");  ///< the system MIDI backend
constexpr uint32_t MidiTypeVirtual = MakeMidiTypeCode("ZMID"); ///< the program's own ports
constexpr uint32_t MidiTypeUnit = MakeMidiTypeCode("JVQ1");    ///< the controller units
constexpr uint32_t MidiTypeIntM = MakeMidiTypeCode("IntM");    ///< only in stored settings

/** The length in bytes of a message with that status byte, or 0 for a message of variable
    length (system exclusive, F4, F5, and a byte without the status bit). Bits above the low
    eight are ignored. Any thread; allocates nothing. */
int ShortMidiMessageLength(int status);

/** 14-bit values as two 7-bit bytes, signed around 8192 (pitch bend) or unsigned. Division
    and remainder truncate toward zero; byte results keep their low 8 bits. */
int toInt(unsigned char lsb, unsigned char msb);  ///< lsb + msb * 128 - 8192
unsigned char toLSB(int value);                   ///< (value + 8192) mod 128
unsigned char toMSB(int value);                   ///< (value + 8192) / 128
int UtoInt(unsigned char lsb, unsigned char msb); ///< msb * 128 + lsb
unsigned char UtoLSB(int value);                  ///< value mod 128
unsigned char UtoMSB(int value);                  ///< value / 128

} // namespace Tr
