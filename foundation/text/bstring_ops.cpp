// The comparing, searching, editing, parsing, formatting and escaping members of BString.

#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/text/bstring.h"
#include "foundation/text/bstringbuilder.h"
#include "foundation/text/bunicodeutils.h"
#include "foundation/text/clocalescope.h"
#include "foundation/text/strfuncs.h"

namespace Tr {

namespace {

// ASCII only: the C library's toupper and friends follow the process locale, which the GUI
// toolkit switches at run time.
inline unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}
inline unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
inline bool white(unsigned char c) { return c >= 1 && c <= 32; }
inline int decimalDigit(unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }
inline bool sameByte(unsigned char a, unsigned char b, int ignoreCase) {
    return ignoreCase ? upper(a) == upper(b) : a == b;
}
inline unsigned char const* bytes(BString const& s) {
    return reinterpret_cast<unsigned char const*>(s.c_str());
}
int lastIndexOfByte(char const* s, int len, char c) {
    void const* p = memrchr(s, c, static_cast<size_t>(len));
    return p ? static_cast<int>(static_cast<char const*>(p) - s) : -1;
}

// A lower-cased copy of some bytes, on the stack when short.
class LowerCopy {
public:
    LowerCopy(char const* s, int n) {
        if (n < 0) {
            n = 0;
        }
        char* d = small_;
        if (n >= static_cast<int>(sizeof(small_))) {
            big_.reset(new char[static_cast<size_t>(n) + 1]);
            d = big_.get();
        }
        for (int i = 0; i < n; ++i) {
            d[i] = static_cast<char>(lower(static_cast<unsigned char>(s[i])));
        }
        d[n] = 0;
        data_ = d;
    }
    LowerCopy(LowerCopy const&) = delete;
    LowerCopy& operator=(LowerCopy const&) = delete;
    char const* data() const { return data_; }

private:
    char small_[256] = {};
    std::unique_ptr<char[]> big_;
    char const* data_ = nullptr;
};

// Finds one text in another again and again; with case folded both are lower-cased once, so
// that a whole replaceAll stays linear.
class Finder {
public:
    Finder(char const* hay, int hayLen, char const* needle, int needleLen, int ignoreCase)
        : hayLen_(hayLen), needleLen_(needleLen) {
        if (ignoreCase) {
            hay = foldedHay_.emplace(hay, hayLen).data();
            needle = foldedNeedle_.emplace(needle, needleLen).data();
        }
        hay_ = hay;
        needle_ = needle;
    }

    // First position at or after start; -1 when there is none or it cannot fit.
    int find(int start) const {
        if (start < 0 || needleLen_ <= 0 || hayLen_ <= 0 ||
            static_cast<long long>(start) + needleLen_ > hayLen_) {
            return -1;
        }
        void const* p = memmem(hay_ + start, static_cast<size_t>(hayLen_ - start), needle_,
                               static_cast<size_t>(needleLen_));
        return p ? static_cast<int>(static_cast<char const*>(p) - hay_) : -1;
    }

private:
    std::optional<LowerCopy> foldedHay_;
    std::optional<LowerCopy> foldedNeedle_;
    char const* hay_ = nullptr;
    char const* needle_ = nullptr;
    int hayLen_ = 0;
    int needleLen_ = 0;
};

// The parse rules shared by all six parse members.
bool parseNumber(char const* s, int len, int pos, int n, bool hex, uint32_t& value) {
    if (pos < 0 || (pos > 0 && pos >= len) || n == 0) {
        return false;
    }
    if (pos >= len) {
        return false;  // the empty text
    }
    unsigned char const* p = reinterpret_cast<unsigned char const*>(s) + pos;
    while (white(*p)) {
        ++p;
    }
    bool negative = false;
    if (!hex && *p == '-') {
        negative = true;
        ++p;
    }
    uint32_t v = 0;
    int digits = 0;
    while (*p != 0 && !white(*p) && (n < 0 || digits < n)) {
        int d = hex ? HexToInt(*p) : decimalDigit(*p);
        if (d < 0) {
            return false;
        }
        v = v * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
        ++digits;
        ++p;
    }
    value = negative ? 0u - v : v;
    return true;
}

template <typename T>
BString decimal(T value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), value);
    return BString(buf, static_cast<int>(r.ptr - buf), -1);
}

