#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/cf/cfstring.h"

namespace Tr {

// The last UTF-16 and UTF-32 conversions of one buffer, kept for reuse. Made with new by the
// first conversion, owned and deleted by its buffer.
struct BStringCache {
    // Each block is taken with malloc and zero-terminated; its room is the number of units
    // the last conversion needed, terminator included (the block holds at least that many).
    unsigned short* utf16 = nullptr;
    int32_t utf16Room = 0;
    unsigned int* utf32 = nullptr;
    int32_t utf32Room = 0;
};

// The heap buffer behind a BString: one malloc block holding this header, then capacity + 1
// text bytes. Shared by every string that holds it; freed (with its cache) by the release that
// brings the count to 0. The text ends at the first zero byte; its length is kept beside it by
// every change, so that measuring, appending and searching never scan the text for its end.
struct BStringContainer {
    std::atomic<int32_t> refCount{1};  // holders; changed only by atomic adds
    BStringCache* cache = nullptr;     // owned; none until the first UTF-16 or UTF-32 conversion
    int32_t capacity = 0;              // text bytes the buffer holds, terminator not counted
    int32_t length = 0;                // text bytes before the terminator

    constexpr BStringContainer() = default;
    constexpr BStringContainer(int32_t count, int32_t cap) : refCount(count), capacity(cap) {}

    char* text() { return reinterpret_cast<char*>(this + 1); }
    char const* text() const { return reinterpret_cast<char const*>(this + 1); }

    // Converts the text to UTF-32 into the cache (made on first use) and returns the block,
    // zero-terminated. Redone on every call; the block stays valid until the next UTF-32
    // conversion of this buffer or until the buffer is changed or freed.
    unsigned int* getUTF32();
    // The same for the UTF-16 form.
    unsigned short* getUTF16();
    // The same as getUTF32, the block written as wchar_t (32 bits, UTF-32 on Linux).
    wchar_t* getWChar();
};

// The shared empty text's buffer: a header and room for its terminator, in static storage.
struct BStringEmptyBlock {
    BStringContainer head;
    char text[8];
};

// The text type of the whole system: UTF-8 bytes terminated by a zero byte in a shared,
// reference-counted buffer (copy on write). Positions and lengths count bytes; the uni...
// members count code points. A string always points to a buffer.
//
// Threads: copies of one string may be made and dropped on any threads at once (the count is
// atomic). One BString object must not be changed by one thread while another reads or copies
// it. The conversions (toUTF16, toUTF32, toWChar, uniCharAt, wcharAt) are const but rewrite the
// cache that all strings sharing the buffer use: they must not run on two threads at once for
// strings that share a buffer (a string built with a capacity request of 0 or more has its
// own). The empty text of default-constructed strings is exempt: its conversions touch nothing.
//
// Moving a string hands its buffer over without touching the count; the moved-from string then
// holds the shared empty text and every member works on it.
//
// Terms: a maximum length takes the bytes (or units, or code points) up to the terminator but
// at most that many; 0x7FFFFFFF takes all, 0 or less none. A capacity request gives the new
// buffer the capacity max(request, length of its text); -1 requests no spare room. Null text
// pointers count as the empty text.
class BString {
public:
    static constexpr int kAll = 0x7FFFFFFF;

    // The shared empty text. Constant-initialised and never freed, so it exists before any
    // static initialiser runs and after every static destructor.
    static const BString empty;

