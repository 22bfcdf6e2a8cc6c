#include "foundation/text/bunicodeutils.h"

#include <cstdlib>
#include <cstring>

namespace Tr {

namespace {

constexpr int kNoLimit = 0x7FFFFFFF;

// UTF-16 decoding of one code point from at most avail units; 0 at the end of the text
// (zero unit, limit reached, or a surrogate without a partner, which is dropped).
int decode16(unsigned short const* in, int avail, unsigned int* cp) {
    if (avail <= 0 || in[0] == 0) {
        return 0;
    }
    unsigned int u1 = in[0];
    if (u1 < 0xD800 || u1 > 0xDFFF) {
        *cp = u1;
        return 1;
    }
    // Any surrogate takes the next unit as its partner untested; the formula is the standard
    // one for a valid high/low pair, in 32-bit wrapping arithmetic.
    if (avail < 2 || in[1] == 0) {
        return 0;
    }
    *cp = u1 * 0x400u + in[1] - 0x35FDC00u;
    return 2;
}

int encode16(unsigned int cp, unsigned short* out) {
    if (cp > 0xFFFF) {
        if (out) {
            out[0] = static_cast<unsigned short>(((cp >> 10) + 0xD7C0u) & 0xFFFFu);
            out[1] = static_cast<unsigned short>(0xDC00u | (cp & 0x3FFu));
        }
        return 2;
    }
    if (out) {
        out[0] = static_cast<unsigned short>(cp);
    }
    return 1;
}

// UTF-32 (or wchar_t) to UTF-8.
template <class In>
int from32to8(In const* in, unsigned char* out, int limit) {
    int n = 0;
    if (in) {
        for (int i = 0; i < limit && in[i] != 0; ++i) {
            unsigned int cp = static_cast<unsigned int>(in[i]);
            if (out) {
                n += BUnicodeUtils::convert32to8(cp, out + n);
            } else {
                n += BUnicodeUtils::utf32_len8(cp);
            }
        }
    }
    if (out) {
        out[n] = 0;
    }
    return n;
}

// UTF-8 to UTF-32 (or wchar_t).
template <class Out>
int from8to32(unsigned char const* in, Out* out, int limit) {
    int n = 0;
    if (in) {
        int remaining = limit;
        unsigned int cp = 0;
        int used;
        while ((used = BUnicodeUtils::convert8to32(in, remaining, &cp)) > 0) {
            if (out) {
                out[n] = static_cast<Out>(cp);
            }
            ++n;
            in += used;
            remaining -= used;
        }
    }
    if (out) {
        out[n] = 0;
    }
    return n;
}

}  // namespace

int BUnicodeUtils::len(unsigned char const* s) {
    return bstrlen(reinterpret_cast<char const*>(s));
}

int BUnicodeUtils::len(unsigned char const* s, int max) {
    return bstrlen(reinterpret_cast<char const*>(s), max);
}

int BUnicodeUtils::len(unsigned short const* s) {
    return len(s, kNoLimit);
}

int BUnicodeUtils::len(unsigned int const* s) {
    return len(s, kNoLimit);
}

int BUnicodeUtils::len(unsigned short const* s, int max) {
    int n = 0;
    if (s) {
        while (n < max && s[n] != 0) {
            ++n;
        }
    }
    return n;
}

int BUnicodeUtils::len(unsigned int const* s, int max) {
    int n = 0;
    if (s) {
        while (n < max && s[n] != 0) {
            ++n;
        }
    }
    return n;
}

int BUnicodeUtils::len(wchar_t const* s, int max) {
    int n = 0;
    if (s) {
        while (n < max && s[n] != 0) {
            ++n;
        }
    }
    return n;
}

int BUnicodeUtils::uniLen(unsigned int const* s) {
    return len(s, kNoLimit);
}

int BUnicodeUtils::uniLen(wchar_t const* s) {
    return len(s, kNoLimit);
}

int BUnicodeUtils::uniLen(unsigned short const* s) {
    return convert16to32(s, nullptr, kNoLimit);
}

int BUnicodeUtils::uniLen(unsigned char const* s) {
    return convert8to32(s, static_cast<unsigned int*>(nullptr), kNoLimit);
}

int BUnicodeUtils::utf32_len8(unsigned int cp) {
    if (cp == 0) {
        return 0;
    }
    if (cp < 0x80) {
        return 1;
    }
    if (cp < 0x800) {
        return 2;
    }
    if (cp < 0x10000) {
        return 3;
    }
    return 4;
}

int BUnicodeUtils::utf8_len8(unsigned char lead) {
    if (lead == 0) {
        return 0;
    }
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC0 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF7) {
        return 4;
    }
    return 1;  // a stray continuation byte or F8-FF stands for itself
}