BString hexText(unsigned long long value, int minDigits, int maxDigits) {
    if (minDigits <= 0) {
        minDigits = 1;
    }
    // Digit k is written when the value has bits at or above it, or the minimum asks for it.
    int n = 1;
    while (n < maxDigits && ((value >> (4 * n)) != 0 || minDigits > n)) {
        ++n;
    }
    char buf[16];
    for (int i = 0; i < n; ++i) {
        buf[n - 1 - i] = HexDigits[(value >> (4 * i)) & 15];
    }
    return BString(buf, n, -1);
}

BString uniFold(BString const& s, bool toUpperCase) {
    if (s.isEmpty()) {
        return BString();
    }
    unsigned int const* u = s.toUTF32();
    int const m = BUnicodeUtils::len(u);
    // Folded in a copy, so that pointers other strings of this buffer got earlier stay as
    // they were.
    std::vector<unsigned int> folded(u, u + m + 1);
    for (unsigned int& cp : folded) {
        if (cp < 128) {
            cp = toUpperCase ? upper(static_cast<unsigned char>(cp))
                             : lower(static_cast<unsigned char>(cp));
        }
    }
    return BString(folded.data(), BString::kAll, -1);
}

BString caseFold(BString const& s, bool toUpperCase) {
    int const len = s.length();
    BStringBuilder out(s.getCapacity());
    char* d = out.reserve(len);
    char const* src = s.c_str();
    for (int i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        d[i] = static_cast<char>(toUpperCase ? upper(c) : lower(c));
    }
    out.commit(len);
    return out.finish();
}

// One attempt at formatting into size bytes; needed gets the length the text needs (-1 on a
// format error).
BString formatAttempt(char const* fmt, va_list args, int size, int& ok, int& needed)
    __attribute__((format(printf, 1, 0)));
BString formatAttempt(char const* fmt, va_list args, int size, int& ok, int& needed) {
    ok = 0;
    needed = -1;
    if (fmt == nullptr || size <= 0) {
        return BString();
    }
    char small[1024];
    std::unique_ptr<char[]> big;
    char* buf = small;
    if (size > static_cast<int>(sizeof(small))) {
        big.reset(new char[static_cast<size_t>(size)]);
        buf = big.get();
    }
    va_list ap;
    va_copy(ap, args);
    {
        CLocaleScope c;
        needed = vsnprintf(buf, static_cast<size_t>(size), fmt, ap);
    }
    va_end(ap);
    if (needed < 0 || needed >= size) {
        return BString();
    }
    ok = 1;
    return BString(buf, needed, -1);
}

constexpr int kFormatFirstSize = 1024;
constexpr int kFormatLastSize = 32768;

}  // namespace

// --- The comparison core --------------------------------------------------------------------

int BString_compare(unsigned char const* left, unsigned char const* right, int ignoreCase, int n) {
    static unsigned char const kNone = 0;
    if (left == nullptr) {
        left = &kNone;
    }
    if (right == nullptr) {
        right = &kNone;
    }
    if (n == 0) {
        return 0;
    }
    if (!ignoreCase) {
        char const* l = reinterpret_cast<char const*>(left);
        char const* r = reinterpret_cast<char const*>(right);
        int c = (n < 0 || n == BString::kAll) ? std::strcmp(l, r)
                                              : std::strncmp(l, r, static_cast<size_t>(n));
        return (c > 0) - (c < 0);
    }
    for (;;) {
        unsigned char a = *left++;
        unsigned char b = *right++;
        if (a == 0) {
            return b == 0 ? 0 : -1;
        }
        if (b == 0) {
            return 1;
        }
        // Signed on purpose: with case folded, bytes above 127 sort before every ASCII byte
        // (the exact comparison above sorts them after).
        signed char ua = static_cast<signed char>(upper(a));
        signed char ub = static_cast<signed char>(upper(b));
        if (ua != ub) {
            return ua > ub ? 1 : -1;
        }
        if (n > 0 && --n == 0) {
            return 0;
        }
    }
}

