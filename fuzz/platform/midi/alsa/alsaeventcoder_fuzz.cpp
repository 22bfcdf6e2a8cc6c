// Packet bytes from anywhere in the engine through the sequencer's event encoder and back
// through the decoder. The input is a series of packets, each one length byte and its bytes.

#include "platform/midi/alsa/alsaeventcoder.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace {

struct Check {
    Tr::midisys::AlsaEventDecoder decoder;
};

bool Sink(void* context, snd_seq_event* event)
{
    auto* check = static_cast<Check*>(context);
    uint8_t out[Tr::midisys::AlsaEventEncoder::kSysexPiece];
    const std::size_t len = check->decoder.decode(event, out, sizeof out);
    if (event->type == SND_SEQ_EVENT_SYSEX) {
        // A piece is never empty and never longer than the encoder's limit.
        if (len == 0 || len > Tr::midisys::AlsaEventEncoder::kSysexPiece)
            std::abort();
    } else if (len == 0 || len > sizeof out || out[0] < 0x80) {
        // Every other event is one message that starts with its status byte.
        std::abort();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tr::midisys::AlsaEventEncoder encoder;
    Check check;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t n = data[i++];
        const std::size_t take = n < size - i ? n : size - i;
        if (!encoder.encode(data + i, take, &Sink, &check))
            std::abort();
        i += take;
    }
    return 0;
}
