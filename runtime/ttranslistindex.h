#pragma once

// The engine's index of one preset: which translators could match an event of a given type
// and, for MIDI, a given first byte. It lets a matching pass visit only those, in the
// preset's order, with the same results as a pass over every translator.

#include <cstddef>
#include <vector>

#include "model/ttranstype.h"

namespace Tr {

class TTransList;

/** The candidates of one preset, built from the preset's translators as they are at one
    generation (TTransList::GetGeneration). A translator stands in the list of its trigger's
    type; a MIDI trigger stands in the list of every first byte it declares
    (TTransAction::getMidiFirstByteSet), or, declaring none, in every one. Translators without
    a trigger never match and stand nowhere.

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

private:
    const TTransList* preset_ = nullptr;
    unsigned generation_ = 0;
    std::vector<int> byType_[TransTypeCount];
    std::vector<int> midiByFirstByte_[256];
    // MIDI triggers that declared no first bytes: candidates of every MIDI message.
    std::vector<int> midiAny_;
};

template <class Visit>
bool TTransListIndex::forEachCandidate(const TIncomingActionParams& event, Visit&& visit) const
{
    if (event.type < 0 || event.type >= TransTypeCount)
        return false;
    if (event.type != ttMidi || event.data == nullptr || event.length < 1) {
        for (int j : byType_[event.type])
            if (visit(j))
                return true;
        return false;
    }
    // Two ascending lists merged, so that the preset's order holds.
    const std::vector<int>& a = midiByFirstByte_[event.data[0]];
    const std::vector<int>& b = midiAny_;
    std::size_t i = 0;
    std::size_t k = 0;
    while (i < a.size() || k < b.size()) {
        int j;
        if (k >= b.size() || (i < a.size() && a[i] < b[k]))
            j = a[i++];
        else
            j = b[k++];
        if (visit(j))
            return true;
    }
    return false;
}

}  // namespace Tr