// --- Comparison -------------------------------------------------------------------------------

bool BString::sameAs(BString const& other, int ignoreCase) const {
    return ignoreCase ? equalsIgnoreCase(other) : equals(other);
}

bool BString::equalsIgnoreCase(BString const& other) const {
    return BString_compare(bytes(*this), bytes(other), 1, kAll) == 0;
}

int BString::compareWith(BString const& other, int ignoreCase) const {
    if (!ignoreCase) {
        int const c = order(other);
        return (c > 0) - (c < 0);
    }
    return BString_compare(bytes(*this), bytes(other), ignoreCase, kAll);
}

bool BString::sameFilename(BString const& other) const { return equals(other); }

int BString::compareFilename(BString const& other) const { return compareWith(other, 0); }

int BString::compareWithSubstr(BString const& other, int pos, int n, int ignoreCase) const {
    int const otherLen = other.length();
    if (pos < 0) {
        pos = 0;
    } else if (pos > otherLen) {
        pos = otherLen;
    }
    return BString_compare(bytes(*this), bytes(other) + pos, ignoreCase, n < 0 ? kAll : n);
}

bool BString::equalsSubstr(BString const& other, int pos, int n) const {
    return compareWithSubstr(other, pos, n, 0) == 0;
}

bool BString::equalsSubstrIgnoreCase(BString const& other, int pos, int n) const {
    return compareWithSubstr(other, pos, n, 1) == 0;
}

bool BString::sameAsSubstr(BString const& other, int pos, int n, int ignoreCase) const {
    return compareWithSubstr(other, pos, n, ignoreCase) == 0;
}

bool operator==(BString const& a, char const* b) {
    return std::strcmp(a.c_str(), b ? b : "") == 0;
}

bool operator==(BString const& a, wchar_t const* b) {
    // Compared with the UTF-8 form code point by code point, without building it.
    unsigned char const* s = bytes(a);
    if (b != nullptr) {
        for (; *b != 0; ++b) {
            unsigned char enc[8];
            int k = BUnicodeUtils::convert32to8(static_cast<unsigned int>(*b), enc);
            for (int i = 0; i < k; ++i, ++s) {
                if (*s != enc[i]) {
                    return false;
                }
            }
        }
    }
    return *s == 0;
}

// --- Searching --------------------------------------------------------------------------------

int BString::indexOf(char c, int ignoreCase) const {
    if (c == 0) {
        return -1;
    }
    char const* s = c_str();
    int len = length();
    unsigned char const u = upper(static_cast<unsigned char>(c));
    unsigned char const l = lower(static_cast<unsigned char>(c));
    if (ignoreCase && u != l) {
        // A letter: the earlier of its two forms, the second search only up to the first find.
        void const* first = std::memchr(s, u, static_cast<size_t>(len));
        if (first) {
            len = static_cast<int>(static_cast<char const*>(first) - s);
        }
        void const* other = std::memchr(s, l, static_cast<size_t>(len));
        void const* p = other ? other : first;
        return p ? static_cast<int>(static_cast<char const*>(p) - s) : -1;
    }
    void const* p = std::memchr(s, c, static_cast<size_t>(len));
    return p ? static_cast<int>(static_cast<char const*>(p) - s) : -1;
}

int BString::find(char c) const { return indexOf(c, 0); }

bool BString::contains(char c, int ignoreCase) const { return indexOf(c, ignoreCase) >= 0; }

int BString::lastIndexOf(char c, int ignoreCase) const {
    if (c == 0) {
        return -1;
    }
    if (!ignoreCase) {
        return lastIndexOfByte(c_str(), length(), c);
    }
    unsigned char const* s = bytes(*this);
    for (int i = length() - 1; i >= 0; --i) {
        if (sameByte(s[i], static_cast<unsigned char>(c), ignoreCase)) {
            return i;
        }
    }
    return -1;
}

