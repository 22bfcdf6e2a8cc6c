#pragma once

#include <cstdarg>
#include <string>

#include "foundation/text/bstring.h"
#include "platform/cf/cfstring.h"

// The free text functions of the library: byte classes, numbers to text and back, prefix and
// suffix tests, replacing, tokens, quotes, escapes, file-name parts, printf-style formatting
// and the conversions to and from platform and wide strings.
//
// Several wrap a BString member; the others keep rules of their own that differ from the
// members' in places (an empty prefix starts every text here, the tokenizer leaves the
// position on the separator, ...): each function's comment gives its rule.
//
// No state: every function may be called from any thread. Nothing throws; parsers report
// failure through their result. Case folding and byte classes act on ASCII only, and no
// function depends on the C locale.

namespace Tr {

// Upper-case hexadecimal digits of the IntToHex family and of BString::toHex/toHexDump.
constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr char const* BString_HexDigits = HexDigits;

// --- The comparison core and the formatting steps of BString ------------------------------

// Three-way comparison of two zero-terminated byte texts (null counts as empty): -1, 0 or 1.
// Exact (ignoreCase 0): unsigned byte order over at most n bytes (n < 0 or 0x7FFFFFFF: whole
// texts; n = 0: equal). Folded: the upper-cased bytes compared as signed 8-bit values, so
// bytes above 127 sort before every ASCII byte; at most n bytes (n = 0: equal).
int BString_compare(unsigned char const* left, unsigned char const* right, int ignoreCase, int n);
// printf-style into a 1024-byte buffer, doubled while the text does not fit, up to 32768
// bytes; a longer text or a format error gives the empty text. args is copied before every
// attempt, so the caller's list stays unused.
BString BString_format(char const* fmt, va_list args) __attribute__((format(printf, 1, 0)));
// One attempt with a buffer of size bytes: ok becomes 1 and the text is returned when it
// fits, else ok becomes 0 and the result is empty. args is copied, not used up.
BString BString_format_impl(char const* fmt, va_list args, int size, int& ok)
    __attribute__((format(printf, 1, 0)));

// --- Byte classes and digits (ASCII only) --------------------------------------------------
bool IsWhiteSpace(char c);  // bytes 1 to 32
bool IsNumberChar(char c);
bool IsHexNumberChar(char c);
bool IsLetterOrNumberChar(char c);
bool IsLetterOrNumberChar(wchar_t c);
// 0 to 9 for '0' to '9', else -1.
int StrToInt(char c);
// 0 to 15 for '0' to '9', 'A' to 'F' and 'a' to 'f', else -1.
int HexToInt(char c);
char UpCase(char c);
char LoCase(char c);

// --- Numbers and text ------------------------------------------------------------------------

// Leading white space (space, \t, \n, \v, \f, \r), an optional sign, digits up to the first
// other byte; 0 when there are none. The value wraps in 32 bits.
int StrToInt(BString const& text);
// True and the value when the whole text is decimal digits with an optional leading '-'
// (read from the last byte to the first, wrapping in 32 bits); "" and "-" give 0. No white
// space, no '+'. out is 0 first; after a failure it holds a partial value to be ignored.
bool StrToInt(BString const& text, int& out);
int StrToIntDef(BString const& text, int def);
// The value of a text of hexadecimal digits only (the last 8 count); -1 when another byte
// occurs (indistinguishable from 0xFFFFFFFF); 0 for the empty text.
int HexToInt(BString const& text);
int HexToIntD(BString const& text, int def);
// The count digits at the 1-based position; 0 for count <= 0; -1 when one is not a
// hexadecimal digit, the range passes the end or the position is below 1.
int HexToIntPos(BString const& text, int pos, int count);
// The same; true and the value, or false with 0 stored.
bool HexToIntPos(BString const& text, int pos, int count, int& out);
// Upper-case hexadecimal of the value as unsigned 32 bits: all significant digits, at least
// minDigits (at least 1), at most 8.
BString IntToHex(int value, int minDigits);
BString IntToHex(int value);
// At least minDigits (0 or less: 1) and at most maxDigits (outside 1 to 8: 8) digits, the
// lowest ones kept: (0x12345, 1, 4) gives "2345", (-1, 1, 2) gives "FF".
BString IntToHexLen(int value, int minDigits, int maxDigits);
// Writes the lowest digits of value into the count bytes at the 1-based position (0 counts
// as 1), the least significant last; the field is cut at the end of the text, and a field at
// or past the end (or a negative position) writes nothing. Copy on write: other strings
// sharing the text keep theirs.
void IntToHexLenPos(BString& text, int value, int count, int pos);
// The value as "%3.1lf" (the two integers change nothing); always a '.' as the decimal point.
BString FtoStr(double value, int width, int precision);
// The bytes as upper-case hexadecimal pairs separated by one space ("90 3C 7F").
BString formatMidiMessage(unsigned char const* bytes, int count);

// --- Texts ---------------------------------------------------------------------------------
BString Trim(BString const& text);
BString UpperCase(BString const& text);
BString LowerCase(BString const& text);
// Three-way, ASCII case folded (BString::compareWith with ignoreCase 1).
int CompareText(BString const& a, BString const& b);
// Three-way, exact unsigned byte order.
int CompareString(BString const& a, BString const& b);
bool SameString(BString const& a, BString const& b);
// False when prefix is longer than text; an empty prefix gives true (unlike the member).
bool StrStartsWith(BString const& text, BString const& prefix, int ignoreCase);
// part stands at the 1-based position (0 counts as 1); false when it does not fit before the
// end or the position is negative.
bool StrStartsWithPos(BString const& text, BString const& part, int pos, int ignoreCase);
// False when suffix is longer; an empty suffix gives true.
bool StrEndsWith(BString const& text, BString const& suffix, int ignoreCase);
// The last byte equals c; false for the empty text.
bool StrEndsWith(BString const& text, char c, int ignoreCase);
// False when prefix is longer. Folded: both texts in UTF-8 compared as bytes with ASCII case
// folded; exact: code point by code point.
bool StrStartsWith(std::wstring const& text, std::wstring const& prefix, int ignoreCase);
// The first occurrence of search replaced; text unchanged when search is empty or absent.
BString StrReplaceOnce(BString const& text, BString const& search, BString const& replacement,
                       int ignoreCase);
// Replaces the first occurrence, then searches again from the start of the new text, until
// none is left: "aaaa" with "aa" -> "a" gives "a" (BString::replaceAll gives "aa"). Text
// unchanged when search is empty or the replacement itself contains search.
BString StrReplaceAll(BString const& text, BString const& search, BString const& replacement,
                      int ignoreCase);
// The bytes from pos up to sep or the end; pos is left on the separator (unlike the member),
// so a second call from there gives the empty text. A negative pos gives the empty text.
BString ExtractTokenizedString(BString const& text, int& pos, char sep);
// Trimmed, and without the outer double quotes when at least 2 bytes remain and both the
// first and the last one are '"'.
BString RemoveQuotes(BString const& text);
// BString::escape(0): control bytes 8, 9, 10, 13 and backslashes escaped, quotes left alone.
BString EscapeString(BString const& text);
BString UnEscapeString(BString const& text);
// target becomes empty; then, for non-null bytes, at most count bytes (stopping at a zero
// byte) when count > 1, or the whole text when count < 0; a count of 0 or 1 leaves it empty.
void SetString(BString& target, char const* bytes, int count);

// --- File names ('/' separates folders; a '.' after the last '/' starts the extension) -----
// After the last '/'; the whole text when there is none.
BString ExtractFileName(BString const& text);
// The extension with its '.'; empty when there is none.
BString ExtractFileExtension(BString const& text);
// The text before the extension's '.'; the whole text when there is none.
BString RemoveFileExtension(BString const& text);
// Without its extension, then ext (which brings its own '.').
BString ChangeFileExt(BString const& text, BString const& ext);
// Before the last '/' ("/a/b/" gives "/a/b", unlike the member); "/" when that '/' is the
// first byte; empty when there is none.
BString ExtractFileDir(BString const& text);
BString ExtractFileNameWithoutExtension(BString const& text);
// '/' appended unless the text is empty (unlike the member) or already ends with '/'.
BString AddLastBackSlash(BString const& text);

// --- Formatting into new strings: the whole text however long; empty on a format error ---
BString Format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
BString FormatV(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

// --- Platform string conversions -------------------------------------------------------------
// A new platform string from the text read as UTF-8, owned by the caller (cf::Release); null
// when the text is not well-formed UTF-8.
cf::StringRef CFStringFrom(BString const& text);
// The platform string's UTF-8 text, whole (the string is not released); empty for null and
// for the empty string.
BString StringFrom(cf::StringRef str);
// The wide (UTF-32) text in UTF-8; null or empty gives the empty text.
BString StringFrom(wchar_t const* text);
BString StringFrom(std::wstring const& text);
// The text decoded from UTF-8 (lenient, as every decoder of the library).
std::wstring WStringFrom(BString const& text);
// 0 for null, else the number of wide characters.
int GetWStringLength(wchar_t const* text);

}  // namespace Tr
