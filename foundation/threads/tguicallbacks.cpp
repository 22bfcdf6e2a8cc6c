#include "foundation/threads/tguicallbacks.h"

#include "foundation/text/bstring.h"

#include <cstring>

namespace Tr {

namespace {

constexpr int kHeaderBytes = 24;  // size, code, four values
constexpr int kNoTextSize = 28;

int roundUp8(int n) {
    return (n + 7) & ~7;
}

}  // namespace

TGUICallbacks::TGUICallbacks()
    // operator new[] aligns well beyond the 8 bytes the records need.
    : buffer_(new int32_t[kCapacity / sizeof(int32_t)]()) {}

TGUICallbacks::~TGUICallbacks() {
    delete[] buffer_;
}

int TGUICallbacks::placeFor(int space) const {
    // Acquire: the reader has finished with the bytes before the position it published.
    const int readPos = readPos_.load(std::memory_order_acquire);
    const int writePos = writePos_;
    // The waiting records run from readPos to writePos, around the end when the writer is
    // behind. The writer never lets its position reach readPos again: equal positions mean
    // an empty ring.
    if (writePos >= readPos) {
        if (capacity_ - writePos >= space) {
            return writePos;
        }
        return space < readPos ? 0 : -1;
    }
    return writePos + space < readPos ? writePos : -1;
}

int32_t* TGUICallbacks::beginRecord(int start, int size, int code, int v1, int v2, int v3, int v4) {
    if (start != writePos_ && capacity_ - writePos_ >= 4) {
        buffer_[writePos_ / 4] = kWrapMarker;
    }
    int32_t* rec = buffer_ + start / 4;
    rec[0] = size;
    rec[1] = code;
    rec[2] = v1;
    rec[3] = v2;
    rec[4] = v3;
    rec[5] = v4;
    return rec;
}

void TGUICallbacks::endRecord(int start, int space) {
    writePos_ = start + space;
    // Release: the reader that sees the count sees the whole record.
    messageCount_.fetch_add(1, std::memory_order_release);
}

bool TGUICallbacks::enqueue(int code, int value1, int value2, int value3, int value4,
                            const char* text, int length) {
    if (text == nullptr || length < 0) {
        length = 0;
    }
    if (length > kMaxTextLength) {
        length = kMaxTextLength;
    }
    const int size = length == 0 ? kNoTextSize : ((length + 32) & ~3);
    const int space = roundUp8(size);

    BLockGuard hold(writeLock_);
    const int start = placeFor(space);
    if (start < 0) {
        droppedCount_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    int32_t* rec = beginRecord(start, size, code, value1, value2, value3, value4);
    char* out = reinterpret_cast<char*>(rec) + kHeaderBytes;
    if (length > 0) {
        std::memcpy(out, text, static_cast<size_t>(length));
    }
    out[length] = '\0';
    endRecord(start, space);
    return true;
}

bool TGUICallbacks::enqueue(int code) {
    return enqueue(code, 0, 0, 0, 0, nullptr, 0);
}

bool TGUICallbacks::enqueue(int code, int value1, int value2, int value3, int value4) {
    return enqueue(code, value1, value2, value3, value4, nullptr, 0);
}

bool TGUICallbacks::enqueue(int code, int value1, const BString& text) {
    return enqueue(code, value1, 0, 0, 0, text.c_str(), text.length());
}

bool TGUICallbacks::enqueue(int code, int value1, int value2, const BString& text) {
    return enqueue(code, value1, value2, 0, 0, text.c_str(), text.length());
}

bool TGUICallbacks::enqueue(int code, int value1, int value2, int value3, const BString& text) {
    return enqueue(code, value1, value2, value3, 0, text.c_str(), text.length());
}

bool TGUICallbacks::enqueue(int code, int value1, int value2, int value3, const char* text) {
    const int length = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
    return enqueue(code, value1, value2, value3, 0, text, length);
}

bool TGUICallbacks::enqueue(int code, int value1, int value2, int value3, const char* text,
                            int length) {
    return enqueue(code, value1, value2, value3, 0, text, length);
}

bool TGUICallbacks::enqueue(int code, int value1, int value2, int value3, int value4,
                            const BString& text) {
    return enqueue(code, value1, value2, value3, value4, text.c_str(), text.length());
}

bool TGUICallbacks::enqueue(int code, int value1, int value2, int value3, int value4,
                            const char* text) {
    const int length = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
    return enqueue(code, value1, value2, value3, value4, text, length);
}

bool TGUICallbacks::enqueueMidi(int code, const unsigned char* bytes, int count, int value1,
                                int value2, int value3, int value4) {
    static const char kHex[] = "0123456789ABCDEF";
    if (bytes == nullptr || count < 0) {
        count = 0;
    }
    if (count > kMaxMidiLength) {
        count = kMaxMidiLength;
    }
    const int size = count == 0 ? kNoTextSize : ((3 * count + 31) & ~3);
    const int space = roundUp8(size);

    BLockGuard hold(writeLock_);
    const int start = placeFor(space);
    if (start < 0) {
        droppedCount_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    int32_t* rec = beginRecord(start, size, code, value1, value2, value3, value4);
    char* out = reinterpret_cast<char*>(rec) + kHeaderBytes;
    for (int i = 0; i < count; ++i) {
        *out++ = kHex[bytes[i] >> 4];
        *out++ = kHex[bytes[i] & 0x0F];
        *out++ = ' ';
    }
    // The last separator becomes the terminator; no bytes give an empty text.
    if (count > 0) {
        --out;
    }
    *out = '\0';
    endRecord(start, space);
    return true;
}

int TGUICallbacks::getReadMessageCount() const {
    return messageCount_.load(std::memory_order_acquire);
}

int TGUICallbacks::oldestRecord(int readPos) const {
    if (capacity_ - readPos <= 3 || buffer_[readPos / 4] == kWrapMarker) {
        return 0;
    }
    return readPos;
}

const int32_t* TGUICallbacks::readMessage() {
    BLockGuard hold(readLock_);
    if (messageCount_.load(std::memory_order_acquire) <= 0) {
        return nullptr;
    }
    const int start = oldestRecord(readPos_.load(std::memory_order_relaxed));
    return buffer_ + start / 4 + 1;
}

bool TGUICallbacks::removeReadMessage() {
    BLockGuard hold(readLock_);
    if (messageCount_.load(std::memory_order_acquire) <= 0) {
        return false;
    }
    const int start = oldestRecord(readPos_.load(std::memory_order_relaxed));
    const int next = start + roundUp8(buffer_[start / 4]);
    // Release: a writer that sees the new position may reuse the bytes before it.
    readPos_.store(next, std::memory_order_release);
    messageCount_.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

void TGUICallbacks::clear() {
    // Both locks, always in this order (only clear takes both): a writer in progress finishes
    // first, so the count never names a record that is half written.
    BLockGuard writing(writeLock_);
    BLockGuard reading(readLock_);
    readPos_.store(writePos_, std::memory_order_release);
    messageCount_.store(0, std::memory_order_release);
}

void* TGUICallbacks::getWriteAddress(int size, void** end) {
    const int space = roundUp8(size);
    const int start = capacity_ - writePos_ >= space ? writePos_ : 0;
    char* base = reinterpret_cast<char*>(buffer_);
    if (end != nullptr) {
        *end = base + start + space;
    }
    return base + start;
}

int TGUICallbacks::getDroppedCount() const {
    return droppedCount_.load(std::memory_order_relaxed);
}

}  // namespace Tr
