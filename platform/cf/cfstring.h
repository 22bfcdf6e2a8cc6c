#pragma once

#include <cstdint>

// Reference-counted immutable strings, standing in for the platform's string objects that the
// MIDI, controller and text code hand across the platform boundary.
//
// A string is made by StringCreateWithCString (count 1, the caller owns it), shared with
// Retain and given back with Release; the last Release frees it. Strings never change, so
// any thread may read, retain and release them at the same time. Text is UTF-8 both ways.

namespace Tr {
namespace cf {

struct StringObject;
// A string handle; null stands for "no string".
using StringRef = StringObject const*;

enum class Encoding {
    UTF8,
};

// A new string from zero-terminated text, or null when the text is null or is not valid in
// the encoding (UTF-8: well-formed sequences only, no surrogates, nothing above 0x10FFFF).
StringRef StringCreateWithCString(char const* text, Encoding encoding);

// Copies the text and a terminator into buffer; false (and buffer[0] = 0 when size >= 1) when
// the string is null or the text and its terminator do not fit into size bytes.
bool StringGetCString(StringRef str, char* buffer, int size, Encoding encoding);

// The text's length in UTF-16 units (a character above U+FFFF counts 2); 0 for null.
int StringGetLength(StringRef str);

// Adds a holder and returns str; null does nothing.
StringRef Retain(StringRef str);
// Drops a holder; the last one frees the string. Null does nothing.
void Release(StringRef str);

}  // namespace cf
}  // namespace Tr