int BString::indexOf(BString const& other, int ignoreCase) const {
    return indexOfAtOffset(other, 0, ignoreCase);
}

int BString::indexOfAtOffset(BString const& other, int start, int ignoreCase) const {
    int const len = length();
    int const otherLen = other.length();
    if (start < 0 || len == 0 || otherLen == 0 || static_cast<long long>(start) + otherLen > len) {
        return -1;
    }
    return Finder(c_str(), len, other.c_str(), otherLen, ignoreCase).find(start);
}

int BString::lastIndexOf(BString const& other, int ignoreCase) const {
    int const otherLen = other.length();
    if (otherLen == 0) {
        return -1;
    }
    for (int i = length() - otherLen; i >= 0; --i) {
        if (BString_compare(bytes(*this) + i, bytes(other), ignoreCase, otherLen) == 0) {
            return i;
        }
    }
    return -1;
}

bool BString::contains(BString const& other, int ignoreCase) const {
    return indexOf(other, ignoreCase) >= 0;
}

bool BString::startsWith(char c, int ignoreCase) const {
    return !isEmpty() && sameByte(bytes(*this)[0], static_cast<unsigned char>(c), ignoreCase);
}

bool BString::endsWith(char c, int ignoreCase) const {
    int const len = length();
    return len > 0 && sameByte(bytes(*this)[len - 1], static_cast<unsigned char>(c), ignoreCase);
}

bool BString::startsWith(BString const& other, int ignoreCase) const {
    int const otherLen = other.length();
    return otherLen > 0 && BString_compare(bytes(*this), bytes(other), ignoreCase, otherLen) == 0;
}

bool BString::endsWith(BString const& other, int ignoreCase) const {
    int const len = length();
    int const otherLen = other.length();
    return otherLen > 0 && otherLen <= len &&
           BString_compare(bytes(*this) + len - otherLen, bytes(other), ignoreCase, otherLen) == 0;
}

bool BString::startsWithAtOffset(BString const& other, int pos, int ignoreCase) const {
    int const otherLen = other.length();
    if (pos < 0 || otherLen == 0 || static_cast<long long>(pos) + otherLen > length()) {
        return false;
    }
    return BString_compare(bytes(*this) + pos, bytes(other), ignoreCase, otherLen) == 0;
}

// --- Cutting and editing --------------------------------------------------------------------

BString BString::substr(int pos, int n) const {
    if (n == 0) {
        return BString();
    }
    if (pos < 0) {
        pos = 0;
    }
    int const len = length();
    if (pos >= len) {
        return BString();
    }
    int const rest = len - pos;
    return BString(c_str() + pos, (n < 0 || n > rest) ? rest : n, -1);
}

BString BString::uniSubstr(int pos, int count) const {
    if (count == 0 || count < -1 || isEmpty()) {
        return BString();
    }
    if (pos < 0) {
        pos = 0;
    }
    unsigned int const* u = toUTF32();
    if (pos >= BUnicodeUtils::len(u)) {
        return BString();
    }
    return BString(u + pos, count < 0 ? kAll : count, -1);
}

BString& BString::erase(int pos, int n) {
    if (pos < 0) {
        pos = 0;
    }
    int const len = length();
    if (pos >= len || n == 0) {
        return *this;
    }
    makeUnique(-1);
    char* p = ownText();
    if (n < 0 || n >= len - pos) {
        setOwnLength(pos);
    } else {
        std::memmove(p + pos, p + pos + n, static_cast<size_t>(len - pos - n));
        setOwnLength(len - n);
    }
    return *this;
}

BString BString::trim() const {
    unsigned char const* s = bytes(*this);
    int const len = length();
    int b = 0;
    while (b < len && white(s[b])) {
        ++b;
    }
    int e = len;
    while (e > b && white(s[e - 1])) {
        --e;
    }
    if (b == 0 && e == len) {
        return *this;
    }
    if (b == e) {
        return BString();
    }
    return BString(c_str() + b, e - b, -1);
}

