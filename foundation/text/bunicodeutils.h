#pragma once

// UTF-8, UTF-16 and UTF-32 measuring and conversion, and the byte and memory routines the rest
// of the library calls instead of the C runtime's.
//
// No state: every function may be called from any thread.
//
// The decoders are lenient: they never reject a byte. UTF-8 decoding takes the sequence length
// from the lead byte (00 ends the text; 01-7F: 1; C0-DF: 2; E0-EF: 3; F0-F7: 4; any other byte
// is one byte standing for itself), takes the following bytes as continuation bytes whatever
// their value unless they are 0, and a 0 in mid-sequence cuts the sequence short (the bytes
// present are used, the missing bits are 0) and ends the text. Overlong forms, surrogates and
// values above 0x10FFFF pass through unchanged. UTF-16 decoding pairs any unit in D800-DFFF
// with the next unit without testing it; a lone unit at the end is dropped.
//
// The bulk converters (convert...(input, output, limit)) share these rules:
// - a null input gives 0 (a terminator is still written when there is an output);
// - a null output only counts: the result is the number of elements the conversion would
//   write, reading the input exactly as the conversion does;
// - the limit counts input elements (bytes, 16-bit units or code points); 0x7FFFFFFF means no
//   limit; 0 or less converts nothing; conversion also stops at the input's zero element;
// - with an output, the result is terminated by a zero element that is not counted, so the
//   caller provides room for the result plus one.

namespace Tr {

class BUnicodeUtils {
public:
    // Bytes before the zero byte; 0 for a null pointer.
    static int len(unsigned char const* s);
    // The same, at most max bytes, reading no byte at or past max; 0 for max <= 0.
    static int len(unsigned char const* s, int max);
    // Units before the zero unit; 0 for a null pointer.
    static int len(unsigned short const* s);
    static int len(unsigned int const* s);
    // The same, at most max units; 0 for a null pointer or max <= 0.
    static int len(unsigned short const* s, int max);
    static int len(unsigned int const* s, int max);
    static int len(wchar_t const* s, int max);

    // Code points before the zero code point (the same as len for UTF-32).
    static int uniLen(unsigned int const* s);
    static int uniLen(wchar_t const* s);
    // Code points in a UTF-16 text: a pair counts once, a lone final surrogate not at all.
    static int uniLen(unsigned short const* s);
    // Code points in a UTF-8 text.
    static int uniLen(unsigned char const* s);

    // UTF-8 bytes of one code point: 0 for 0, then 1, 2, 3 or 4.
    static int utf32_len8(unsigned int cp);
    // Length of the sequence that a lead byte starts (see the table above); 0 for 0.
    static int utf8_len8(unsigned char lead);

    // Writes the UTF-8 bytes of one code point (no terminator), returns their number; 0 for 0.
    static int convert32to8(unsigned int cp, unsigned char* out);
    // Decodes one sequence from at most avail bytes: stores the code point and returns the
    // bytes used; returns 0 without storing when the sequence needs more than avail bytes
    // (or avail <= 0); stores 0 and returns 0 at a zero byte.
    static int convert8to32(unsigned char const* s, int avail, unsigned int* out);

    // Bulk converters; results in output elements (see the rules above).
    static int convert32to8(unsigned int const* in, unsigned char* out, int limit);
    static int convert32to8(wchar_t const* in, unsigned char* out, int limit);
    static int convert8to32(unsigned char const* in, unsigned int* out, int limit);
    static int convert8to32(unsigned char const* in, wchar_t* out, int limit);
    static int convert8to16(unsigned char const* in, unsigned short* out, int limit);
    static int convert16to8(unsigned short const* in, unsigned char* out, int limit);
    static int convert16to32(unsigned short const* in, unsigned int* out, int limit);
    static int convert32to16(unsigned int const* in, unsigned short* out, int limit);
};

// 0 for a null pointer, else the length up to the zero byte.
int bstrlen(char const* s);
// 0 for a null pointer or max <= 0; else the length up to the zero byte but at most max,
// reading no byte at or beyond max.
int bstrlen(char const* s, int max);
// strcmp and strncmp (bytes compared as unsigned); neither pointer may be null. A negative n
// compares the whole texts, as strncmp does with it.
int bstrcmp(char const* a, char const* b);
int bstrncmp(char const* a, char const* b, int n);
// 0 when n <= 0, else memcmp.
int bmemcmp(void const* a, void const* b, int n);
// memcpy and memset; nothing happens when n <= 0.
void bmemcpy(void* dst, void const* src, int n);
void bmemset(void* dst, int value, int n);
// strcpy and strcat.
void bstrcpy(char* dst, char const* src);
void bstrcat(char* dst, char const* src);
// Copies at most size - 1 bytes, stopping at the source's terminator, and always terminates;
// nothing when either pointer is null or size < 1.
void bstrncpy(char* dst, char const* src, int size);
// strchr and strrchr; null for a null text.
char const* bstrchr(char const* s, char c);
char const* bstrrchr(char const* s, char c);
// strstr; null when either text is null.
char const* bstrstr(char const* s, char const* find);
// ASCII case folding: only 'a'-'z' and 'A'-'Z' change. Our own code, not the C runtime's,
// because the locale may be switched under us by the window toolkit.
char btoupper(char c);
char btolower(char c);
wchar_t btoupper(wchar_t c);
wchar_t btolower(wchar_t c);
// Fold every element of a zero-terminated text in place; a null pointer does nothing.
void btoupper(char* s);
void btolower(char* s);
void btoupper(wchar_t* s);
void btolower(wchar_t* s);
// ASCII letter or digit.
bool biswalnum(wchar_t c);
// qsort; nothing for a null array or count < 2.
void bsort(void* items, int count, int size, int (*compare)(void const*, void const*));

}  // namespace Tr
