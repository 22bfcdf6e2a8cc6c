#include "foundation/text/bstring.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/text/bunicodeutils.h"

namespace Tr {

namespace {

// Far above any real number of holders: even if a count were taken on the empty text, no
// string would take it for its sole holder and change it in place.
constexpr int32_t kImmortalCount = 1 << 30;

static_assert(offsetof(BStringEmptyBlock, text) == sizeof(BStringContainer),
              "the empty text must lie where BStringContainer::text() looks");

// The shared empty text converts to a static zero unit and never gets a cache: it is shared by
// unrelated code on every thread, so writing a cache into it would race.
unsigned int zero32[1] = {0};
unsigned short zero16[1] = {0};
wchar_t zeroWide[1] = {0};

bool isEmptyBlock(BStringContainer const* c) {
    return c->text() == BString::empty.c_str();
}

unsigned char const* bytesOf(char const* s) {
    return reinterpret_cast<unsigned char const*>(s);
}

unsigned char* bytesOf(char* s) {
    return reinterpret_cast<unsigned char*>(s);
}

BStringCache* cacheOf(BStringContainer* c) {
    if (!c->cache) {
        c->cache = new BStringCache;
    }
    return c->cache;
}

// Makes sure block holds `need` units: reused when the recorded room is large enough, else
// allocated anew with exactly that many. The room always records the last need.
template <class T>
T* reserveBlock(T*& block, int32_t& room, int need) {
    if (room < need) {
        std::free(block);
        block = nullptr;
        room = 0;
        block = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(need)));
        if (!block) {
            throw std::bad_alloc();
        }
    }
    room = need;
    return block;
}

template <class Out>
Out* convertTo32(BStringContainer* c, Out* zero) {
    if (isEmptyBlock(c)) {
        return zero;
    }
    unsigned char const* text = bytesOf(c->text());
    int m = BUnicodeUtils::convert8to32(text, static_cast<Out*>(nullptr), BString::kAll);
    BStringCache* cache = cacheOf(c);
    // The block is typed as unsigned int in the cache; wchar_t output writes it as wchar_t.
    unsigned int* block = reserveBlock(cache->utf32, cache->utf32Room, m + 1);
    Out* out = reinterpret_cast<Out*>(block);
    BUnicodeUtils::convert8to32(text, out, BString::kAll);
    return out;
}

}  // namespace

// Constant-initialised, so strings made by static initialisers of any unit share it, and
// strings destroyed after the static destructors ran never touch freed memory.
BStringEmptyBlock BString::emptyBlock_ = {{kImmortalCount, 0}, {0}};
const BString BString::empty(&emptyBlock_.head, BString::AdoptTag{});

// --- BStringContainer -------------------------------------------------------------------

unsigned int* BStringContainer::getUTF32() {
    return convertTo32<unsigned int>(this, zero32);
}

wchar_t* BStringContainer::getWChar() {
    return convertTo32<wchar_t>(this, zeroWide);
}

unsigned short* BStringContainer::getUTF16() {
    if (isEmptyBlock(this)) {
        return zero16;
    }
    unsigned char const* bytes = bytesOf(text());
    int units = BUnicodeUtils::convert8to16(bytes, nullptr, BString::kAll);
    BStringCache* c = cacheOf(this);
    unsigned short* block = reserveBlock(c->utf16, c->utf16Room, units + 1);
    BUnicodeUtils::convert8to16(bytes, block, BString::kAll);
    return block;
}

// --- Buffer management ------------------------------------------------------------------

void BString::destroy(BStringContainer* c) noexcept {
    if (c == emptyContainer()) {
        return;
    }
    if (c->cache) {
        std::free(c->cache->utf16);
        std::free(c->cache->utf32);
        delete c->cache;
    }
    c->~BStringContainer();
    std::free(c);
}

BStringContainer* BString::newContainer(int capacity) {
    if (capacity < 0) {
        capacity = 0;
    }
    void* block = std::malloc(sizeof(BStringContainer) + static_cast<size_t>(capacity) + 1);
    if (!block) {
        throw std::bad_alloc();
    }
    BStringContainer* c = new (block) BStringContainer(1, capacity);
    c->text()[0] = 0;
    return c;
}

BStringContainer* BString::makeOwnKeep(int n) {
    BStringContainer* old = container_;
    if (old->capacity >= n && isSoleHolder()) {
        return nullptr;
    }
    // Growth is to exactly what is asked, never by a factor; a buffer never shrinks.
    BStringContainer* c = newContainer(n > old->capacity ? n : old->capacity);
    // Only the text and its terminator: the bytes behind it mean nothing.
    std::memcpy(c->text(), old->text(), static_cast<size_t>(old->length) + 1);
    c->length = old->length;
    container_ = c;
    return old;
}

void BString::noteWrittenLength(int from, int most) noexcept {
    container_->length = from + bstrlen(ownText() + from, most);
}

BStringContainer* BString::prepareAssign(int n) {
    BStringContainer* old = container_;
    if (n > old->capacity) {
        container_ = newContainer(n);
        return old;
    }
    if (isSoleHolder()) {
        return nullptr;
    }
    container_ = newContainer(old->capacity);
    return old;
}

