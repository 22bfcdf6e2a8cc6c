#pragma once

#include <cstdint>
#include <string>

#include "foundation/text/bstring.h"

namespace Tr {

// The names of the program's virtual ports and the rules for their port IDs.
//
// A virtual port X has the in name "From " + X (its source, from which other applications
// receive the program's MIDI), the out name "To " + X (its destination), the MIDI IN device
// "X Virtual In" and the MIDI OUT device "X Virtual Out". The four texts are localised once
// and may be changed at any time; names already given to ports stay.
//
// A port ID is a base port ID followed by four or more decimal digits; it holds no character
// of code 32 or less and none of ' \ / : * ? < > ".
//
// Threads: any; the texts are guarded by a lock of their own.

BString GetZMIDI_InputPortNamePrefix();
void SetZMIDI_InputPortNamePrefix(const BString& text);
BString GetZMIDI_OutputPortNamePrefix();
void SetZMIDI_OutputPortNamePrefix(const BString& text);
BString GetZMIDI_VirtualInputPortNameSuffix();
void SetZMIDI_VirtualInputPortNameSuffix(const BString& text);
BString GetZMIDI_VirtualOutputPortNameSuffix();
void SetZMIDI_VirtualOutputPortNameSuffix(const BString& text);

/** Removes, in place, every character a port ID may not hold. */
void MakeValidPortID(BString& text);
void MakeValidPortID(std::wstring& text);

/** The text without the prefix when the prefix is not empty and the text starts with it
    (case-sensitive); else the text. */
BString RemoveVirtualPrefix(const BString& text, const BString& prefix);
/** Removes the input prefix; when nothing was removed and that prefix is not "From ", tries
    "From " as well. */
BString RemoveVirtualInputPrefix(const BString& text);
/** The same with the output prefix and "To ". */
BString RemoveVirtualOutputPrefix(const BString& text);

/** True for an empty start. Otherwise the port name without the output prefix, then without
    the input prefix, is compared: a start ending in a decimal digit must equal it exactly
    (case-sensitive), any other start must begin it (ignoring case). "Port" accepts "From
    Port 2" and "To port"; "Port 1" accepts "Port 1" but neither "Port 10" nor "port 1". */
bool portNameStartsWith(const BString& portName, const BString& start);

/** True for an empty base; otherwise true when the port ID is exactly the base followed by
    decimal digits only (none at all included). */
bool isSameBasePortID(const BString& base, const BString& portID);

/** The text of a library status code (0 to 16 and 18) or of a MIDI services status (-10830 to
    -10843); "ZMIDI error code <code>" for any other. */
BString ZMIDI_GetErrorString(int32_t code);

} // namespace Tr
