#include "foundation/text/strfuncs.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/bunicodeutils.h"
#include "foundation/text/ustring.h"

namespace Tr {

namespace {

inline unsigned char lowerByte(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
inline unsigned char const* bytes(BString const& s) {
    return reinterpret_cast<unsigned char const*>(s.c_str());
}
int lastSlash(BString const& s) {
    void const* p = memrchr(s.c_str(), '/', static_cast<size_t>(s.length()));
    return p ? static_cast<int>(static_cast<char const*>(p) - s.c_str()) : -1;
}

}  // namespace

// --- Byte classes and digits ------------------------------------------------------------------

bool IsWhiteSpace(char c) { return BString::isWhiteSpace(c); }
bool IsNumberChar(char c) { return BString::isNumberChar(c); }
bool IsHexNumberChar(char c) { return BString::isHexNumberChar(c); }
bool IsLetterOrNumberChar(char c) { return BString::isLetterOrNumberChar(c); }
bool IsLetterOrNumberChar(wchar_t c) { return BString::isLetterOrNumberChar(c); }
int StrToInt(char c) { return BString::parseIntChar(c); }
int HexToInt(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}
char UpCase(char c) { return BString::upCase(c); }
char LoCase(char c) { return BString::loCase(c); }

// --- Numbers and text -------------------------------------------------------------------------

int StrToInt(BString const& text) {
    // atoi's rules in the C locale, wrapping instead of overflowing.
    char const* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10u + static_cast<uint32_t>(*p - '0');
    }
    return static_cast<int>(negative ? 0u - v : v);
}

bool StrToInt(BString const& text, int& out) {
    // Read from the last byte to the first; a '-' counts only as the very first byte.
    out = 0;
    char const* s = text.c_str();
    uint32_t sum = 0;
    uint32_t place = 1;
    for (int i = text.length() - 1; i >= 0; --i) {
        char const c = s[i];
        if (c >= '0' && c <= '9') {
            sum += static_cast<uint32_t>(c - '0') * place;
            place *= 10u;
        } else if (c == '-' && i == 0) {
            sum = 0u - sum;
        } else {
            out = static_cast<int>(sum);
            return false;
        }
    }
    out = static_cast<int>(sum);
    return true;
}

int StrToIntDef(BString const& text, int def) {
    int v = 0;
    return StrToInt(text, v) ? v : def;
}

bool HexToIntPos(BString const& text, int pos, int count, int& out) {
    out = 0;
    if (count <= 0) {
        return true;
    }
    // The terminator is no digit, so a range past the end fails; tested first, so that no
    // byte behind the text is read.
    if (pos < 1 || static_cast<long long>(pos) - 1 + count > text.length()) {
        return false;
    }
    char const* s = text.c_str() + pos - 1;
    uint32_t sum = 0;
    uint32_t place = 1;  // wraps to 0 after eight digits: only the last eight count
    for (int i = count - 1; i >= 0; --i) {
        int const d = HexToInt(s[i]);
        if (d < 0) {
            return false;
        }
        sum += static_cast<uint32_t>(d) * place;
        place *= 16u;
    }
    out = static_cast<int>(sum);
    return true;
}

int HexToIntPos(BString const& text, int pos, int count) {
    int v = 0;
    return HexToIntPos(text, pos, count, v) ? v : -1;
}

int HexToInt(BString const& text) { return HexToIntPos(text, 1, text.length()); }

int HexToIntD(BString const& text, int def) {
    int v = 0;
    return HexToIntPos(text, 1, text.length(), v) ? v : def;
}

BString IntToHex(int value, int minDigits) {
    return BString::toHex(static_cast<unsigned int>(value), minDigits);
}

BString IntToHex(int value) { return IntToHex(value, 1); }

BString IntToHexLen(int value, int minDigits, int maxDigits) {
    if (maxDigits < 1 || maxDigits > 8) {
        maxDigits = 8;
    }
    if (minDigits <= 0) {
        minDigits = 1;
    }
    char digits[8];
    int n = 0;
    for (;;) {
        digits[n++] = HexDigits[value & 15];
        if (n >= maxDigits) {
            break;
        }
        value >>= 4;  // keeps the sign: a negative value fills all maxDigits digits
        if (value == 0 && n >= minDigits) {
            break;
        }
    }
    char text[8];
    for (int i = 0; i < n; ++i) {
        text[i] = digits[n - 1 - i];
    }
    return BString(text, n, -1);
}

void IntToHexLenPos(BString& text, int value, int count, int pos) {
    if (pos == 0) {
        pos = 1;
    }
    int const len = text.length();
    if (pos < 0 || count <= 0 || pos - 1 >= len) {
        return;
    }
    int const start = pos - 1;
    int const end = static_cast<long long>(start) + count > len ? len : start + count;
    text.makeUnique(-1);
    // The buffer is now this string's alone.
    char* p = const_cast<char*>(text.c_str());
    for (int i = end - 1; i >= start; --i) {
        p[i] = HexDigits[value & 15];
        value >>= 4;
    }
}

BString FtoStr(double value, int, int) { return BString::fromDouble(value, 3, 1); }

BString formatMidiMessage(unsigned char const* data, int count) {
    return BString::toHexDump(data, count);
}

// --- Texts ------------------------------------------------------------------------------------

BString Trim(BString const& text) { return text.trim(); }
BString UpperCase(BString const& text) { return text.toUpper(); }
BString LowerCase(BString const& text) { return text.toLower(); }

int CompareText(BString const& a, BString const& b) { return a.compareWith(b, 1); }
int CompareString(BString const& a, BString const& b) { return a.compareWith(b, 0); }
bool SameString(BString const& a, BString const& b) { return a.equals(b); }

bool StrStartsWith(BString const& text, BString const& prefix, int ignoreCase) {
    int const n = prefix.length();
    if (n > text.length()) {
        return false;
    }
    return BString_compare(bytes(text), bytes(prefix), ignoreCase, n) == 0;
}

bool StrStartsWithPos(BString const& text, BString const& part, int pos, int ignoreCase) {
    if (pos == 0) {
        pos = 1;
    }
    int const n = part.length();
    if (pos < 0 || static_cast<long long>(pos) - 1 + n > text.length()) {
        return false;
    }
    return BString_compare(bytes(text) + pos - 1, bytes(part), ignoreCase, n) == 0;
}

bool StrEndsWith(BString const& text, BString const& suffix, int ignoreCase) {
    int const len = text.length();
    int const n = suffix.length();
    if (n > len) {
        return false;
    }
    return BString_compare(bytes(text) + len - n, bytes(suffix), ignoreCase, n) == 0;
}

bool StrEndsWith(BString const& text, char c, int ignoreCase) {
    int const len = text.length();
    if (len == 0) {
        return false;
    }
    char const last = text[len - 1];
    return ignoreCase ? UpCase(last) == UpCase(c) : last == c;
}

bool StrStartsWith(std::wstring const& text, std::wstring const& prefix, int ignoreCase) {
    if (prefix.size() > text.size()) {
        return false;
    }
    if (ignoreCase) {
        // Narrowed to UTF-8, which every wide text has, so non-ASCII texts compare by content.
        return StrStartsWith(StringFrom(text), StringFrom(prefix), 1);
    }
    return std::wcsncmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

BString StrReplaceOnce(BString const& text, BString const& search, BString const& replacement,
                       int ignoreCase) {
    int const n = search.length();
    if (n == 0) {
        return text;
    }
    int const at = text.indexOf(search, ignoreCase);
    if (at < 0) {
        return text;
    }
    int const len = text.length();
    BString out(text.c_str(), at, len - n + replacement.length());
    out += replacement;
    out.append(text.c_str() + at + n, len - at - n);
    return out;
}

BString StrReplaceAll(BString const& text, BString const& search, BString const& replacement,
                      int ignoreCase) {
    int const n = search.length();
    if (n == 0 || replacement.indexOf(search, ignoreCase) >= 0 ||
        text.indexOf(search, ignoreCase) < 0) {
        return text;
    }
    // The rule is: replace the first occurrence, then search the new text again from its
    // start. Done literally that costs a pass over the whole text per replacement. Since the
    // replacement holds no occurrence, the text before the one just replaced holds none
    // either, and the first occurrence of the new text is the first one that completes when
    // its bytes are read in order. So the bytes are pushed one by one onto the result; when
    // the result ends with the search text, that is cut off and the replacement is read next,
    // before the rest of the input. Same result, linear for ordinary input.
    std::string pattern(search.c_str(), static_cast<size_t>(n));
    if (ignoreCase) {
        for (char& c : pattern) {
            c = static_cast<char>(lowerByte(static_cast<unsigned char>(c)));
        }
    }
    auto fold = [ignoreCase](char c) {
        return ignoreCase ? static_cast<char>(lowerByte(static_cast<unsigned char>(c))) : c;
    };
    char const* in = text.c_str();
    int const inLen = text.length();
    char const* rep = replacement.c_str();
    int const repLen = replacement.length();
    std::string out;
    out.reserve(static_cast<size_t>(inLen));
    std::vector<char> pending;  // replacement bytes still to read, the next one last
    int next = 0;
    size_t const un = static_cast<size_t>(n);
    for (;;) {
        char c = 0;
        if (!pending.empty()) {
            c = pending.back();
            pending.pop_back();
        } else if (next < inLen) {
            c = in[next++];
        } else {
            break;
        }
        out.push_back(c);
        if (out.size() < un || fold(c) != pattern[un - 1]) {
            continue;
        }
        size_t const at = out.size() - un;
        bool match = true;
        for (size_t i = 0; i + 1 < un; ++i) {
            if (fold(out[at + i]) != pattern[i]) {
                match = false;
                break;
            }
        }
        if (match) {
            out.resize(at);
            for (int k = repLen - 1; k >= 0; --k) {
                pending.push_back(rep[k]);
            }
        }
    }
    return BString(out.data(), static_cast<int>(out.size()), -1);
}

BString ExtractTokenizedString(BString const& text, int& pos, char sep) {
    int const len = text.length();
    if (pos < 0 || pos >= len) {
        return BString();
    }
    char const* s = text.c_str();
    int e = pos;
    while (e < len && s[e] != sep) {
        ++e;
    }
    BString token(s + pos, e - pos, len);
    pos = e;  // left on the separator
    return token;
}

BString RemoveQuotes(BString const& text) { return text.removeQuotes(); }
BString EscapeString(BString const& text) { return text.escape(0); }
BString UnEscapeString(BString const& text) { return text.unescape(0); }

void SetString(BString& target, char const* data, int count) {
    target.clear();
    if (data == nullptr) {
        return;
    }
    if (count > 1) {
        target.assign(data, count);
    } else if (count < 0) {
        target.assign(data, BString::kAll);
    }
}

// --- File names -------------------------------------------------------------------------------

BString ExtractFileName(BString const& text) {
    int const slash = lastSlash(text);
    return slash < 0 ? text : text.substr(slash + 1);
}

BString ExtractFileExtension(BString const& text) { return text.extractFileExtension(); }
BString RemoveFileExtension(BString const& text) { return text.removeFileExtension(); }
BString ChangeFileExt(BString const& text, BString const& ext) {
    return text.removeFileExtension() + ext;
}

BString ExtractFileDir(BString const& text) {
    int const slash = lastSlash(text);
    if (slash < 0) {
        return BString();
    }
    return slash == 0 ? BString("/") : BString(text.c_str(), slash, -1);
}

BString ExtractFileNameWithoutExtension(BString const& text) {
    return text.extractFileNameWithoutExtension();
}

BString AddLastBackSlash(BString const& text) {
    return text.isEmpty() || text.endsWith('/') ? text : text + '/';
}

// --- Formatting -------------------------------------------------------------------------------

BString Format(char const* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    BString text = UString::FormatV(fmt, ap);
    va_end(ap);
    return text;
}

BString FormatV(char const* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    BString text = UString::FormatV(fmt, ap);
    va_end(ap);
    return text;
}

// --- Platform string conversions --------------------------------------------------------------

cf::StringRef CFStringFrom(BString const& text) {
    return cf::StringCreateWithCString(text.c_str(), cf::Encoding::UTF8);
}

BString StringFrom(cf::StringRef str) {
    int const units = cf::StringGetLength(str);
    if (str == nullptr || units <= 0) {
        return UString::Empty();
    }
    // Three UTF-8 bytes cover any UTF-16 unit (a pair of two becomes four bytes). No upper
    // bound: every text the platform string holds comes back whole.
    size_t const size = 3 * static_cast<size_t>(units) + 1;
    std::unique_ptr<char[]> buf(new char[size]);
    buf[0] = 0;
    if (!cf::StringGetCString(str, buf.get(), static_cast<int>(size), cf::Encoding::UTF8)) {
        return BString();
    }
    buf[size - 1] = 0;
    return BString(buf.get(), BString::kAll, -1);
}

BString StringFrom(wchar_t const* text) {
    if (text == nullptr || *text == 0) {
        return BString();
    }
    return BString(text, BString::kAll, -1);
}

BString StringFrom(std::wstring const& text) { return StringFrom(text.c_str()); }

std::wstring WStringFrom(BString const& text) {
    unsigned char const* s = bytes(text);
    int const n = BUnicodeUtils::convert8to32(s, static_cast<wchar_t*>(nullptr), BString::kAll);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (n > 0) {
        // Writes n code points and the terminator, which the string has room for.
        BUnicodeUtils::convert8to32(s, &wide[0], BString::kAll);
    }
    return wide;
}

int GetWStringLength(wchar_t const* text) {
    return text == nullptr ? 0 : static_cast<int>(std::wcslen(text));
}

}  // namespace Tr