    // --- Construction --------------------------------------------------------------------
    // Shares the empty text.
    BString() noexcept : container_(emptyContainer()) {}
    // Shares the other string's buffer.
    BString(BString const& other) noexcept : container_(other.container_) { retain(container_); }
    // Takes over the other string's buffer (its count unchanged); other becomes the empty text.
    BString(BString&& other) noexcept : container_(other.container_) {
        other.container_ = emptyContainer();
    }
    // Shares when maxLength is kAll and capacity is negative; otherwise copies at most
    // maxLength bytes into a new buffer with the capacity request.
    BString(BString const& other, int maxLength, int capacity);
    // Copies the bytes up to maxLength into a new buffer (null and "" get a capacity-0 buffer
    // of their own).
    BString(char const* text, int maxLength = kAll, int capacity = -1);
    BString(unsigned char const* text, int maxLength = kAll, int capacity = -1);
    // Encodes at most maxCount code points as UTF-8.
    BString(wchar_t const* text, int maxCount = kAll, int capacity = -1);
    BString(unsigned int const* text, int maxCount = kAll, int capacity = -1);
    // Converts at most maxCount UTF-16 units to UTF-8.
    BString(unsigned short const* text, int maxCount = kAll, int capacity = -1);
    // The platform string's whole text; null, an empty one, or one that cannot be converted
    // gives the shared empty text.
    BString(cf::StringRef str);
    ~BString() { release(container_); }

    // --- Assignment ----------------------------------------------------------------------
    // Shares the other string's buffer; assigning a string to itself changes nothing.
    BString& operator=(BString const& other) noexcept;
    // Takes over the other string's buffer and releases its own; other becomes the empty
    // text. Moving a string into itself changes nothing.
    BString& operator=(BString&& other) noexcept {
        if (this != &other) {
            BStringContainer* old = container_;
            container_ = other.container_;
            other.container_ = emptyContainer();
            release(old);
        }
        return *this;
    }
    BString& assign(BString const& other) { return *this = other; }
    // The text becomes those bytes (the text may lie inside this string's own buffer).
    BString& assign(char const* text, int maxLength = kAll);
    // The text becomes the UTF-8 form.
    BString& assign(wchar_t const* text, int maxCount = kAll);
    BString& assign(unsigned int const* text, int maxCount = kAll);
    BString& assign(unsigned short const* text, int maxCount = kAll);
    // One byte; a zero byte gives the empty text.
    BString& assign(char c);
    // One code point in UTF-8; code point 0 gives the empty text.
    BString& assign(wchar_t c);

    // --- Access --------------------------------------------------------------------------
    // Bytes before the terminator.
    int length() const { return container_->length; }
    bool isEmpty() const { return container_->text()[0] == 0; }
    int getCapacity() const { return container_->capacity; }
    // The text bytes; valid while this string holds the same buffer unchanged.
    char const* c_str() const { return container_->text(); }
    char const* toUTF8() const { return container_->text(); }
    // The byte at a position from 0 to length() (0 at length()); not range-checked.
    char operator[](int pos) const { return container_->text()[pos]; }
    char charAt(int pos) const { return container_->text()[pos]; }
    // Code points in the text; does not touch the cache.
    int uniLength() const;
    // The text in UTF-32 / as wchar_t, zero-terminated, from the shared cache (see Threads).
    unsigned int const* toUTF32() const;
    wchar_t const* toWChar() const;
    // The code point at a code-point position from 0 to uniLength() (0 at uniLength()).
    unsigned int uniCharAt(int pos) const;
    wchar_t wcharAt(int pos) const;
    // The text in UTF-16, zero-terminated, from the shared cache.
    unsigned short const* toUTF16() const;
    // A new platform string from the text read as UTF-8; the caller releases it. Null when the
    // text is not well-formed UTF-8.
    cf::StringRef toCFString() const;

    // --- Capacity and clearing -----------------------------------------------------------
    // Makes the buffer this string's own with at least n bytes of capacity; the text stays.
    void setCapacity(int n);
    // The same; n < 0 means the current capacity.
    void makeUnique(int n = -1);
    // 0 <= n <= length(): own buffer, text cut to n bytes; n < 0: cut to the empty text;
    // n > length(): only makes room for n bytes.
    void setLength(int n);
    // The text becomes empty in a buffer of its own with at least n bytes of capacity.
    void eraseWithNewCapacity(int n);
    // The text becomes empty: in place when this string is the only holder (the capacity
    // stays), else it shares the empty text.
    void clear();