void BString::assignBytes(char const* bytes, int n) {
    BStringContainer* old = prepareAssign(n);
    // The bytes may be part of this string's own text: the old buffer is released only after
    // they were copied, and an in-place copy may overlap.
    if (n > 0) {
        std::memmove(ownText(), bytes, static_cast<size_t>(n));
    }
    setOwnLength(n);
    if (old) {
        release(old);
    }
}

void BString::appendBytes(char const* bytes, int k) {
    if (k <= 0) {
        return;
    }
    int const len = length();
    BStringContainer* old = makeOwnKeep(len + k);
    std::memmove(ownText() + len, bytes, static_cast<size_t>(k));
    setOwnLength(len + k);
    if (old) {
        release(old);
    }
}

// --- Construction -----------------------------------------------------------------------

BString::BString(BString const& other, int maxLength, int capacity) {
    if (maxLength == kAll && capacity < 0) {
        container_ = other.container_;
        retain(container_);
        return;
    }
    int const otherLen = other.length();
    int n = maxLength < otherLen ? (maxLength > 0 ? maxLength : 0) : otherLen;
    container_ = newContainer(capacity > n ? capacity : n);
    std::memcpy(ownText(), other.c_str(), static_cast<size_t>(n));
    setOwnLength(n);
}

BString::BString(char const* text, int maxLength, int capacity) {
    int n = bstrlen(text, maxLength);
    container_ = newContainer(capacity > n ? capacity : n);
    if (n > 0) {
        std::memcpy(ownText(), text, static_cast<size_t>(n));
    }
    setOwnLength(n);
}

BString::BString(unsigned char const* text, int maxLength, int capacity)
    : BString(reinterpret_cast<char const*>(text), maxLength, capacity) {}

BString::BString(wchar_t const* text, int maxCount, int capacity) {
    int n = BUnicodeUtils::convert32to8(text, nullptr, maxCount);
    container_ = newContainer(capacity > n ? capacity : n);
    BUnicodeUtils::convert32to8(text, bytesOf(ownText()), maxCount);
    noteWrittenLength(0, n);
}

BString::BString(unsigned int const* text, int maxCount, int capacity) {
    int n = BUnicodeUtils::convert32to8(text, nullptr, maxCount);
    container_ = newContainer(capacity > n ? capacity : n);
    BUnicodeUtils::convert32to8(text, bytesOf(ownText()), maxCount);
    noteWrittenLength(0, n);
}

BString::BString(unsigned short const* text, int maxCount, int capacity) {
    int n = BUnicodeUtils::convert16to8(text, nullptr, maxCount);
    container_ = newContainer(capacity > n ? capacity : n);
    BUnicodeUtils::convert16to8(text, bytesOf(ownText()), maxCount);
    noteWrittenLength(0, n);
}

BString::BString(cf::StringRef str) {
    int units = cf::StringGetLength(str);
    if (units == 0) {
        container_ = empty.container_;
        retain(container_);
        return;
    }
    // Three UTF-8 bytes cover any UTF-16 unit (a pair of two becomes four bytes).
    int room = 3 * units;
    container_ = newContainer(room);
    if (!cf::StringGetCString(str, ownText(), room + 1, cf::Encoding::UTF8)) {
        ownText()[0] = 0;
    }
    noteWrittenLength(0, room);
}

// --- Assignment -------------------------------------------------------------------------

BString& BString::operator=(BString const& other) noexcept {
    // Take the new share before dropping the old one: the two may be the same buffer.
    BStringContainer* old = container_;
    retain(other.container_);
    container_ = other.container_;
    release(old);
    return *this;
}

BString& BString::assign(char const* text, int maxLength) {
    assignBytes(text, bstrlen(text, maxLength));
    return *this;
}

BString& BString::assign(wchar_t const* text, int maxCount) {
    int n = BUnicodeUtils::convert32to8(text, nullptr, maxCount);
    BStringContainer* old = prepareAssign(n);
    BUnicodeUtils::convert32to8(text, bytesOf(ownText()), maxCount);
    noteWrittenLength(0, n);
    if (old) {
        release(old);  // after the conversion: the text may be this buffer's own cache
    }
    return *this;
}

BString& BString::assign(unsigned int const* text, int maxCount) {
    int n = BUnicodeUtils::convert32to8(text, nullptr, maxCount);
    BStringContainer* old = prepareAssign(n);
    BUnicodeUtils::convert32to8(text, bytesOf(ownText()), maxCount);
    noteWrittenLength(0, n);
    if (old) {
        release(old);
    }
    return *this;
}

BString& BString::assign(unsigned short const* text, int maxCount) {
    int n = BUnicodeUtils::convert16to8(text, nullptr, maxCount);
    BStringContainer* old = prepareAssign(n);
    BUnicodeUtils::convert16to8(text, bytesOf(ownText()), maxCount);
    noteWrittenLength(0, n);
    if (old) {
        release(old);
    }
    return *this;
}

BString& BString::assign(char c) {
    assignBytes(&c, c != 0 ? 1 : 0);
    return *this;
}

