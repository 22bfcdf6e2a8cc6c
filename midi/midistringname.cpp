#include "midi/midistringname.h"

#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"

namespace Tr {

const BString SFFFMidiNoteOff = UString::ResourceString("Note Off ch.%s: %s, vel %s");
const BString SFFFMidiNoteOn = UString::ResourceString("Note On ch.%s: %s, vel %s");
const BString SFFFMidiPolyphonicAftertouch = UString::ResourceString("Aftertouch ch.%s: %s, %s");
const BString SFFFMidiControlChange = UString::ResourceString("CC ch.%s: %s, %s");
const BString SFFMidiProgramChange = UString::ResourceString("Program Change ch.%s: %s");
const BString SFFMidiChannelPressure = UString::ResourceString("Channel Pressure ch.%s: %s");
const BString SFFMidiPitchWheel = UString::ResourceString("PitchWheel ch.%s: %s");
const BString SFFMidiMTCQuarterFrame = UString::ResourceString("MTC Quarter Frame: %s,%s");
const BString SFMidiSongPositionPointer = UString::ResourceString("Song Position Pointer: %s");
const BString SFMidiSongSelect = UString::ResourceString("Song Select: %s");
const BString SMidiTuneRequest = UString::ResourceString("Tune Request");
const BString SMidiTimingClock = UString::ResourceString("Timing Clock");
const BString SMidiMTCStart = UString::ResourceString("Song Start");
const BString SMidiMTCContinue = UString::ResourceString("Song Continue");
const BString SMidiMTCStop = UString::ResourceString("Song Stop");
const BString SMidiActiveSensing = UString::ResourceString("Active Sensing");
const BString SMidiSystemReset = UString::ResourceString("System Reset");
const BString SFFNRPN = UString::ResourceString("NRPN: MSB=%s LSB=%s");
const BString SFFRPN = UString::ResourceString("RPN: MSB=%s LSB=%s");
const BString SFNote = UString::ResourceString("Note %s");
const BString SFController = UString::ResourceString("Controller %s");
const BString SMidiNoteNumbers = UString::ResourceString("C|C#|D|D#|E|F|F#|G|G#|A|A#|B");

const char* const DefaultControllerNames[128] = {
    "Bank Select MSB", "Modulation", "Breath Control", "", "Foot Controller", // 0
    "Portamento Time", "Data MSB", "Channel Volume", "Balance", "",            // 5
    "Pan", "Expression", "", "", "",                                           // 10
    "", "", "", "", "",                                                        // 15
    "", "", "", "", "",                                                        // 20
    "", "", "", "", "",                                                        // 25
    "", "", "Bank Select LSB", "Modulation LSB", "Breath Control LSB",         // 30
    "", "Foot Controller LSB", "Portamento Time LSB", "Data LSB",              // 35
    "Channel Volume LSB",                                                      // 39
    "Balance LSB", "", "Pan LSB", "Expression LSB", "Effect 1 LSB",            // 40
    "Effect 2 LSB", "", "", "General 1 LSB", "General 2 LSB",                  // 45
    "General 3 LSB", "General 4 LSB", "", "", "",                              // 50
    "", "", "", "", "",                                                        // 55
    "", "", "", "", "Sustain",                                                 // 60
    "Portamento", "Soft", "Sostenuto", "Legato", "Hold 2",                     // 65
    "Sound Variation", "Timbre", "Release Time", "Attack Time", "Brightness",  // 70
    "", "", "", "", "",                                                        // 75
    "", "", "", "", "Portamento Control",                                      // 80
    "", "", "", "", "",                                                        // 85
    "", "Reverb", "Tremolo", "Chorus", "",                                     // 90
    "Phaser", "Data Entry +1", "Data Entry -1", "NRPN LSB", "NRPN MSB",        // 95
    "RPN LSB", "RPN MSB", "", "", "",                                          // 100
    "", "", "", "", "",                                                        // 105
    "", "", "", "", "",                                                        // 110
    "", "", "", "", "",                                                        // 115
    "All Sound off", "Reset Controllers", "Local Control Switch", "All Notes Off",
    "Omni Mode Off", "Omni Mode On", "Poly Mode Switch", "Poly Mode On",       // 120
};

namespace {

// Two characters at the 0-based offset as a hexadecimal byte, or -1.
int hexByte(const BString& text, int offset)
{
    const int hi = HexToInt(text[offset]);
    const int lo = HexToInt(text[offset + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

BString dataText(const BString& text, int offset, int value)
{
    return value >= 0 ? BString::fromInt(value) : text.substr(offset, 2);
}

} // namespace

BString GetMidiNoteName(int note)
{
    if (note < 0 || note > 127)
        return BString();
    // A translated list with fewer than twelve names leaves the missing letters empty.
    int pos = 0;
    BString letter;
    for (int i = 0; i <= note % 12; ++i) {
        if (pos >= SMidiNoteNumbers.length()) {
            letter = BString();
            break;
        }
        letter = SMidiNoteNumbers.extractTokenizedString(pos, '|');
    }
    return letter + BString::fromInt(note / 12 - 1);
}

BString GetMidiControllerName(int controller, int numberWhenUnnamed)
{
    if (controller < 0 || controller > 127)
        return BString();
    const char* name = DefaultControllerNames[controller];
    if (name[0] != 0)
        return BString(name);
    return numberWhenUnnamed ? UString::FormatS1(SFController, BString::fromInt(controller))
                             : BString();
}

namespace GetMidiStringNameImplNS {

_context1_t::_context1_t(const BString& aText, int& aPosition, int& aConsumed)
    : text(aText), position(aPosition), consumed(aConsumed),
      remaining(aText.length() - aPosition + 1)
{
}

void readVars(_context1_t& c)
{
    c.status = c.data1 = c.data2 = -1;
    c.channelText = c.data1Text = c.data2Text = BString();
    const int offset = c.position - 1 + c.consumed; // 0-based
    if (c.remaining >= c.consumed + 2) {
        c.status = hexByte(c.text, offset);
        if (c.status >= 0)
            c.channelText = BString::fromInt((c.status & 15) + 1);
    }
    if (c.remaining >= c.consumed + 4) {
        c.data1 = hexByte(c.text, offset + 2);
        c.data1Text = dataText(c.text, offset + 2, c.data1);
    }
    if (c.remaining >= c.consumed + 6) {
        c.data2 = hexByte(c.text, offset + 4);
        c.data2Text = dataText(c.text, offset + 4, c.data2);
    }
}

int cl(int n, _context1_t& c)
{
    if (c.remaining < n)
        return 0;
    c.consumed = n;
    return 1;
}

BString GetNoteName(const _context1_t& c)
{
    if (c.data1 >= 0)
        return GetMidiNoteName(c.data1) + " (#" + BString::fromInt(c.data1) + ")";
    return UString::FormatS1(SFNote, c.data1Text);
}

BString GetController(const _context1_t& c)
{
    if (c.data1 < 0)
        return UString::FormatS1(SFController, c.data1Text);
    if (c.data1 <= 127 && DefaultControllerNames[c.data1][0] != 0)
        return BString(DefaultControllerNames[c.data1]) + " (#" + BString::fromInt(c.data1) + ")";
    return BString(" #") + BString::fromInt(c.data1);
}

BString GetPitch(const _context1_t& c)
{
    if (c.data1 < 0 || c.data2 < 0)
        return c.data1Text + "," + c.data2Text;
    const int v = (c.data1 | (c.data2 << 7)) - 8192;
    if (v > 0)
        return BString("+") + FtoStr(v / 8191.0 * 100.0, 3, 1) + "%";
    return FtoStr(v / 8192.0 * 100.0, 3, 1) + "%";
}

BString GetSongPos(const _context1_t& c)
{
    if (c.data1 < 0 || c.data2 < 0)
        return c.data1Text + "," + c.data2Text;
    return BString::fromInt(c.data1 | (c.data2 << 7));
}

bool select(_context2_t& c2)
{
    BString* slot = nullptr;
    switch (c2.c.data1) {
    case 99: slot = &c2.slot99; break;
    case 98: slot = &c2.slot98; break;
    case 101: slot = &c2.slot101; break;
    case 100: slot = &c2.slot100; break;
    case 6: slot = &c2.slot6; break;
    case 38: slot = &c2.slot38; break;
    default: return false;
    }
    if (slot->isEmpty())
        *slot = c2.c.data2Text;
    return true;
}

namespace {

// The message just read continues the sequence: same status, complete, and it has a slot.
bool continues(_context2_t& c2)
{
    return c2.c.status == c2.status && !c2.c.data2Text.isEmpty() && select(c2);
}

} // namespace

BString GetControllerMessage(_context1_t& c)
{
    const int d1 = c.data1;
    if ((d1 == 98 || d1 == 99 || d1 == 100 || d1 == 101) && c.remaining >= 12) {
        _context2_t c2(c);
        c2.status = c.status;
        select(c2);
        c.consumed = 6;
        readVars(c);
        if (continues(c2) && ((!c2.slot99.isEmpty() && !c2.slot98.isEmpty()) ||
                              (!c2.slot101.isEmpty() && !c2.slot100.isEmpty()))) {
            c.consumed = 12;
            c2.found = 1;
            readVars(c);
            if (continues(c2)) {
                c.consumed = 18;
                readVars(c);
                if (continues(c2))
                    c.consumed = 24;
            }
        }
        if (c2.found) {
            BString text = !c2.slot99.isEmpty()
                               ? UString::FormatS2(SFFNRPN, c2.slot99, c2.slot98)
                               : UString::FormatS2(SFFRPN, c2.slot101, c2.slot100);
            if (!c2.slot38.isEmpty() || !c2.slot6.isEmpty())
                text += ", data:";
            if (!c2.slot38.isEmpty())
                text += BString(" LSB: ") + c2.slot38;
            if (!c2.slot6.isEmpty())
                text += BString(" MSB: ") + c2.slot6;
            return text;
        }
        c.consumed = 0;
        readVars(c);
        c.consumed = 6;
    }
    return UString::FormatS3(SFFFMidiControlChange, c.channelText, GetController(c), c.data2Text);
}

} // namespace GetMidiStringNameImplNS

using namespace GetMidiStringNameImplNS;

BString GetMidiStringNameImpl(const BString& text, int position, int& consumed)
{
    consumed = 0;
    if (position < 1)
        return BString();
    _context1_t c(text, position, consumed);
    readVars(c);
    const int s = c.status;
    if (s < 0)
        return BString();
    if (s >= 0x80 && s <= 0xEF) {
        switch (s & 0xF0) {
        case 0x80:
            return cl(6, c) ? UString::FormatS3(SFFFMidiNoteOff, c.channelText, GetNoteName(c),
                                                c.data2Text)
                            : BString();
        case 0x90:
            return cl(6, c) ? UString::FormatS3(SFFFMidiNoteOn, c.channelText, GetNoteName(c),
                                                c.data2Text)
                            : BString();
        case 0xA0:
            return cl(6, c) ? UString::FormatS3(SFFFMidiPolyphonicAftertouch, c.channelText,
                                                GetNoteName(c), c.data2Text)
                            : BString();
        case 0xB0:
            return cl(6, c) ? GetControllerMessage(c) : BString();
        case 0xC0:
            return cl(4, c) ? UString::FormatS2(SFFMidiProgramChange, c.channelText, c.data1Text)
                            : BString();
        case 0xD0:
            return cl(4, c) ? UString::FormatS2(SFFMidiChannelPressure, c.channelText,
                                                c.data1Text)
                            : BString();
        default: // 0xE0
            return cl(6, c) ? UString::FormatS2(SFFMidiPitchWheel, c.channelText, GetPitch(c))
                            : BString();
        }
    }
    switch (s) {
    case 0xF1: {
        // A quarter frame has one data byte, as its message length says: its high nibble
        // is the piece of the time code, its low nibble the value.
        if (!cl(4, c))
            return BString();
        const BString piece = c.data1 >= 0 ? BString::fromInt(c.data1 >> 4) : c.data1Text;
        const BString value = c.data1 >= 0 ? BString::fromInt(c.data1 & 15) : BString();
        return UString::FormatS2(SFFMidiMTCQuarterFrame, piece, value);
    }
    case 0xF2:
        return cl(6, c) ? UString::FormatS1(SFMidiSongPositionPointer, GetSongPos(c)) : BString();
    case 0xF3:
        return cl(4, c) ? UString::FormatS1(SFMidiSongSelect, c.data1Text) : BString();
    case 0xF6:
        return cl(2, c) ? SMidiTuneRequest : BString();
    case 0xF8:
        return cl(2, c) ? SMidiTimingClock : BString();
    case 0xFA:
        return cl(2, c) ? SMidiMTCStart : BString();
    case 0xFB:
        return cl(2, c) ? SMidiMTCContinue : BString();
    case 0xFC:
        return cl(2, c) ? SMidiMTCStop : BString();
    case 0xFE:
        return cl(2, c) ? SMidiActiveSensing : BString();
    case 0xFF:
        return cl(2, c) ? SMidiSystemReset : BString();
    default: // system exclusive, undefined status bytes and data bytes (no running status)
        return BString();
    }
}

BString GetMidiStringName(const BString& text, int returnInputWhenEmpty)
{
    const BString copy = text.replaceAll(" ", BString());
    const int length = copy.length();
    BString result;
    int position = 1;
    do {
        int consumed = 0;
        const BString description = GetMidiStringNameImpl(copy, position, consumed);
        if (description.isEmpty() || consumed == 0) {
            if (!result.isEmpty())
                result += " - ";
            // The rest as it stands, in byte pairs each followed by a space.
            for (int i = position - 1; i < length; ++i) {
                result += copy[i];
                if (i % 2 == 1)
                    result += ' ';
            }
            break;
        }
        if (!result.isEmpty())
            result += " - ";
        result += description;
        position += consumed;
    } while (position < length);
    if (result.isEmpty() && returnInputWhenEmpty)
        return text;
    return result;
}

} // namespace Tr
