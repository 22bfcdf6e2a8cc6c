#include "midi/midibytes.h"

namespace Tr {

int ShortMidiMessageLength(int status)
{
    const int s = status & 0xFF;
    if (s < 0x80)
        return 0;
    if (s < 0xC0)
        return 3; // note off, note on, poly pressure, control change
    if (s < 0xE0)
        return 2; // program change, channel pressure
    if (s < 0xF0)
        return 3; // pitch bend
    switch (s) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 2;
    case 0xF2: // song position
        return 3;
    case 0xF0: // system exclusive runs to its F7
    case 0xF4:
    case 0xF5:
        return 0;
    default: // F6 to FF: one-byte system messages (F7 alone included)
        return 1;
    }
}

int toInt(unsigned char lsb, unsigned char msb)
{
    return lsb + msb * 128 - 8192;
}

// Through 64 bits, so that values near the int limits do not overflow before the cut.
unsigned char toLSB(int value)
{
    return static_cast<unsigned char>((static_cast<int64_t>(value) + 8192) % 128);
}

unsigned char toMSB(int value)
{
    return static_cast<unsigned char>((static_cast<int64_t>(value) + 8192) / 128);
}

int UtoInt(unsigned char lsb, unsigned char msb)
{
    return msb * 128 + lsb;
}

unsigned char UtoLSB(int value)
{
    return static_cast<unsigned char>(value % 128);
}

unsigned char UtoMSB(int value)
{
    return static_cast<unsigned char>(value / 128);
}

} // namespace Tr
