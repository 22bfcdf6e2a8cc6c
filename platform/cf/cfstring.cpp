#include "platform/cf/cfstring.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Tr {
namespace cf {

// One heap block: the header, then the zero-terminated UTF-8 bytes.
struct StringObject {
    mutable std::atomic<int32_t> refCount{1};
    int32_t bytes = 0;  // UTF-8 bytes, terminator not counted
    int32_t units = 0;  // UTF-16 units
    char const* text() const { return reinterpret_cast<char const*>(this + 1); }
};

namespace {

// Strict UTF-8 check that also counts UTF-16 units; false for anything malformed.
bool validUtf8(unsigned char const* s, int32_t* bytes, int32_t* units) {
    int32_t n = 0;
    int32_t u = 0;
    while (s[n] != 0) {
        unsigned int b0 = s[n];
        int len;
        unsigned int cp;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07;
        } else {
            return false;
        }
        for (int i = 1; i < len; ++i) {
            unsigned int b = s[n + i];
            if ((b & 0xC0) != 0x80) {
                return false;  // includes the terminator in mid-sequence
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        static constexpr unsigned int kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        u += cp > 0xFFFF ? 2 : 1;
        n += len;
    }
    *bytes = n;
    *units = u;
    return true;
}

}  // namespace

StringRef StringCreateWithCString(char const* text, Encoding encoding) {
    if (!text || encoding != Encoding::UTF8) {
        return nullptr;
    }
    int32_t bytes = 0;
    int32_t units = 0;
    if (!validUtf8(reinterpret_cast<unsigned char const*>(text), &bytes, &units)) {
        return nullptr;
    }
    void* block = std::malloc(sizeof(StringObject) + static_cast<size_t>(bytes) + 1);
    if (!block) {
        throw std::bad_alloc();
    }
    StringObject* str = new (block) StringObject;
    str->bytes = bytes;
    str->units = units;
    std::memcpy(reinterpret_cast<char*>(str + 1), text, static_cast<size_t>(bytes) + 1);
    return str;
}

bool StringGetCString(StringRef str, char* buffer, int size, Encoding encoding) {
    if (!buffer || size < 1) {
        return false;
    }
    buffer[0] = 0;
    if (!str || encoding != Encoding::UTF8 || str->bytes >= size) {
        return false;
    }
    std::memcpy(buffer, str->text(), static_cast<size_t>(str->bytes) + 1);
    return true;
}

int StringGetLength(StringRef str) {
    return str ? str->units : 0;
}

StringRef Retain(StringRef str) {
    if (str) {
        str->refCount.fetch_add(1, std::memory_order_relaxed);
    }
    return str;
}

void Release(StringRef str) {
    if (str && str->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        StringObject* own = const_cast<StringObject*>(str);
        own->~StringObject();
        std::free(own);
    }
}

}  // namespace cf
}  // namespace Tr
