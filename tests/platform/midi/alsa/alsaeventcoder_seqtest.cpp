#include "platform/midi/alsa/alsaeventcoder.h"

#include "tests/platform/midi/alsa/seqtest.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace Tr {
namespace midisys {
namespace {

using namespace Test;
using Bytes = std::vector<uint8_t>;

class AlsaEventCoderThroughTheKernel : public SeqTest {
protected:
    struct Send {
        AlsaEventCoderThroughTheKernel* test;
        int failures = 0;
    };

    // Sends an event to Midi Through and reads what came back so far. The sequencer drops
    // what a client's full input queue cannot take, so the reading keeps pace with the sending
    // as a receive thread does.
    static bool Out(void* context, snd_seq_event* ev)
    {
        auto* send = static_cast<Send*>(context);
        AlsaEventCoderThroughTheKernel& t = *send->test;
        snd_seq_ev_set_source(ev, t.port_);
        snd_seq_ev_set_dest(ev, kThroughClient, 0);
        snd_seq_ev_set_direct(ev);
        for (;;) {
            const int r = snd_seq_event_output_direct(t.seq_, ev);
            if (r >= 0) {
                t.drain();
                return true;
            }
            if (r != -EAGAIN) {
                ++send->failures;
                return false;
            }
            t.drain();
        }
    }

    void drain()
    {
        while (snd_seq_event_input_pending(seq_, 1) > 0) {
            snd_seq_event_t* in = nullptr;
            const int r = snd_seq_event_input(seq_, &in);
            if (r == -ENOSPC) {
                ADD_FAILURE() << "the input queue overflowed: events were lost";
                return;
            }
            if (r < 0 || in == nullptr)
                return;
            take(in);
        }
    }

    void take(const snd_seq_event_t* ev)
    {
        uint8_t buf[AlsaEventEncoder::kSysexPiece];
        const std::size_t n = decoder_.decode(ev, buf, sizeof buf);
        if (n > sizeof buf) {
            ADD_FAILURE() << "a piece of " << n << " bytes";
            return;
        }
        received_.insert(received_.end(), buf, buf + n);
    }

    AlsaEventDecoder decoder_;
    Bytes received_;
};

TEST_F(AlsaEventCoderThroughTheKernel, ASeventyThousandByteSysexArrivesWhole)
{
    if (Ports(kThroughClient).empty() && !InsideTestMachine()) {
        GTEST_SKIP() << "skipped: no client 14 here; \"modprobe snd-seq-dummy\" adds it";
    }
    ASSERT_EQ(snd_seq_connect_from(seq_, port_, kThroughClient, 0), 0);
    Bytes sysex{0xF0, 0x7D};
    while (sysex.size() < 70000 - 1) {
        sysex.push_back(static_cast<uint8_t>(sysex.size() % 0x7F));
    }
    sysex.push_back(0xF7);
    // In packets of at most 65535 bytes, as the layer's callers send a long message.
    AlsaEventEncoder encoder;
    Send send{this};
    for (std::size_t at = 0; at < sysex.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, sysex.size() - at);
        ASSERT_TRUE(encoder.encode(sysex.data() + at, n, &Out, &send));
    }
    EXPECT_EQ(send.failures, 0);
    snd_seq_event_t ev;
    while (received_.size() < sysex.size() && Next(&ev, kSeqWaitMs)) {
        take(&ev);
    }
    ASSERT_EQ(received_.size(), sysex.size());
    EXPECT_TRUE(received_ == sysex);
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
