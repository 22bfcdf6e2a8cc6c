#include "platform/midi/alsa/alsaeventcoder.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Tr {
namespace midisys {
namespace {

using Bytes = std::vector<uint8_t>;

struct Coded {
    std::vector<Bytes> messages;  // each event's bytes, decoded again
    std::vector<int> types;       // each event's type
    std::size_t dropped = 0;
};

struct Collector {
    AlsaEventDecoder decoder;
    Coded* coded = nullptr;
    int stopAfter = -1;  // events to take before the sink stops the encoding; -1: all
};

bool Collect(void* context, snd_seq_event* event)
{
    auto* c = static_cast<Collector*>(context);
    const std::size_t len = c->decoder.decode(event, nullptr, 0);
    Bytes bytes(len);
    EXPECT_EQ(c->decoder.decode(event, bytes.data(), bytes.size()), len);
    c->coded->messages.push_back(bytes);
    c->coded->types.push_back(event->type);
    return c->stopAfter < 0 || static_cast<int>(c->coded->messages.size()) < c->stopAfter;
}

/** The packets through one encoder, and each event it made back through one decoder. */
Coded Code(const std::vector<Bytes>& packets)
{
    Coded coded;
    Collector c;
    c.coded = &coded;
    AlsaEventEncoder encoder;
    EXPECT_TRUE(encoder.valid());
    for (const Bytes& p : packets) {
        EXPECT_TRUE(encoder.encode(p.data(), p.size(), &Collect, &c));
    }
    coded.dropped = encoder.dropped();
    return coded;
}

std::string Hex(const std::vector<Bytes>& messages)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (const Bytes& m : messages) {
        s += '[';
        for (std::size_t i = 0; i < m.size(); ++i) {
            if (i > 0)
                s += ' ';
            s += digits[m[i] >> 4];
            s += digits[m[i] & 15];
        }
        s += ']';
    }
    return s;
}

TEST(AlsaEventCoder, MessagesGoThroughEventsAndComeBackWithTheirStatusBytes)
{
    struct Row {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<Bytes> expected;
        std::size_t dropped;
    };
    const Row rows[] = {
        {"note on", {{0x90, 0x3C, 0x40}}, {{0x90, 0x3C, 0x40}}, 0},
        {"note on, velocity 0", {{0x91, 0x3C, 0x00}}, {{0x91, 0x3C, 0x00}}, 0},
        {"note off", {{0x80, 0x3C, 0x40}}, {{0x80, 0x3C, 0x40}}, 0},
        {"controller and program", {{0xB0, 0x07, 0x64, 0xC1, 0x05}},
         {{0xB0, 0x07, 0x64}, {0xC1, 0x05}}, 0},
        {"pitch bend, pressure", {{0xE0, 0x00, 0x40, 0xD2, 0x11, 0xA3, 0x3C, 0x22}},
         {{0xE0, 0x00, 0x40}, {0xD2, 0x11}, {0xA3, 0x3C, 0x22}}, 0},
        {"running status inside a packet comes back with the status",
         {{0x90, 0x3C, 0x40, 0x3E, 0x41}}, {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x41}}, 0},
        {"running status is not carried to the next packet", {{0x90, 0x3C, 0x40}, {0x3E, 0x41}},
         {{0x90, 0x3C, 0x40}}, 2},
        {"system common", {{0xF2, 0x10, 0x20, 0xF1, 0x23, 0xF3, 0x05, 0xF6}},
         {{0xF2, 0x10, 0x20}, {0xF1, 0x23}, {0xF3, 0x05}, {0xF6}}, 0},
        {"real-time bytes", {{0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF}},
         {{0xF8}, {0xFA}, {0xFB}, {0xFC}, {0xFE}, {0xFF}}, 0},
        {"a real-time byte inside a message", {{0x90, 0xF8, 0x3C, 0x40}},
         {{0xF8}, {0x90, 0x3C, 0x40}}, 0},
        {"data bytes without a status", {{0x3C, 0x40, 0x90, 0x3C, 0x40}},
         {{0x90, 0x3C, 0x40}}, 2},
        {"an incomplete message at the end", {{0xC0, 0x01, 0x90, 0x3C}}, {{0xC0, 0x01}}, 2},
        {"a new status cuts a message short", {{0x90, 0x3C, 0xB0, 0x07, 0x64}},
         {{0xB0, 0x07, 0x64}}, 2},
        {"undefined status bytes", {{0xF4, 0xF5, 0xF9, 0xFD, 0x90, 0x3C, 0x40}},
         {{0x90, 0x3C, 0x40}}, 4},
        {"an end of exclusive without a start", {{0xF7, 0x90, 0x3C, 0x40}},
         {{0x90, 0x3C, 0x40}}, 1},
        {"system exclusive", {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
         {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}, 0},
        {"system exclusive between messages", {{0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x80, 0x3C, 0x00}},
         {{0x90, 0x3C, 0x40}, {0xF0, 0x01, 0xF7}, {0x80, 0x3C, 0x00}}, 0},
        {"system exclusive over three packets", {{0xF0, 0x01, 0x02}, {0x03, 0x04}, {0x05, 0xF7}},
         {{0xF0, 0x01, 0x02}, {0x03, 0x04}, {0x05, 0xF7}}, 0},
        {"a real-time byte inside system exclusive", {{0xF0, 0x01, 0xF8, 0x02, 0xF7}},
         {{0xF0, 0x01}, {0xF8}, {0x02, 0xF7}}, 0},
        {"a status cuts system exclusive short", {{0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40}},
         {{0xF0, 0x01, 0x02}, {0x90, 0x3C, 0x40}}, 0},
        {"a message after an unfinished system exclusive",
         {{0xF0, 0x01}, {0x90, 0x3C, 0x40}}, {{0xF0, 0x01}, {0x90, 0x3C, 0x40}}, 0},
    };
    for (const Row& row : rows) {
        const Coded coded = Code(row.packets);
        EXPECT_EQ(Hex(coded.messages), Hex(row.expected)) << row.what;
        EXPECT_EQ(coded.dropped, row.dropped) << row.what;
    }
}

TEST(AlsaEventCoder, MakesTheSequencersOwnEventTypes)
{
    const Coded coded = Code({{0x90, 0x3C, 0x40, 0xB0, 0x07, 0x64, 0xF0, 0x01, 0xF7, 0xF8}});
    EXPECT_EQ(coded.types, (std::vector<int>{SND_SEQ_EVENT_NOTEON, SND_SEQ_EVENT_CONTROLLER,
                                             SND_SEQ_EVENT_SYSEX, SND_SEQ_EVENT_CLOCK}));
}

TEST(AlsaEventCoder, ALongSystemExclusiveGoesOutInPiecesThatAddUpToIt)
{
    Bytes sysex{0xF0};
    for (int i = 0; i < 600; ++i) {
        sysex.push_back(static_cast<uint8_t>(i & 0x7F));
    }
    sysex.push_back(0xF7);
    // Split into packets the way a long message is sent: the pieces never cross a packet.
    const std::vector<Bytes> packets = {Bytes(sysex.begin(), sysex.begin() + 300),
                                        Bytes(sysex.begin() + 300, sysex.end())};
    const Coded coded = Code(packets);
    std::vector<std::size_t> sizes;
    Bytes joined;
    for (const Bytes& m : coded.messages) {
        sizes.push_back(m.size());
        joined.insert(joined.end(), m.begin(), m.end());
    }
    const std::size_t piece = AlsaEventEncoder::kSysexPiece;
    EXPECT_EQ(sizes, (std::vector<std::size_t>{piece, 300 - piece, piece, 302 - piece}));
    EXPECT_EQ(joined, sysex);
    EXPECT_EQ(coded.dropped, 0u);
}

TEST(AlsaEventCoder, ASinkThatRefusesStopsTheEncoding)
{
    Coded coded;
    Collector c;
    c.coded = &coded;
    c.stopAfter = 1;
    AlsaEventEncoder encoder;
    const Bytes notes{0x90, 0x3C, 0x40, 0x90, 0x3E, 0x40};
    EXPECT_FALSE(encoder.encode(notes.data(), notes.size(), &Collect, &c));
    EXPECT_EQ(Hex(coded.messages), "[90 3C 40]");
}

TEST(AlsaEventDecoder, GivesTheSizeWithoutWritingWhenTheBufferIsTooSmall)
{
    AlsaEventDecoder decoder;
    uint8_t data[5] = {0xF0, 0x01, 0x02, 0x03, 0xF7};
    snd_seq_event_t sysex;
    snd_seq_ev_clear(&sysex);
    snd_seq_ev_set_sysex(&sysex, sizeof data, data);
    uint8_t out[8] = {0};
    EXPECT_EQ(decoder.decode(&sysex, out, 4), 5u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(decoder.decode(&sysex, out, sizeof out), 5u);
    EXPECT_EQ(Bytes(out, out + 5), Bytes(data, data + 5));

    snd_seq_event_t note;
    snd_seq_ev_clear(&note);
    snd_seq_ev_set_noteon(&note, 2, 60, 100);
    uint8_t small[2] = {0};
    EXPECT_EQ(decoder.decode(&note, small, sizeof small), 3u);
    EXPECT_EQ(small[0], 0);
}

TEST(AlsaEventDecoder, EventsWithoutAMidiMessageGiveNothing)
{
    AlsaEventDecoder decoder;
    uint8_t out[16];
    for (int type : {SND_SEQ_EVENT_PORT_START, SND_SEQ_EVENT_CLIENT_EXIT,
                     SND_SEQ_EVENT_PORT_SUBSCRIBED, SND_SEQ_EVENT_NONE}) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        ev.type = static_cast<snd_seq_event_type_t>(type);
        EXPECT_EQ(decoder.decode(&ev, out, sizeof out), 0u) << type;
    }
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