    // --- Appending in place (nothing happens when the added text is empty) ----------------
    // Appending a string to itself doubles its text.
    BString& operator+=(BString const& other) { return append(other); }
    BString& append(BString const& other);
    BString& operator+=(char const* text) { return append(text, kAll); }
    BString& append(char const* text, int maxLength = kAll);
    // One byte; a zero byte changes nothing. Into room of its own, without a call.
    BString& operator+=(char c) { return append(c); }
    BString& append(char c) {
        BStringContainer* b = container_;
        if (c != 0 && b->length < b->capacity && isSoleHolder()) {
            char* t = b->text();
            t[b->length] = c;
            t[++b->length] = 0;
            return *this;
        }
        return appendByte(c);
    }
    // One code point in UTF-8; code point 0 changes nothing.
    BString& operator+=(wchar_t c) { return append(c); }
    BString& append(wchar_t c);
    BString& operator+=(wchar_t const* text) { return append(text, kAll); }
    BString& operator+=(unsigned int const* text) { return append(text, kAll); }
    BString& append(wchar_t const* text, int maxCount = kAll);
    BString& append(unsigned int const* text, int maxCount = kAll);
    BString& operator+=(unsigned short const* text) { return append(text, kAll); }
    BString& append(unsigned short const* text, int maxCount = kAll);

    // Comparing, searching, editing, parsing and formatting (bstring_ops.cpp).
    //
    // Every member that returns a string returns a new one. A result equal to the input
    // shares the input's buffer where a comment says so; other non-empty results have a buffer
    // of their own whose capacity is their length unless a comment gives another. All work on
    // bytes; ignoreCase folds the ASCII letters only, and nothing depends on the C locale.

    // --- Comparison (ignoreCase: non-zero folds ASCII case) ------------------------------
    bool equals(BString const& other) const {
        return container_ == other.container_ ||
               (container_->length == other.container_->length &&
                compareBytes(c_str(), other.c_str(), container_->length) == 0);
    }
    bool sameAs(BString const& other, int ignoreCase) const;
    bool equalsIgnoreCase(BString const& other) const;
    // -1, 0 or 1. Folded, bytes above 127 sort before ASCII (they compare as signed); exact,
    // they sort after it.
    int compareWith(BString const& other, int ignoreCase) const;
    // File names are compared with case.
    bool sameFilename(BString const& other) const;
    int compareFilename(BString const& other) const;
    // This text against other's text from byte position pos (clamped to other), at most n
    // bytes compared (n < 0: whole texts).
    bool equalsSubstr(BString const& other, int pos, int n) const;
    bool equalsSubstrIgnoreCase(BString const& other, int pos, int n) const;
    bool sameAsSubstr(BString const& other, int pos, int n, int ignoreCase) const;
    int compareWithSubstr(BString const& other, int pos, int n, int ignoreCase) const;

    // --- Searching (byte positions; -1: not found) ---------------------------------------
    // The zero byte is never found.
    int indexOf(char c, int ignoreCase = 0) const;
    int find(char c) const;
    bool contains(char c, int ignoreCase = 0) const;
    int lastIndexOf(char c, int ignoreCase = 0) const;
    // An empty other text gives -1.
    int indexOf(BString const& other, int ignoreCase = 0) const;
    // First position at or after start; -1 when start < 0, either text is empty or other does
    // not fit between start and the end.
    int indexOfAtOffset(BString const& other, int start, int ignoreCase = 0) const;
    // Last position where other starts; -1 for an empty other text.
    int lastIndexOf(BString const& other, int ignoreCase = 0) const;
    bool contains(BString const& other, int ignoreCase = 0) const;
    // First or last byte equals c; false for the empty text.
    bool startsWith(char c, int ignoreCase = 0) const;
    bool endsWith(char c, int ignoreCase = 0) const;
    // False for an empty other text (unlike Tr::StrStartsWith) or one longer than the text.
    bool startsWith(BString const& other, int ignoreCase = 0) const;
    bool endsWith(BString const& other, int ignoreCase = 0) const;
    // Other stands at pos; false when pos < 0, other is empty or does not fit.
    bool startsWithAtOffset(BString const& other, int pos, int ignoreCase = 0) const;

