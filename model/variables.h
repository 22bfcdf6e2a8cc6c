#pragma once

// Variables: ten local variables per event (indexes 0 to 9, "oo" to "xx") and 360 global
// variables of the engine (indexes 10 to 369, "ga" to "z9"); any other index is invalid.
// A global name is a first letter g h i j k l m n y z (f = 0..9) and a second character a..z
// (s = 0..25) or 0..9 (s = 26..35), index 10 + 36 f + s: ga 10, gz 35, g0 36, ha 46, y0 324,
// z9 369. Names are read without regard to ASCII case and written in lower case.
//
// Global variables are read and written by every matching thread, the dispatcher and the
// plug-in host, each access on its own (relaxed atomics); no sequence of accesses is atomic.
// Local variables belong to the thread handling their event.

#include "foundation/text/bstring.h"

namespace Tr {

class TStringList;

constexpr int LocalVarCount = 10;
constexpr int GlobalVarCount = 360;
constexpr int VarCount = LocalVarCount + GlobalVarCount;

/** The index named by the two characters at 1-based positions pos and pos+1 (ASCII case
    folded); -1 when there are not two characters there (pos below 1 included) or they name no
    variable. Characters after them are not looked at. */
int getVariableIndexStr(const BString& text, int pos);

/** getVariableIndexStr at position 1. */
int getVariableIndex(const BString& text);

/** The index named by two characters as they are (no case folding); -1 for none. */
int getVariableIndexImpl(char first, char second);

/** The lower-case name of a valid index; the empty string for an invalid one. */
BString getVariableFromIndex(int index);

/** Whether the first two characters name a local (global) variable. */
bool isLocalVariable(const BString& text);
bool isGlobalVariable(const BString& text);

inline bool isLocalVariableIndex(int index) { return index >= 0 && index < LocalVarCount; }
inline bool isGlobalVariableIndex(int index) { return index >= LocalVarCount && index < VarCount; }
inline bool isValidVariableIndex(int index) { return index >= 0 && index < VarCount; }

/** The variable's value: indexes 0..9 from the locals, 10..369 from the globals at index - 10.
    An invalid index reads 0. */
int GetVariable(int index, const int (&locals)[10], const int (&globals)[360]);

/** Writes the variable with the same addressing; an invalid index writes nothing. */
void SetVariable(int index, int value, int (&locals)[10], int (&globals)[360]);

/** As above; a null array is absent: reading gives 0, writing does nothing. */
int GetVariable(int index, const int (*locals)[10], const int (*globals)[360]);
void SetVariable(int index, int value, int (*locals)[10], int (*globals)[360]);

/** The format text with every variable section "%[format ]name%" replaced by the value.
    "%%" writes one '%'. Formats: none or "d" decimal, "c" the byte 1..255 (else "?"), or a
    text ending in 'x', 'X' or 'd' with an optional width ("03d", "4x"; a leading 0 pads with
    zeros; widths above MaxFormatWidth are rejected). A name that is no variable is read as a
    number, else gives 0. Each problem is appended as a line to errors when errors is not null;
    the rest of the text is still substituted. */
BString FormatVariables(const BString& format, const int (&locals)[10],
                        const int (&globals)[360], TStringList* errors);

/** The largest width a variable section may ask for; larger is reported, not widened. */
constexpr int MaxFormatWidth = 1024;

} // namespace Tr
