#pragma once

#include "foundation/threads/block.h"

#include <atomic>
#include <cstdint>

namespace Tr {

class BString;

/** A queue of small messages that writer threads append and one reader takes in order.

    A message is a code, four integers and an optional text (at most 10000 bytes), or a block of
    MIDI bytes (at most 3333) written out as hexadecimal text ("90 3C 7F"). The messages live in
    one fixed ring of 196608 bytes as records that start on 8-byte boundaries:

        int32 size | int32 code | int32 value 1 .. value 4 | text bytes, NUL

    A record without text has the size 28 and takes 32 bytes; a text of n bytes gives the size
    (n + 32) rounded down to a multiple of 4; the space taken is the size rounded up to 8. The
    size 0x0FFFFFFF marks the end of the used part of the ring: reading goes on at its start.

    Writers on any number of threads are serialised by the writing lock; the reader side
    (`readMessage`, `removeReadMessage`, `clear`) by the reading lock. A writer and the reader
    run at the same time, linked only by the atomic message count and read position.

    A writer never overwrites waiting records: when a record does not fit into the free part of
    the ring, the new message is dropped, counted (`getDroppedCount`) and `enqueue` returns
    false. The caller's text and bytes are copied, so they may go away after the call. */
class TGUICallbacks {
public:
    static constexpr int kCapacity = 0x30000;       ///< bytes of the ring
    static constexpr int kWrapMarker = 0x0FFFFFFF;  ///< size field: continue at the start
    static constexpr int kMaxTextLength = 10000;    ///< longer texts are cut
    static constexpr int kMaxMidiLength = 3333;     ///< more MIDI bytes are cut

    TGUICallbacks();
    virtual ~TGUICallbacks();

    TGUICallbacks(const TGUICallbacks&) = delete;
    TGUICallbacks& operator=(const TGUICallbacks&) = delete;

    /** Appends one message: code, four values and `length` bytes of `text` (a length of 0 or
        below, or a null text, gives a record without text; a length above 10000 is cut to
        10000). Returns false when the ring has no room for it (the message is dropped and
        counted). Any thread. */
    bool enqueue(int code, int value1, int value2, int value3, int value4, const char* text,
                 int length);

    bool enqueue(int code);
    bool enqueue(int code, int value1, int value2, int value3, int value4);
    bool enqueue(int code, int value1, const BString& text);
    bool enqueue(int code, int value1, int value2, const BString& text);
    bool enqueue(int code, int value1, int value2, int value3, const BString& text);
    /** `text` is NUL-terminated (null: no text). */
    bool enqueue(int code, int value1, int value2, int value3, const char* text);
    bool enqueue(int code, int value1, int value2, int value3, const char* text, int length);
    bool enqueue(int code, int value1, int value2, int value3, int value4, const BString& text);
    /** `text` is NUL-terminated (null: no text). */
    bool enqueue(int code, int value1, int value2, int value3, int value4, const char* text);

    /** Appends one message whose text is the bytes as two upper-case hexadecimal digits each,
        separated by spaces (3n - 1 characters). At most 3333 bytes are taken; a count of 0 or
        below, or null bytes, give a record of size 28 with an empty text. Returns false when
        the message was dropped for want of room. Any thread. */
    bool enqueueMidi(int code, const unsigned char* bytes, int count, int value1, int value2,
                     int value3, int value4);

    /** Messages written and not yet removed. Any thread. */
    int getReadMessageCount() const;

    /** The oldest waiting message, as a pointer to its code field (followed by the four values
        and, when the size field before it is above 28, the NUL-terminated text); null when none
        is waiting. The message stays queued; the pointer is valid until `removeReadMessage` or
        `clear`. Reader side. */
    const int32_t* readMessage();

    /** Removes the oldest waiting message; false when none is waiting. Reader side. */
    bool removeReadMessage();

    /** Drops every waiting message. Reader side; safe while writers enqueue (it waits for the
        writer in progress). A pointer from `readMessage` is invalid afterwards. */
    void clear();

    /** Where a record of `size` bytes (rounded up to 8) would be written next, with `*end` set
        to that start plus the rounded size. Takes no lock and does not check for room: for a
        caller that holds the writing side by other means. */
    void* getWriteAddress(int size, void** end);

    /** Messages dropped because the ring had no room for them. Any thread. */
    int getDroppedCount() const;

private:
    // Where a record of `space` bytes goes, or -1 when it would reach waiting records.
    // Writing lock held.
    int placeFor(int space) const;
    // Writes the header (and the wrap marker when the record goes to the start), returns the
    // record's first word. Writing lock held; `start` from placeFor.
    int32_t* beginRecord(int start, int size, int code, int v1, int v2, int v3, int v4);
    // Publishes the record to the reader.
    void endRecord(int start, int space);
    // Byte offset of the oldest record given the read position. Reading lock held, count > 0.
    int oldestRecord(int readPos) const;

    BLock writeLock_;                   // serialises the writers (and clear)
    BLock readLock_;                    // serialises the reader side
    std::atomic<int> readPos_{0};       // byte offset; written under readLock_, read by writers
    int writePos_ = 0;                  // byte offset; under writeLock_
    std::atomic<int> messageCount_{0};  // raised after a record is complete, lowered after
                                        // the read position has moved
    std::atomic<int> droppedCount_{0};
    int capacity_ = kCapacity;
    int32_t* buffer_ = nullptr;  // capacity_ bytes, owned
};

}  // namespace Tr