    // --- Cutting and editing -------------------------------------------------------------
    // At most n bytes from pos (n = -1 or below: to the end; n = 0: empty); pos at or beyond
    // the end: empty; a negative pos counts as 0.
    BString substr(int pos, int n = -1) const;
    // The same in code points, through the UTF-32 form (rewrites the shared cache).
    BString uniSubstr(int pos, int count = -1) const;
    // Removes n bytes at pos in place (pos < 0 counts as 0; n < 0: to the end); returns *this.
    BString& erase(int pos, int n = -1);
    // Without white space (bytes 1 to 32) at both ends; shares the input when there is none.
    BString trim() const;
    // Without any white space byte; capacity = length of the input.
    BString removeWhiteSpace() const;
    // Trimmed, and without the outer double quotes when at least 2 bytes remain and both the
    // first and the last one are '"'.
    BString removeQuotes() const;
    // The bytes from pos up to sep or the end; pos moves past them and past the separator.
    // pos < 0: pos becomes length(), empty result; pos at or past the end: empty, pos stays.
    // Capacity: length of the whole text.
    BString extractTokenizedString(int& pos, char sep) const;
    // The first occurrence replaced; shares the input when search is empty or not found.
    // Capacity: max(length + 4 x search length, result length).
    BString replaceOnce(BString const& search, BString const& replacement,
                        int ignoreCase = 0) const;
    // Every occurrence replaced, left to right, replacements never searched again; shares
    // the input when search is empty. Capacity as replaceOnce.
    BString replaceAll(BString const& search, BString const& replacement,
                       int ignoreCase = 0) const;

    // --- Case and byte classes (ASCII only) ----------------------------------------------
    // Capacity: the input's capacity.
    BString toLower() const;
    BString toUpper() const;
    // Through the UTF-32 form (rewrites the shared cache); only ASCII letters change.
    BString uniToLower() const;
    BString uniToUpper() const;
    static char upCase(char c);
    static char loCase(char c);
    // Bytes 1 to 32.
    static bool isWhiteSpace(char c);
    static bool isNumberChar(char c);
    static bool isHexNumberChar(char c);
    static bool isLetterOrNumberChar(char c);
    static bool isLetterOrNumberChar(wchar_t c);
    // 0 to 9 for '0' to '9', else -1.
    static int parseIntChar(char c);

    // --- File names ('/' separates folders; the extension starts at the last '.' when it
    // stands after the last '/') ----------------------------------------------------------
    // After the last '/'; shares the input when there is none; empty when '/' ends the text.
    BString extractFileName() const;
    // The extension with its '.'; empty when there is none.
    BString extractFileExtension() const;
    // Without the extension; shares the input when there is none.
    BString removeFileExtension() const;
    // Without the extension, then ext (which brings its own '.').
    BString changeFileExt(BString const& ext) const;
    BString extractFileNameWithoutExtension() const;
    // One trailing '/' ignored: the text before the last '/'; "/" when that '/' is the first
    // byte; empty when there is none ("/a/b/" gives "/a", unlike Tr::ExtractFileDir).
    BString extractFileDir() const;
    // '/' appended unless the text ends with one (shared then); the empty text gives "/".
    BString addLastBackSlash() const;

