#include "platform/midi/alsa/alsahosttimequeue.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

namespace Tr {
namespace midisys {
namespace {

TEST(AlsaHostTimeQueue, WithoutASequencerEveryEventGoesOutAtOnce)
{
    AlsaHostTimeQueue queue(nullptr, "no sequencer");
    EXPECT_FALSE(queue.valid());
    EXPECT_EQ(queue.queue(), -1);
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    queue.schedule(&ev, 5000000000000ull, 1);
    EXPECT_EQ(ev.queue, SND_SEQ_QUEUE_DIRECT);
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
