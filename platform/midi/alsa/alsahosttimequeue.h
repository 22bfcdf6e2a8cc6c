#pragma once

#include "platform/midi/midipacket.h"

// The ALSA headers stay inside the .cpp files; these are their structures' tags.
struct _snd_seq;
struct snd_seq_event;

namespace Tr {
namespace midisys {

/** A sequencer queue that keeps the host clock, so that an event stamped with a host time in
    the future is delivered by the kernel at that time. The queue is allocated and started on
    a handle at construction and freed at destruction.

    Owned by the user of the handle; schedule() only fills in an event, and may be called from
    any thread that holds the handle's send lock. */
class AlsaHostTimeQueue {
public:
    /** Allocates and starts a queue named `name` on the handle. When that fails (no handle,
        the sequencer's queues used up) the queue is not valid and every event goes out at
        once: the pacing is lost, nothing else. */
    AlsaHostTimeQueue(_snd_seq* seq, const char* name);
    ~AlsaHostTimeQueue();
    AlsaHostTimeQueue(const AlsaHostTimeQueue&) = delete;
    AlsaHostTimeQueue& operator=(const AlsaHostTimeQueue&) = delete;

    bool valid() const { return queue_ >= 0; }
    /** The queue's number; -1 when it is not valid. */
    int queue() const { return queue_; }

    /** Sets the event to go out at `stamp`: at once for 0, a stamp not after `now` or an
        invalid queue, else scheduled on the queue at that host time, never earlier. */
    void schedule(snd_seq_event* event, HostTime stamp, HostTime now) const;

private:
    _snd_seq* seq_ = nullptr;
    int queue_ = -1;
    // The host time at which the queue's real time was 0, taken at the earliest moment it can
    // have been, so that an event is late by at most a read of the queue's status, never early.
    HostTime start_ = 0;
};

}  // namespace midisys
}  // namespace Tr