    // --- Number parsing: leading white space, decimal forms one '-', digits up to white
    // space or the end; any other byte fails. White space only or a lone '-' gives 0. The
    // value wraps in 32 bits. ---------------------------------------------------------------
    // 0 when the text is not a number.
    int parseInt() const;
    int parseIntDef(int def) const;
    // At most n digits (n < 0: no limit; 0 fails) from byte position pos; false, with out
    // untouched, when pos < 0, pos > 0 and not below length(), or the text there is no number.
    bool parseInt(int& out, int pos, int n) const;
    unsigned int parseHex() const;
    unsigned int parseHexDef(unsigned int def) const;
    bool parseHex(unsigned int& out, int pos, int n) const;

    // --- Formatting (locale-independent) -------------------------------------------------
    static BString fromInt(int value);
    static BString fromInt(long value);
    static BString fromInt(long long value);
    static BString fromInt(unsigned int value);
    static BString fromInt(unsigned long value);
    static BString fromInt(unsigned long long value);
    // printf "%<width>.<precision>lf", the whole text however long; always a '.' as the
    // decimal point.
    static BString fromDouble(double value, int width, int precision);
    // One byte (empty for 0); one code point in UTF-8 (empty for 0).
    static BString fromChar(char c);
    static BString fromChar(wchar_t c);
    // Upper-case hexadecimal with at least minDigits digits (at least 1), all significant
    // digits, at most 8 or 16.
    static BString toHex(unsigned int value, int minDigits = 1);
    static BString toHex(unsigned long value, int minDigits = 1);
    static BString toHex(unsigned long long value, int minDigits = 1);
    // "90 3C 7F": two digits per byte, one space between; empty for count <= 0 or null bytes.
    // Capacity: 3 x count.
    static BString toHexDump(unsigned char const* bytes, int count);
    // printf-style; a result that does not fit into 32768 bytes (or a format error) gives the
    // empty text. Tr::Format returns any length. The string form uses its text as the
    // template, so it must be a message constant, never outside input.
    static BString format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
    static BString format(BString fmt, ...);

    // --- Escaping ------------------------------------------------------------------------
    // Byte 8 -> \a, 9 -> \t, 10 -> \n, 13 -> \r, '\' -> '\\', and '"' -> '\"' when quotes is
    // non-zero; every other byte as it is. Capacity: 2 x length.
    BString escape(int quotes = 0) const;
    // Undoes escape for either quotes flag: \a 8, \n 10, \r 13, \t 9, \x any other byte x; a
    // backslash at the end is dropped. The argument has no effect. Capacity: input length.
    BString unescape(int unused = 0) const;

    // Exact comparison with another string, a byte text or the UTF-8 form of a wide text
    // (null counts as empty); the order is unsigned byte order (it orders every map keyed by
    // strings).
    friend bool operator==(BString const& a, BString const& b) { return a.equals(b); }
    friend bool operator!=(BString const& a, BString const& b) { return !a.equals(b); }
    friend bool operator==(BString const& a, char const* b);
    friend bool operator!=(BString const& a, char const* b) { return !(a == b); }
    friend bool operator==(BString const& a, wchar_t const* b);
    friend bool operator!=(BString const& a, wchar_t const* b) { return !(a == b); }
    friend bool operator<(BString const& a, BString const& b) { return a.order(b) < 0; }
    friend bool operator<=(BString const& a, BString const& b) { return a.order(b) <= 0; }
    friend bool operator>(BString const& a, BString const& b) { return a.order(b) > 0; }
    friend bool operator>=(BString const& a, BString const& b) { return a.order(b) >= 0; }
    // End of the comparing, searching, editing, parsing and formatting members.

private:
    friend class BStringTestPeer;  // tests look at the buffer and its cache
    friend class BStringBuilder;   // writes into a buffer of its own and sets its length

    // The exact byte order of compareWith(other, 0), in line: the texts hold no zero byte
    // before their length, so comparing the common part and then the lengths gives strcmp's
    // order.
    int order(BString const& other) const noexcept {
        int const la = container_->length;
        int const lb = other.container_->length;
        int const c = compareBytes(c_str(), other.c_str(), la < lb ? la : lb);
        return c != 0 ? c : (la > lb) - (la < lb);
    }
    // memcmp's sign; short texts (names, keys) in line, where the call would cost more than
    // the comparison.
    static int compareBytes(char const* a, char const* b, int n) noexcept {
        if (n > 16) {
            return std::memcmp(a, b, static_cast<size_t>(n));
        }
        for (int i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1
                                                                                            : 1;
            }
        }
        return 0;
    }