BString BString::removeWhiteSpace() const {
    int const len = length();
    BStringBuilder out(len);
    char* d = out.reserve(len);
    int k = 0;
    for (unsigned char const* s = bytes(*this); *s != 0; ++s) {
        if (!white(*s)) {
            d[k++] = static_cast<char>(*s);
        }
    }
    out.commit(k);
    return out.finish();
}

BString BString::removeQuotes() const {
    BString t = trim();
    int const len = t.length();
    if (len >= 2 && t[0] == '"' && t[len - 1] == '"') {
        return t.substr(1, len - 2);
    }
    return t;
}

BString BString::extractTokenizedString(int& pos, char sep) const {
    int const len = length();
    if (pos < 0) {
        pos = len;
        return BString();
    }
    if (pos >= len) {
        return BString();
    }
    char const* s = c_str();
    int e = pos;
    while (e < len && s[e] != sep) {
        ++e;
    }
    BString token(s + pos, e - pos, len);
    pos = e;
    if (pos < len && s[pos] == sep) {
        ++pos;
    }
    return token;
}

BString BString::replaceOnce(BString const& search, BString const& replacement,
                             int ignoreCase) const {
    int const searchLen = search.length();
    if (searchLen == 0) {
        return *this;
    }
    int const at = indexOf(search, ignoreCase);
    if (at < 0) {
        return *this;
    }
    int const len = length();
    BStringBuilder out(len + 4 * searchLen);
    out.put(c_str(), at);
    out.put(replacement);
    out.put(c_str() + at + searchLen, len - at - searchLen);
    return out.finish();
}

BString BString::replaceAll(BString const& search, BString const& replacement,
                            int ignoreCase) const {
    int const searchLen = search.length();
    if (searchLen == 0) {
        return *this;
    }
    int const len = length();
    char const* s = c_str();
    Finder finder(s, len, search.c_str(), searchLen, ignoreCase);
    int const replacementLen = replacement.length();
    // Built with its own write position and the final capacity that appending part by part
    // into a buffer of this size would leave: max(this size, result length).
    BStringBuilder out(len + 4 * searchLen);
    int pos = 0;
    while (pos < len) {
        int const at = finder.find(pos);
        if (at < 0) {
            break;
        }
        out.put(s + pos, at - pos);
        out.put(replacement.c_str(), replacementLen);
        pos = at + searchLen;
    }
    out.put(s + pos, len - pos);
    return out.finish();
}

// --- Case and byte classes --------------------------------------------------------------------

BString BString::toLower() const { return caseFold(*this, false); }
BString BString::toUpper() const { return caseFold(*this, true); }
BString BString::uniToLower() const { return uniFold(*this, false); }
BString BString::uniToUpper() const { return uniFold(*this, true); }

