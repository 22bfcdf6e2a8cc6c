#include "platform/midi/alsa/alsahosttimequeue.h"

#include "platform/system/hosttime.h"

#include <alsa/asoundlib.h>

namespace Tr {
namespace midisys {

namespace {

constexpr uint64_t kNanosPerSecond = 1000000000ull;

}  // namespace

AlsaHostTimeQueue::AlsaHostTimeQueue(_snd_seq* seq, const char* name) : seq_(seq)
{
    if (seq == nullptr)
        return;
    const int q = snd_seq_alloc_named_queue(seq, name);
    if (q < 0)
        return;
    snd_seq_queue_status_t* status = nullptr;
    snd_seq_queue_status_alloca(&status);
    const HostTime before = Sys::hostAbsoluteTime();
    if (snd_seq_start_queue(seq, q, nullptr) < 0 || snd_seq_drain_output(seq) < 0 ||
        snd_seq_get_queue_status(seq, q, status) < 0 || before == 0) {
        snd_seq_free_queue(seq, q);
        return;
    }
    // The status was read after `before`: the queue's time 0 was no earlier than
    // before - time, so scheduling against this start never delivers early.
    const snd_seq_real_time_t* t = snd_seq_queue_status_get_real_time(status);
    const HostTime elapsed = static_cast<HostTime>(t->tv_sec) * kNanosPerSecond + t->tv_nsec;
    start_ = before > elapsed ? before - elapsed : 0;
    queue_ = q;
}

AlsaHostTimeQueue::~AlsaHostTimeQueue()
{
    if (queue_ >= 0) {
        snd_seq_stop_queue(seq_, queue_, nullptr);
        snd_seq_drain_output(seq_);
        snd_seq_free_queue(seq_, queue_);
    }
}

void AlsaHostTimeQueue::schedule(snd_seq_event* event, HostTime stamp, HostTime now) const
{
    if (queue_ < 0 || stamp == 0 || stamp <= now || stamp <= start_) {
        snd_seq_ev_set_direct(event);
        return;
    }
    const HostTime at = stamp - start_;
    snd_seq_real_time_t time;
    time.tv_sec = static_cast<unsigned int>(at / kNanosPerSecond);
    time.tv_nsec = static_cast<unsigned int>(at % kNanosPerSecond);
    snd_seq_ev_schedule_real(event, queue_, 0, &time);
}

}  // namespace midisys
}  // namespace Tr
