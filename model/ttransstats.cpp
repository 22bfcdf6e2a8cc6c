#include "model/ttransstats.h"

#include "model/relaxedint.h"

namespace Tr {

namespace {

void count(int& total, int (&byType)[TransTypeCount], TTransType type)
{
    relaxedAdd(total, 1);
    if (type >= 0 && type < TransTypeCount)
        relaxedAdd(byType[type], 1);
}

} // namespace

void TTransStats::Reset()
{
    relaxedStore(incoming, 0);
    relaxedStore(triggered, 0);
    relaxedStore(outgoing, 0);
    for (int t = 0; t < TransTypeCount; ++t) {
        relaxedStore(incomingByType[t], 0);
        relaxedStore(triggeredByType[t], 0);
        relaxedStore(outgoingByType[t], 0);
    }
}

void TTransStats::countIncoming(TTransType eventType) { count(incoming, incomingByType, eventType); }

void TTransStats::countTriggered(TTransType eventType) { count(triggered, triggeredByType, eventType); }

void TTransStats::countOutgoing(TTransType eventType) { count(outgoing, outgoingByType, eventType); }

} // namespace Tr