int BUnicodeUtils::convert32to8(unsigned int cp, unsigned char* out) {
    if (cp == 0) {
        return 0;
    }
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    // Values beyond 0x1FFFFF keep only the low eight bits of their lead byte.
    out[0] = static_cast<unsigned char>((0xF0 | (cp >> 18)) & 0xFF);
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

int BUnicodeUtils::convert8to32(unsigned char const* s, int avail, unsigned int* out) {
    if (avail <= 0) {
        return 0;
    }
    unsigned int lead = s[0];
    int need = utf8_len8(s[0]);
    if (need == 0) {
        *out = 0;
        return 0;
    }
    if (need > avail) {
        return 0;
    }
    if (need == 1) {
        *out = lead;
        return 1;
    }
    // Continuation bytes are taken whatever their value; only a zero byte stops them.
    int have = 1;
    while (have < need && s[have] != 0) {
        ++have;
    }
    if (have == 1) {
        *out = lead;  // nothing followed: the lead byte stands for itself
        return 1;
    }
    static constexpr unsigned int kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    unsigned int cp = lead & kLeadMask[need];
    for (int i = 1; i < need; ++i) {
        cp <<= 6;
        if (i < have) {
            cp |= s[i] & 0x3Fu;
        }
    }
    *out = cp;
    return have;
}

int BUnicodeUtils::convert32to8(unsigned int const* in, unsigned char* out, int limit) {
    return from32to8(in, out, limit);
}

int BUnicodeUtils::convert32to8(wchar_t const* in, unsigned char* out, int limit) {
    return from32to8(in, out, limit);
}

int BUnicodeUtils::convert8to32(unsigned char const* in, unsigned int* out, int limit) {
    return from8to32(in, out, limit);
}

int BUnicodeUtils::convert8to32(unsigned char const* in, wchar_t* out, int limit) {
    return from8to32(in, out, limit);
}

int BUnicodeUtils::convert8to16(unsigned char const* in, unsigned short* out, int limit) {
    int n = 0;
    if (in) {
        int remaining = limit;
        unsigned int cp = 0;
        int used;
        while ((used = convert8to32(in, remaining, &cp)) > 0) {
            n += encode16(cp, out ? out + n : nullptr);
            in += used;
            remaining -= used;
        }
    }
    if (out) {
        out[n] = 0;
    }
    return n;
}

int BUnicodeUtils::convert16to8(unsigned short const* in, unsigned char* out, int limit) {
    int n = 0;
    if (in) {
        int remaining = limit;
        unsigned int cp = 0;
        int used;
        while ((used = decode16(in, remaining, &cp)) > 0) {
            n += out ? convert32to8(cp, out + n) : utf32_len8(cp);
            in += used;
            remaining -= used;
        }
    }
    if (out) {
        out[n] = 0;
    }
    return n;
}

int BUnicodeUtils::convert16to32(unsigned short const* in, unsigned int* out, int limit) {
    int n = 0;
    if (in) {
        int remaining = limit;
        unsigned int cp = 0;
        int used;
        while ((used = decode16(in, remaining, &cp)) > 0) {
            if (out) {
                out[n] = cp;
            }
            ++n;
            in += used;
            remaining -= used;
        }
    }
    if (out) {
        out[n] = 0;
    }
    return n;
}

int BUnicodeUtils::convert32to16(unsigned int const* in, unsigned short* out, int limit) {
    int n = 0;
    if (in) {
        for (int i = 0; i < limit && in[i] != 0; ++i) {
            n += encode16(in[i], out ? out + n : nullptr);
        }
    }
    if (out) {
        out[n] = 0;
    }
    return n;
}

int bstrlen(char const* s) {
    return s ? static_cast<int>(std::strlen(s)) : 0;
}

int bstrlen(char const* s, int max) {
    if (!s || max <= 0) {
        return 0;
    }
    return static_cast<int>(strnlen(s, static_cast<size_t>(max)));
}

int bstrcmp(char const* a, char const* b) {
    return std::strcmp(a, b);
}

int bstrncmp(char const* a, char const* b, int n) {
    // A negative count would reach strncmp as a huge size and compare the whole texts; it
    // must not report two different texts as equal.
    if (n < 0) {
        return std::strcmp(a, b);
    }
    return std::strncmp(a, b, static_cast<size_t>(n));
}

int bmemcmp(void const* a, void const* b, int n) {
    if (n <= 0) {
        return 0;
    }
    return std::memcmp(a, b, static_cast<size_t>(n));
}

void bmemcpy(void* dst, void const* src, int n) {
    if (n > 0) {
        std::memcpy(dst, src, static_cast<size_t>(n));
    }
}

void bmemset(void* dst, int value, int n) {
    if (n > 0) {
        std::memset(dst, value, static_cast<size_t>(n));
    }
}

void bstrcpy(char* dst, char const* src) {
    std::strcpy(dst, src);
}

void bstrcat(char* dst, char const* src) {
    std::strcat(dst, src);
}

void bstrncpy(char* dst, char const* src, int size) {
    if (!dst || !src || size < 1) {
        return;
    }
    int n = bstrlen(src, size - 1);
    std::memcpy(dst, src, static_cast<size_t>(n));
    dst[n] = 0;
}

char const* bstrchr(char const* s, char c) {
    return s ? std::strchr(s, c) : nullptr;
}

char const* bstrrchr(char const* s, char c) {
    return s ? std::strrchr(s, c) : nullptr;
}

char const* bstrstr(char const* s, char const* find) {
    return (s && find) ? std::strstr(s, find) : nullptr;
}

char btoupper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char btolower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

wchar_t btoupper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

wchar_t btolower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

void btoupper(char* s) {
    for (; s && *s; ++s) {
        *s = btoupper(*s);
    }
}

void btolower(char* s) {
    for (; s && *s; ++s) {
        *s = btolower(*s);
    }
}

void btoupper(wchar_t* s) {
    for (; s && *s; ++s) {
        *s = btoupper(*s);
    }
}

void btolower(wchar_t* s) {
    for (; s && *s; ++s) {
        *s = btolower(*s);
    }
}

bool biswalnum(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

void bsort(void* items, int count, int size, int (*compare)(void const*, void const*)) {
    if (!items || count < 2 || size < 1) {
        return;
    }
    std::qsort(items, static_cast<size_t>(count), static_cast<size_t>(size), compare);
}

}  // namespace Tr