char BString::upCase(char c) {
    return static_cast<char>(upper(static_cast<unsigned char>(c)));
}
char BString::loCase(char c) {
    return static_cast<char>(lower(static_cast<unsigned char>(c)));
}
bool BString::isWhiteSpace(char c) { return white(static_cast<unsigned char>(c)); }
bool BString::isNumberChar(char c) { return decimalDigit(static_cast<unsigned char>(c)) >= 0; }
bool BString::isHexNumberChar(char c) { return HexToInt(static_cast<unsigned char>(c)) >= 0; }
bool BString::isLetterOrNumberChar(char c) {
    unsigned char u = upper(static_cast<unsigned char>(c));
    return (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}
bool BString::isLetterOrNumberChar(wchar_t c) {
    return c >= 0 && c < 128 && isLetterOrNumberChar(static_cast<char>(c));
}
int BString::parseIntChar(char c) { return decimalDigit(static_cast<unsigned char>(c)); }

// --- File names -------------------------------------------------------------------------------

namespace {

// Position of the extension's '.', or -1.
int extensionDot(char const* s, int len) {
    int const dot = lastIndexOfByte(s, len, '.');
    return dot > lastIndexOfByte(s, len, '/') ? dot : -1;
}

}  // namespace

BString BString::extractFileName() const {
    int const slash = lastIndexOfByte(c_str(), length(), '/');
    return slash < 0 ? *this : substr(slash + 1);
}

BString BString::extractFileExtension() const {
    int const dot = extensionDot(c_str(), length());
    return dot < 0 ? BString() : substr(dot);
}

BString BString::removeFileExtension() const {
    int const dot = extensionDot(c_str(), length());
    return dot < 0 ? *this : BString(c_str(), dot, -1);
}

BString BString::changeFileExt(BString const& ext) const { return removeFileExtension() + ext; }

BString BString::extractFileNameWithoutExtension() const {
    int const len = length();
    int const start = lastIndexOfByte(c_str(), len, '/') + 1;
    int const dot = extensionDot(c_str(), len);
    int const end = dot < 0 ? len : dot;
    return end > start ? BString(c_str() + start, end - start, -1) : BString();
}

BString BString::extractFileDir() const {
    int len = length();
    if (len > 0 && c_str()[len - 1] == '/') {
        --len;  // one trailing '/' does not count
    }
    int const slash = lastIndexOfByte(c_str(), len, '/');
    if (slash < 0) {
        return BString();
    }
    return slash == 0 ? BString("/") : BString(c_str(), slash, -1);
}

BString BString::addLastBackSlash() const { return endsWith('/') ? *this : *this + '/'; }

// --- Number parsing -------------------------------------------------------------------------

int BString::parseInt() const { return parseIntDef(0); }

int BString::parseIntDef(int def) const {
    uint32_t v = 0;
    return parseNumber(c_str(), length(), 0, -1, false, v) ? static_cast<int>(v) : def;
}

bool BString::parseInt(int& out, int pos, int n) const {
    uint32_t v = 0;
    if (!parseNumber(c_str(), length(), pos, n, false, v)) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

unsigned int BString::parseHex() const { return parseHexDef(0); }

unsigned int BString::parseHexDef(unsigned int def) const {
    uint32_t v = 0;
    return parseNumber(c_str(), length(), 0, -1, true, v) ? v : def;
}

bool BString::parseHex(unsigned int& out, int pos, int n) const {
    uint32_t v = 0;
    if (!parseNumber(c_str(), length(), pos, n, true, v)) {
        return false;
    }
    out = v;
    return true;
}

// --- Formatting -------------------------------------------------------------------------------

BString BString::fromInt(int value) { return decimal(value); }
BString BString::fromInt(long value) { return decimal(value); }
BString BString::fromInt(long long value) { return decimal(value); }
BString BString::fromInt(unsigned int value) { return decimal(value); }
BString BString::fromInt(unsigned long value) { return decimal(value); }
BString BString::fromInt(unsigned long long value) { return decimal(value); }

BString BString::fromDouble(double value, int width, int precision) {
    // "%*.*f" prints what the format "%<width>.<precision>lf" prints, without building a
    // format at run time.
    CLocaleScope c;
    char small[64];
    int const n = std::snprintf(small, sizeof(small), "%*.*f", width, precision, value);
    if (n < 0) {
        return BString();
    }
    if (n < static_cast<int>(sizeof(small))) {
        return BString(small, n, -1);
    }
    BStringBuilder out(n);
    std::snprintf(out.reserve(n), static_cast<size_t>(n) + 1, "%*.*f", width, precision, value);
    out.commit(n);
    return out.finish();
}

BString BString::fromChar(char c) { return c == 0 ? BString() : BString(&c, 1, -1); }

BString BString::fromChar(wchar_t c) {
    BString s;
    s.assign(c);
    return s;
}

BString BString::toHex(unsigned int value, int minDigits) { return hexText(value, minDigits, 8); }
BString BString::toHex(unsigned long value, int minDigits) {
    return hexText(value, minDigits, 16);
}
BString BString::toHex(unsigned long long value, int minDigits) {
    return hexText(value, minDigits, 16);
}

BString BString::toHexDump(unsigned char const* data, int count) {
    if (data == nullptr || count <= 0) {
        return BString();
    }
    BStringBuilder out(3 * count);
    char* d = out.reserve(3 * count - 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            *d++ = ' ';
        }
        *d++ = HexDigits[data[i] >> 4];
        *d++ = HexDigits[data[i] & 15];
    }
    out.commit(3 * count - 1);
    return out.finish();
}

BString BString_format_impl(char const* fmt, va_list args, int size, int& ok) {
    int needed = 0;
    return formatAttempt(fmt, args, size, ok, needed);
}

BString BString_format(char const* fmt, va_list args) {
    // The buffer doubles from 1024 to 32768 bytes; a longer text gives the empty text. The
    // first attempt tells the length, so the next one is the size that fits: the same text
    // as trying every size in turn.
    int ok = 0;
    int needed = 0;
    BString text = formatAttempt(fmt, args, kFormatFirstSize, ok, needed);
    if (ok || needed < 0 || needed >= kFormatLastSize) {
        return text;
    }
    // Written straight into the result: capacity = length, as for every result.
    BStringBuilder out(needed);
    va_list ap;
    va_copy(ap, args);
    int written = 0;
    char* room = out.reserve(needed);
    {
        CLocaleScope c;
        written = vsnprintf(room, static_cast<size_t>(needed) + 1, fmt, ap);
    }
    va_end(ap);
    if (written != needed) {
        return BString();
    }
    // "%c" with 0 writes a zero byte: the text ends there, as it does for a short result.
    out.commit(bstrlen(room, needed));
    return out.finish();
}

BString BString::format(char const* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    BString text = BString_format(fmt, ap);
    va_end(ap);
    return text;
}

// The template is a text here, so the compiler cannot check it against the arguments;
// callers pass message constants.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
BString BString::format(BString fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    BString text = BString_format(fmt.c_str(), ap);
    va_end(ap);
    return text;
}
#pragma GCC diagnostic pop

// --- Escaping ---------------------------------------------------------------------------------

BString BString::escape(int quotes) const {
    int const len = length();
    BStringBuilder out(2 * len);
    char* const start = out.reserve(2 * len);
    char* d = start;
    for (unsigned char const* s = bytes(*this); *s != 0; ++s) {
        switch (*s) {
            case 8:  // backspace is written as \a (and read back so)
                *d++ = '\\';
                *d++ = 'a';
                break;
            case 9:
                *d++ = '\\';
                *d++ = 't';
                break;
            case 10:
                *d++ = '\\';
                *d++ = 'n';
                break;
            case 13:
                *d++ = '\\';
                *d++ = 'r';
                break;
            case '\\':
                *d++ = '\\';
                *d++ = '\\';
                break;
            case '"':
                if (quotes) {
                    *d++ = '\\';
                }
                *d++ = '"';
                break;
            default:
                *d++ = static_cast<char>(*s);
                break;
        }
    }
    out.commit(static_cast<int>(d - start));
    return out.finish();
}

BString BString::unescape(int) const {
    int const len = length();
    BStringBuilder out(len);
    char* const start = out.reserve(len);
    char* d = start;
    for (unsigned char const* s = bytes(*this); *s != 0; ++s) {
        if (*s != '\\') {
            *d++ = static_cast<char>(*s);
            continue;
        }
        ++s;
        if (*s == 0) {
            break;  // a backslash at the very end is dropped
        }
        switch (*s) {
            case 'a':
                *d++ = 8;
                break;
            case 'n':
                *d++ = 10;
                break;
            case 'r':
                *d++ = 13;
                break;
            case 't':
                *d++ = 9;
                break;
            default:
                *d++ = static_cast<char>(*s);
                break;
        }
    }
    out.commit(static_cast<int>(d - start));
    return out.finish();
}

}  // namespace Tr
