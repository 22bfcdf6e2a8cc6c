#include "platform/midi/alsa/alsahosttimequeue.h"

#include "platform/system/hosttime.h"
#include "tests/platform/midi/alsa/seqtest.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <vector>

namespace Tr {
namespace midisys {
namespace {

using namespace Test;
using AlsaHostTimeQueueTest = SeqTest;

constexpr HostTime kMs = 1000000;

TEST_F(AlsaHostTimeQueueTest, EventsArriveAtTheirStampsInStampOrderNeverEarly)
{
    AlsaHostTimeQueue queue(seq_, "host time test");
    ASSERT_TRUE(queue.valid());
    const HostTime now = Sys::hostAbsoluteTime();
    struct Sent {
        int note;
        HostTime stamp;  // 0: at once
    };
    // Sent in this order; the later stamp first, so that only the queue can put them right.
    const Sent sent[] = {{80, now + 80 * kMs}, {40, now + 40 * kMs}, {1, 0}};
    for (const Sent& s : sent) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, port_);
        snd_seq_ev_set_dest(&ev, self_, port_);
        snd_seq_ev_set_noteon(&ev, 0, s.note, 100);
        queue.schedule(&ev, s.stamp, Sys::hostAbsoluteTime());
        EXPECT_EQ(ev.queue, s.stamp == 0 ? SND_SEQ_QUEUE_DIRECT : queue.queue()) << s.note;
        ASSERT_GE(snd_seq_event_output_direct(seq_, &ev), 0) << s.note;
    }
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        snd_seq_event_t ev;
        ASSERT_TRUE(Next(&ev, kSeqWaitMs)) << "event " << i;
        const HostTime at = Sys::hostAbsoluteTime();
        ASSERT_EQ(ev.type, SND_SEQ_EVENT_NOTEON);
        order.push_back(ev.data.note.note);
        for (const Sent& s : sent) {
            if (s.note == ev.data.note.note) {
                EXPECT_GE(at, s.stamp) << "note " << s.note << " came early";
            }
        }
    }
    EXPECT_EQ(order, (std::vector<int>{1, 40, 80}));
}

TEST_F(AlsaHostTimeQueueTest, AStampNotInTheFutureGoesOutAtOnce)
{
    AlsaHostTimeQueue queue(seq_, "host time test");
    ASSERT_TRUE(queue.valid());
    const HostTime now = Sys::hostAbsoluteTime();
    for (HostTime stamp : {HostTime(0), HostTime(1), now - kMs, now}) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        queue.schedule(&ev, stamp, now);
        EXPECT_EQ(ev.queue, SND_SEQ_QUEUE_DIRECT) << stamp;
    }
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
