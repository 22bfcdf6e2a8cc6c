#pragma once

#include <cstddef>
#include <cstdint>

// The ALSA headers stay inside the .cpp files; these are their structures' tags.
struct snd_seq_event;
struct snd_midi_event;

namespace Tr {
namespace midisys {

/** Turns the bytes of outgoing packets into sequencer events. One encoder per stream of
    packets (an output port and its destination, or a virtual source): a System Exclusive
    message may span several packets, and the encoder remembers that it is inside one. Any
    other message must start with its status byte in every packet; running status is not
    carried from one packet to the next.

    Owned by its user, who serialises the calls (the send lock of the handle). */
class AlsaEventEncoder {
public:
    /** The most bytes of a System Exclusive message one event carries. The kernel copies a
        variable-length event into its pool of small cells, and a long message in one event
        would not fit into the pool, so long messages go out in pieces of this size. */
    static constexpr std::size_t kSysexPiece = 256;

    /** Receives each event; the event and the bytes it points at are valid only during the
        call, and the receiver may set its addressing (source, destination, queue, time).
        Returning false stops the encoding. */
    using Sink = bool (*)(void* context, snd_seq_event* event);

    AlsaEventEncoder();
    ~AlsaEventEncoder();
    AlsaEventEncoder(const AlsaEventEncoder&) = delete;
    AlsaEventEncoder& operator=(const AlsaEventEncoder&) = delete;

    /** False when the encoder could not be made (out of memory); encode then fails. */
    bool valid() const { return coder_ != nullptr; }

    /** Hands the events of one packet's bytes to the sink, in order. Bytes that make no
        message (data bytes without a status, an undefined status, an incomplete message at
        the packet's end) are left out; `dropped` counts them. False when the sink stopped or
        the encoder is not valid. */
    bool encode(const uint8_t* data, std::size_t n, Sink sink, void* context);

    /** Bytes left out since the encoder was made. */
    std::size_t dropped() const { return dropped_; }

    /** Forgets an unfinished System Exclusive message (the stream was flushed or changed). */
    void reset();

private:
    bool flushSysex(const uint8_t* begin, const uint8_t* end, Sink sink, void* context);

    snd_midi_event* coder_ = nullptr;
    bool inSysex_ = false;      // the last packet ended inside a System Exclusive message
    std::size_t dropped_ = 0;
};

/** Turns incoming sequencer events back into MIDI bytes, always with their status byte (the
    system's message splitter knows no running status). One decoder per sender, used by the
    receive thread only. */
class AlsaEventDecoder {
public:
    AlsaEventDecoder();
    ~AlsaEventDecoder();
    AlsaEventDecoder(const AlsaEventDecoder&) = delete;
    AlsaEventDecoder& operator=(const AlsaEventDecoder&) = delete;

    /** False when the decoder could not be made (out of memory); decode then gives 0. */
    bool valid() const { return coder_ != nullptr; }

    /** The number of bytes the event's MIDI form takes, written to `out` only when they fit
        into `capacity` (the caller may retry with a larger buffer). A System Exclusive event
        gives its piece as it came. 0 for an event that carries no MIDI message (announcements,
        subscriptions, queue control). */
    std::size_t decode(const snd_seq_event* event, uint8_t* out, std::size_t capacity);

private:
    snd_midi_event* coder_ = nullptr;
};

}  // namespace midisys
}  // namespace Tr
