#pragma once

#include "foundation/text/bstring.h"

namespace Tr {

// Readable descriptions of MIDI message patterns: "90 3C 7F" reads "Note On ch.1: C4 (#60),
// vel 127". A pattern is hexadecimal byte pairs, possibly several messages, possibly with
// variable names in place of data bytes ("90 pp qq"), which are shown as they stand.
//
// Pure functions of their input and of read-only tables: any thread, at the same time.

/** The descriptions of all messages in the text (spaces ignored), joined by " - "; a rest
    that describes no message is shown as byte pairs, each followed by a space ("90 3C ").
    When nothing comes out and returnInputWhenEmpty is non-zero, the input itself. */
BString GetMidiStringName(const BString& text, int returnInputWhenEmpty);

/** The description of the one message at the 1-based position of a text without spaces;
    consumed becomes the number of characters it covers. Empty, with consumed 0, when no
    message can be described there. */
BString GetMidiStringNameImpl(const BString& text, int position, int& consumed);

/** "C4" for 60, "C-1" for 0, "G9" for 127; empty outside 0 to 127. */
BString GetMidiNoteName(int note);

/** The table name of controller 0 to 127; an unnamed one gives "Controller <n>" when
    numberWhenUnnamed is non-zero, else the empty text; empty outside 0 to 127. */
BString GetMidiControllerName(int controller, int numberWhenUnnamed);

/** The names of the 128 controllers, empty where there is none (not localised). */
extern const char* const DefaultControllerNames[128];

// Message templates (localised).
extern const BString SFFFMidiNoteOff;
extern const BString SFFFMidiNoteOn;
extern const BString SFFFMidiPolyphonicAftertouch;
extern const BString SFFFMidiControlChange;
extern const BString SFFMidiProgramChange;
extern const BString SFFMidiChannelPressure;
extern const BString SFFMidiPitchWheel;
extern const BString SFFMidiMTCQuarterFrame;
extern const BString SFMidiSongPositionPointer;
extern const BString SFMidiSongSelect;
extern const BString SMidiTuneRequest;
extern const BString SMidiTimingClock;
extern const BString SMidiMTCStart;
extern const BString SMidiMTCContinue;
extern const BString SMidiMTCStop;
extern const BString SMidiActiveSensing;
extern const BString SMidiSystemReset;
extern const BString SFFNRPN;
extern const BString SFFRPN;
extern const BString SFNote;
extern const BString SFController;
extern const BString SMidiNoteNumbers; // "C|C#|D|D#|E|F|F#|G|G#|A|A#|B"

namespace GetMidiStringNameImplNS {

/** The state of describing one message. */
struct _context1_t {
    _context1_t(const BString& aText, int& aPosition, int& aConsumed);

    const BString& text; ///< the pattern without spaces
    int& position;       ///< 1-based start of the message
    int& consumed;       ///< characters described so far
    int remaining;       ///< characters from the position to the end
    int status = -1;     ///< the status byte, or -1
    int data1 = -1;      ///< the first data byte, or -1
    int data2 = -1;      ///< the second data byte, or -1
    BString channelText; ///< channel 1 to 16
    BString data1Text;   ///< data 1 in decimal, or its two characters as they stand
    BString data2Text;
};

/** The state of recognising an NRPN or RPN sequence of control changes. */
struct _context2_t {
    explicit _context2_t(_context1_t& c1) : c(c1) {}

    _context1_t& c;
    BString slot99, slot98, slot101, slot100, slot6, slot38;
    int found = 0;
    int status = -1; ///< the status byte of the first message
};

/** Reads status and data bytes at the position plus consumed. */
void readVars(_context1_t& c);
BString GetNoteName(const _context1_t& c);
BString GetController(const _context1_t& c);
BString GetPitch(const _context1_t& c);
BString GetSongPos(const _context1_t& c);
/** A control change, or an NRPN/RPN sequence of two to four of them. */
BString GetControllerMessage(_context1_t& c);
/** Files the current control change into its slot (when that is empty); whether the
    controller has a slot. */
bool select(_context2_t& c2);
/** 0 when fewer than n characters remain; else consumed becomes n and the result is 1. */
int cl(int n, _context1_t& c);

} // namespace GetMidiStringNameImplNS

} // namespace Tr
