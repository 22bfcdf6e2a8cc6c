#pragma once

#include "model/ttranstype.h"

namespace Tr {

/** The engine's statistics: events that reached matching, translators whose trigger matched
    and outgoing actions run or queued, in total and by the incoming event's type. Embedded in
    the engine parameters. The counters are plain 32-bit ints that the engine's threads count
    and the application reads and resets without a lock: every access goes through the count
    members, Reset, or relaxedLoad (model/relaxedint.h), each access atomic on its own. */
class TTransStats {
public:
    TTransStats() = default;
    virtual ~TTransStats() = default;

    /** Zeroes the three totals and the 42 counters by type. */
    void Reset();

    /** Total + 1 and the count of the event's type + 1 (a type outside 0..13 counts in the
        total only). */
    void countIncoming(TTransType eventType);
    void countTriggered(TTransType eventType);
    void countOutgoing(TTransType eventType);

    int incoming = 0;
    int triggered = 0;
    int outgoing = 0;
    int incomingByType[TransTypeCount] = {};
    int triggeredByType[TransTypeCount] = {};
    int outgoingByType[TransTypeCount] = {};
};

} // namespace Tr