BString& BString::assign(wchar_t c) {
    return assign(&c, 1);
}

// --- Access -----------------------------------------------------------------------------

int BString::uniLength() const {
    return BUnicodeUtils::uniLen(bytesOf(c_str()));
}

unsigned int const* BString::toUTF32() const {
    return container_->getUTF32();
}

wchar_t const* BString::toWChar() const {
    return container_->getWChar();
}

unsigned int BString::uniCharAt(int pos) const {
    return container_->getUTF32()[pos];
}

wchar_t BString::wcharAt(int pos) const {
    return container_->getWChar()[pos];
}

unsigned short const* BString::toUTF16() const {
    return container_->getUTF16();
}

cf::StringRef BString::toCFString() const {
    return cf::StringCreateWithCString(c_str(), cf::Encoding::UTF8);
}

// --- Capacity and clearing --------------------------------------------------------------

void BString::setCapacity(int n) {
    makeOwn(n);
}

void BString::makeUnique(int n) {
    makeOwn(n < 0 ? container_->capacity : n);
}

void BString::setLength(int n) {
    int len = length();
    if (n > len) {
        makeOwn(n);
        return;
    }
    makeOwn(container_->capacity);
    setOwnLength(n < 0 ? 0 : n);
}

void BString::eraseWithNewCapacity(int n) {
    BStringContainer* old = prepareAssign(n < 0 ? 0 : n);
    setOwnLength(0);
    if (old) {
        release(old);
    }
}

void BString::clear() {
    if (isSoleHolder()) {
        setOwnLength(0);
        return;
    }
    *this = empty;
}

// --- Appending --------------------------------------------------------------------------

BString& BString::append(BString const& other) {
    // other may be this string: appendBytes keeps the old buffer until the bytes are copied.
    appendBytes(other.c_str(), other.length());
    return *this;
}

BString& BString::append(char const* text, int maxLength) {
    appendBytes(text, bstrlen(text, maxLength));
    return *this;
}

BString& BString::appendByte(char c) {
    if (c != 0) {
        appendBytes(&c, 1);
    }
    return *this;
}

BString& BString::append(wchar_t c) {
    return append(&c, 1);
}

namespace {

// The UTF-8 form of each kind of wide text, counted (out null) or written.
int toUtf8(wchar_t const* in, unsigned char* out, int limit) {
    return BUnicodeUtils::convert32to8(in, out, limit);
}
int toUtf8(unsigned int const* in, unsigned char* out, int limit) {
    return BUnicodeUtils::convert32to8(in, out, limit);
}
int toUtf8(unsigned short const* in, unsigned char* out, int limit) {
    return BUnicodeUtils::convert16to8(in, out, limit);
}

}  // namespace

template <class Unit>
void BString::appendEncoded(Unit const* text, int maxCount) {
    int k = toUtf8(text, nullptr, maxCount);
    if (k > 0) {
        int len = length();
        BStringContainer* old = makeOwnKeep(len + k);
        toUtf8(text, bytesOf(ownText() + len), maxCount);
        noteWrittenLength(len, k);
        if (old) {
            release(old);  // after the conversion: the text may be the old buffer's cache
        }
    }
}

BString& BString::append(wchar_t const* text, int maxCount) {
    appendEncoded(text, maxCount);
    return *this;
}

BString& BString::append(unsigned int const* text, int maxCount) {
    appendEncoded(text, maxCount);
    return *this;
}

BString& BString::append(unsigned short const* text, int maxCount) {
    appendEncoded(text, maxCount);
    return *this;
}

// --- Concatenation ----------------------------------------------------------------------

BString operator+(BString left, BString const& right) {
    int ll = left.length();
    int rl = right.length();
    BString result(left, BString::kAll, ll + rl);
    result.append(right);
    return result;
}

BString operator+(BString left, char const* right) {
    int ll = left.length();
    int rl = bstrlen(right);
    BString result(left, BString::kAll, ll + rl);
    result.append(right, rl);
    return result;
}

BString operator+(char const* left, BString const& right) {
    int ll = bstrlen(left);
    BString result(left, ll, ll + right.length());
    result.append(right);
    return result;
}

BString operator+(BString left, char right) {
    BString result(left, BString::kAll, left.length() + 1);
    result.append(right);
    return result;
}

BString operator+(char left, BString const& right) {
    BString result(&left, left != 0 ? 1 : 0, right.length() + 1);
    result.append(right);
    return result;
}

BString operator+(BString left, wchar_t right) {
    BString result(left, BString::kAll, left.length() + 4);
    result.append(right);
    return result;
}

BString operator+(wchar_t left, BString const& right) {
    BString result(&left, 1, 4 + right.length());
    result.append(right);
    return result;
}

BString operator+(BString left, wchar_t const* right) {
    int n = BUnicodeUtils::len(right, BString::kAll);
    BString result(left, BString::kAll, left.length() + 4 * n);
    result.append(right, n);
    return result;
}

BString operator+(wchar_t const* left, BString const& right) {
    int n = BUnicodeUtils::len(left, BString::kAll);
    BString result(left, n, 4 * n + right.length());
    result.append(right);
    return result;
}

}  // namespace Tr
