#include "platform/midi/alsa/alsaeventcoder.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace Tr {
namespace midisys {

namespace {

// The coder's own buffer holds one message but System Exclusive, which is coded here.
constexpr std::size_t kCoderBuffer = 16;

// The longest MIDI form of one event other than System Exclusive: a 14-bit parameter number
// and value as four controller messages.
constexpr std::size_t kLongestShortForm = 16;

}  // namespace

AlsaEventEncoder::AlsaEventEncoder()
{
    if (snd_midi_event_new(kCoderBuffer, &coder_) != 0)
        coder_ = nullptr;
}

AlsaEventEncoder::~AlsaEventEncoder()
{
    if (coder_ != nullptr)
        snd_midi_event_free(coder_);
}

void AlsaEventEncoder::reset()
{
    inSysex_ = false;
    if (coder_ != nullptr)
        snd_midi_event_reset_encode(coder_);
}

bool AlsaEventEncoder::flushSysex(const uint8_t* begin, const uint8_t* end, Sink sink,
                                  void* context)
{
    if (begin == end)
        return true;
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_sysex(&ev, static_cast<unsigned int>(end - begin),
                         const_cast<uint8_t*>(begin));
    return sink(context, &ev);
}

bool AlsaEventEncoder::encode(const uint8_t* data, std::size_t n, Sink sink, void* context)
{
    if (coder_ == nullptr || sink == nullptr || (data == nullptr && n > 0))
        return false;
    // Every packet starts afresh: a status from the packet before is not carried over.
    snd_midi_event_reset_encode(coder_);
    std::size_t pending = 0;  // bytes of the message the coder is collecting
    const uint8_t* const end = data + n;
    const uint8_t* piece = data;  // start of the System Exclusive bytes not yet sent
    const uint8_t* p = data;
    while (p < end) {
        const uint8_t b = *p;
        if (inSysex_) {
            if (b < 0x80) {
                ++p;
                if (static_cast<std::size_t>(p - piece) == kSysexPiece) {
                    if (!flushSysex(piece, p, sink, context))
                        return false;
                    piece = p;
                }
                continue;
            }
            if (b == 0xF7) {
                ++p;
                inSysex_ = false;
                if (!flushSysex(piece, p, sink, context))
                    return false;
                continue;
            }
            // Real-time bytes may stand inside the message; they go out between its pieces.
            // Any other status ends the message unfinished: its bytes go out as they are.
            if (!flushSysex(piece, p, sink, context))
                return false;
            if (b < 0xF8)
                inSysex_ = false;
            else
                piece = p + 1;
        }
        if (b == 0xF0) {
            dropped_ += pending;
            pending = 0;
            snd_midi_event_reset_encode(coder_);
            inSysex_ = true;
            piece = p;
            ++p;
            continue;
        }
        if (b == 0xF7) {
            ++dropped_;  // the end of a message that never started
            ++p;
            continue;
        }
        if (b >= 0x80 && b < 0xF8) {
            dropped_ += pending;  // the coder drops an unfinished message at a new status
            pending = 0;
        }
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        const int r = snd_midi_event_encode_byte(coder_, b, &ev);
        ++p;
        if (b >= 0xF8) {
            if (r == 1 && ev.type != SND_SEQ_EVENT_NONE) {
                if (!sink(context, &ev))
                    return false;
            } else {
                ++dropped_;  // an undefined real-time byte
            }
            // A real-time byte inside System Exclusive: the message goes on after it.
            if (inSysex_)
                piece = p;
            continue;
        }
        ++pending;
        if (r == 1 && ev.type != SND_SEQ_EVENT_NONE) {
            pending = 0;
            if (!sink(context, &ev))
                return false;
        }
    }
    dropped_ += pending;  // an incomplete message at the packet's end
    if (inSysex_)
        return flushSysex(piece, end, sink, context);
    return true;
}

AlsaEventDecoder::AlsaEventDecoder()
{
    if (snd_midi_event_new(kCoderBuffer, &coder_) != 0) {
        coder_ = nullptr;
        return;
    }
    // The system's message splitter needs the status byte in front of every message.
    snd_midi_event_no_status(coder_, 1);
}

AlsaEventDecoder::~AlsaEventDecoder()
{
    if (coder_ != nullptr)
        snd_midi_event_free(coder_);
}

std::size_t AlsaEventDecoder::decode(const snd_seq_event* event, uint8_t* out,
                                     std::size_t capacity)
{
    if (coder_ == nullptr || event == nullptr)
        return 0;
    if (event->type == SND_SEQ_EVENT_SYSEX) {
        const std::size_t len = event->data.ext.len;
        if (event->data.ext.ptr == nullptr)
            return 0;
        if (len <= capacity && out != nullptr)
            std::memcpy(out, event->data.ext.ptr, len);
        return len;
    }
    uint8_t bytes[kLongestShortForm];
    const long r = snd_midi_event_decode(coder_, bytes, sizeof bytes, event);
    if (r <= 0)
        return 0;
    const std::size_t len = static_cast<std::size_t>(r);
    if (len <= capacity && out != nullptr)
        std::memcpy(out, bytes, len);
    return len;
}

}  // namespace midisys
}  // namespace Tr
