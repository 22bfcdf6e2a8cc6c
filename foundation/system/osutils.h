#pragma once

// Free functions that wrap what the system asks of the operating system: the user's
// folders, the operating-system version, the number parser of rules and action texts,
// and opening a file with the desktop's document opener.
//
// Threads: every function may be called from any thread. The version cache is filled by
// whichever thread asks first; every writer stores the same value. `ExecuteFile` blocks
// its thread until the opener has exited or its wait limit has passed.

#include "foundation/text/bstring.h"

namespace Tr {

// Folders ------------------------------------------------------------------------------

// The environment variable HOME; when it is unset or empty, the home folder of the
// current user's entry in the user database; when that is missing too, "~".
BString getHomeDirectory();

// Home folder + "/.Zorvan": the hidden folder that holds the settings file.
BString getZorvanSettingsBaseDir();

// Home folder + "/Documents".
BString getMyDocumentsDirectory();

// The empty text in this edition.
BString getEditionName();

// Operating-system version ----------------------------------------------------------------
// The version is read once into a cache; while it cannot be read every query gives 0 (or
// the stated text) and asks again at its next call.

// 1 when the version is known (read now or earlier), else 0.
int needPlatform();
// Major version: 10 for 10.6.8 (a packed byte above 15 is read as two decimal digits).
int getOSVersionMajor();
// Minor version: 6 for 10.6.8.
int getOSVersionMinor();
// Patch version: 8 for 10.6.8.
int getOSVersionMinorMinor();
// "10.6.8"; "(unknown OSX version)" when the version cannot be read.
BString getOSVersionString();
// 1 when the system is at least 10.4, 10.5, 10.6, 10.7 respectively; 0 when unknown.
int isTiger();
int isLeopard();
int isSnowleopard();
int isLion();

// Number parsing ----------------------------------------------------------------------------

// Parses one integer at the 1-based byte position pos (below 1 counts as 1): an optional
// sign, then decimal digits, or "$" or "0x" and hexadecimal digits (one sign may also
// follow the hexadecimal prefix when none stood before it). Returns the number of bytes
// used and stores the number in value; 0 when no number stands there, value unchanged.
// "0x" without digits and without a sign gives 0 with the result 1 (the "0" alone).
// Decimal numbers wrap in 32 bits; hexadecimal numbers keep their last eight digits.
int parseNumber(const BString& text, int pos, int& value);

// The number at position 1; 1 when it used the whole text, else 0.
int parseNumber(const BString& text, int& value);

// Decimal digits (0-9) read from the 0-based position start up to the first other byte:
// their value (32-bit wrapping), with count set to the number of digits; 0 and count 0
// when no digit stands there (also for a negative start or one beyond the text).
int parseInt(const BString& text, int start, int& count);

// The same for hexadecimal digits (0-9, A-F, a-f); the last eight digits count.
int parseHex(const BString& text, int start, int& count);

// The text's leading decimal number as the C library reads it, independent of the
// process's locale; 0 when there is none.
double parseDouble(const BString& text);

// Opening a file ---------------------------------------------------------------------------

// Opens the file with the desktop's document opener and waits for the opener to exit, at
// most for the opener's wait limit (platform/system/documentopener.h).
// The file becomes a "file:///" URL (an absolute path keeps one root slash) in which every byte outside A-Z a-z 0-9 - . _ ~ /
// is percent-encoded; the opener is started directly (no shell) with that URL as its
// only argument. params and folder are accepted and ignored. Returns 1 when the opener
// exited with status 0 or still runs at the wait limit, 0 when it could not be started or
// failed.
int ExecuteFile(const char* file, const char* params, const char* folder);

}  // namespace Tr