    // The buffer of `empty`, which default-constructed and moved-from strings hold. Its count
    // is never touched: no string is ever its sole holder, it is never freed, and unrelated
    // threads that hold empty texts do not contend on one count.
    static BStringEmptyBlock emptyBlock_;
    static BStringContainer* emptyContainer() noexcept { return &emptyBlock_.head; }

    struct AdoptTag {};
    // Takes over a buffer whose count already includes this string.
    constexpr BString(BStringContainer* c, AdoptTag) noexcept : container_(c) {}

    static void retain(BStringContainer* c) noexcept {
        if (c != emptyContainer()) {
            c->refCount.fetch_add(1, std::memory_order_relaxed);
        }
    }
    static void release(BStringContainer* c) noexcept {
        if (c != emptyContainer() && c->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            destroy(c);
        }
    }
    static void destroy(BStringContainer* c) noexcept;
    // A new buffer (count 1, no cache) with room for capacity bytes, holding the empty text.
    static BStringContainer* newContainer(int capacity);

    // Helpers for every member that changes the text. Each keeps the buffer's length right.

    // True when this string is the buffer's only holder, so it may change it in place.
    bool isSoleHolder() const noexcept {
        return container_->refCount.load(std::memory_order_acquire) == 1;
    }
    // The text bytes for writing; only after makeOwn or prepareAssign.
    char* ownText() noexcept { return container_->text(); }
    // Ends the text of this string's own buffer at n bytes.
    void setOwnLength(int n) noexcept {
        container_->length = n;
        container_->text()[n] = 0;
    }
    // A converter wrote a terminated text into this string's own buffer from byte `from` on,
    // at most `most` bytes: the length is measured over those bytes only.
    void noteWrittenLength(int from, int most) noexcept;
    // Make own: ensures a buffer of this string's own with capacity >= n, keeping the text.
    // Returns the old buffer when one was replaced: the caller releases it after reading from
    // it (the new text may come from it).
    BStringContainer* makeOwnKeep(int n);
    void makeOwn(int n) {
        if (BStringContainer* old = makeOwnKeep(n)) {
            release(old);
        }
    }
    // Assign: readies a buffer of this string's own for n new bytes (the old text is dropped);
    // returns the replaced buffer for the caller to release once the new bytes are written.
    BStringContainer* prepareAssign(int n);
    // The assign algorithm for n bytes (the bytes may lie in this string's own buffer).
    void assignBytes(char const* bytes, int n);
    // Appends k bytes; the bytes may lie in this string's own buffer.
    void appendBytes(char const* bytes, int k);
    // append(char) when the byte does not fit into room of its own.
    BString& appendByte(char c);
    // Appends the UTF-8 form of a wide, UTF-32 or UTF-16 text (at most maxCount units).
    template <class Unit>
    void appendEncoded(Unit const* text, int maxCount);

    BStringContainer* container_ = nullptr;  // never null
};

// Concatenation: each result has a new buffer of its own with the capacity given.
// Capacity: the sum of both lengths.
BString operator+(BString left, BString const& right);
BString operator+(BString left, char const* right);
BString operator+(char const* left, BString const& right);
// Capacity: length + 1 (a zero byte adds nothing).
BString operator+(BString left, char right);
BString operator+(char left, BString const& right);
// Capacity: length + 4.
BString operator+(BString left, wchar_t right);
BString operator+(wchar_t left, BString const& right);
// Capacity: length + 4 x the number of wide characters.
BString operator+(BString left, wchar_t const* right);
BString operator+(wchar_t const* left, BString const& right);

}  // namespace Tr
