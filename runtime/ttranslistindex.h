#pragma once

// The engine's index of one preset: which translators could match an event of a given type
// and, for MIDI, a given first and second byte. It lets a matching pass visit only those, in
// the preset's order, with the same results as a pass over every translator.

#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

#include "model/ttransaction.h"
#include "model/ttranstype.h"

namespace Tr {

class TTransList;

/** The candidates of one preset, built from the preset's translators as they are at one
    generation (TTransList::GetGeneration). A translator stands in the list of its trigger's
    type; a MIDI trigger stands in the list of every first byte it declares
    (TTransAction::getMidiFirstByteSet), or, declaring none, in every one. Where many
    triggers share a first byte, that list is split by the second byte of messages of two
    bytes or more (getMidiSecondByteSet): a trigger stands in the part of every second byte it
    declares, or, declaring none, in every part. Translators without a trigger never match and
    stand nowhere.

    A MIDI trigger that holds part of a message (GetMidiAssemblers) is offered every MIDI
    message, whatever its bytes, until it holds none; when more triggers hold bytes than that
    table keeps, every MIDI trigger is.

    Owned by the engine; built under the project lock held for writing and read under it held
    for reading, so it needs no lock of its own. */
class TTransListIndex {
public:
    /** Rebuilds from the preset's current translators and notes its generation. */
    void Build(TTransList& preset);
    /** Whether the index was built from this preset at its current generation. */
    bool IsValidFor(const TTransList* preset) const;

    /** Calls visit(j) for every candidate position j for the event, ascending, until visit
        returns true; true then. Allocates nothing. */
    template <class Visit>
    bool forEachCandidate(const TIncomingActionParams& event, Visit&& visit) const;

    /** A first byte's list is split by the second byte from this many triggers on. */
    static constexpr std::size_t DeepKeyMinimum = 4;

private:
    // A first byte's list split by the second byte: the triggers that declare no second byte,
    // and bySecond[secondStart[d] .. secondStart[d + 1]) those declaring the second byte d.
    struct Split {
        std::vector<int> anySecond;
        std::vector<int> secondStart;
        std::vector<int> bySecond;
    };

    struct Range {
        const int* next;
        const int* end;
    };

    static Range rangeOf(const std::vector<int>& list) {
        return {list.data(), list.data() + list.size()};
    }
    // The union of ascending ranges, ascending, each position once.
    template <class Visit>
    static bool visitMerged(Range* ranges, int count, Visit& visit);
    // The positions of the preset's triggers that hold part of a message, ascending, into
    // out; -1 when any trigger may.
    int assemblingPositions(int (&out)[MidiAssemblerSlots]) const;

    const TTransList* preset_ = nullptr;
    unsigned generation_ = 0;
    std::vector<int> byType_[TransTypeCount];
    // Every trigger declaring the first byte b: byFirst_[firstStart_[b] .. firstStart_[b + 1]),
    // the candidates of a one-byte message, and of every message while the list is not split
    // (splitOf_[b] < 0; else the position in splits_).
    std::vector<int> firstStart_;
    std::vector<int> byFirst_;
    int splitOf_[256] = {};
    std::vector<Split> splits_;
    // MIDI triggers that declared no first bytes: candidates of every MIDI message.
    std::vector<int> midiAny_;
    // By position: the one second byte a trigger of declared first bytes declares, 256 for
    // none, -1 for several or any (and for every other translator). It turns away, without
    // asking them, the triggers of a short first-byte list that cannot match.
    std::vector<short> secondHint_;
    // Every MIDI trigger and its position, by trigger.
    std::vector<std::pair<const TTransAction*, int>> midiByTrigger_;
};

template <class Visit>
bool TTransListIndex::visitMerged(Range* ranges, int count, Visit& visit)
{
    int live = 0;
    for (int k = 0; k < count; ++k)
        if (ranges[k].next != ranges[k].end)
            ranges[live++] = ranges[k];
    if (live == 1) {
        for (const int* p = ranges[0].next; p != ranges[0].end; ++p)
            if (visit(*p))
                return true;
        return false;
    }
    int last = -1;
    for (;;) {
        int best = -1;
        int lowest = INT_MAX;
        for (int k = 0; k < live; ++k) {
            if (ranges[k].next != ranges[k].end && *ranges[k].next < lowest) {
                lowest = *ranges[k].next;
                best = k;
            }
        }
        if (best < 0)
            return false;
        ++ranges[best].next;
        if (lowest == last)
            continue;
        last = lowest;
        if (visit(lowest))
            return true;
    }
}

template <class Visit>
bool TTransListIndex::forEachCandidate(const TIncomingActionParams& event, Visit&& visit) const
{
    if (event.type < 0 || event.type >= TransTypeCount)
        return false;
    int assembling[MidiAssemblerSlots];
    int assemblingCount = 0;
    if (event.type == ttMidi && event.data != nullptr && event.length >= 1 &&
        GetMidiAssemblyCount() > 0)
        assemblingCount = assemblingPositions(assembling);
    if (event.type != ttMidi || event.data == nullptr || event.length < 1 ||
        assemblingCount < 0) {
        for (int j : byType_[event.type])
            if (visit(j))
                return true;
        return false;
    }
    const unsigned char first = event.data[0];
    Range ranges[4];
    int count = 0;
    ranges[count++] = rangeOf(midiAny_);
    ranges[count++] = {assembling, assembling + assemblingCount};
    if (firstStart_.empty()) {
        // Built from no preset yet: nothing but the MIDI triggers of any first byte.
    } else if (event.length >= 2 && splitOf_[first] >= 0) {
        const Split& split = splits_[static_cast<std::size_t>(splitOf_[first])];
        const unsigned char second = event.data[1];
        const int* base = split.bySecond.data();
        ranges[count++] = {base + split.secondStart[second], base + split.secondStart[second + 1]};
        ranges[count++] = rangeOf(split.anySecond);
    } else {
        const int* base = byFirst_.data();
        ranges[count++] = {base + firstStart_[first], base + firstStart_[first + 1]};
    }
    if (event.length < 2)
        return visitMerged(ranges, count, visit);
    const int second = event.data[1];
    auto hinted = [&](int j) {
        const int hint = secondHint_[static_cast<std::size_t>(j)];
        if (hint >= 0 && hint != second) {
            // A trigger holding bytes sees every message.
            bool holds = false;
            for (int k = 0; k < assemblingCount && !holds; ++k)
                holds = assembling[k] == j;
            if (!holds)
                return false;
        }
        return visit(j);
    };
    return visitMerged(ranges, count, hinted);
}

}  // namespace Tr
