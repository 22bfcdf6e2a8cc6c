#include "runtime/ttranslistindex.h"

#include "model/ttransaction.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"

namespace Tr {

void TTransListIndex::Build(TTransList& preset)
{
    preset_ = &preset;
    generation_ = preset.GetGeneration();
    for (auto& list : byType_)
        list.clear();
    for (auto& list : midiByFirstByte_)
        list.clear();
    midiAny_.clear();
    const int n = preset.GetCount();
    for (int j = 0; j < n; ++j) {
        TTransMsg* t = preset.GetTranslatorUnsafe(j);
        TTransAction* trigger = t != nullptr ? t->GetInAction() : nullptr;
        if (trigger == nullptr)
            continue;
        const TTransType type = trigger->getActionType();
        if (type < 0 || type >= TransTypeCount)
            continue;
        byType_[type].push_back(j);
        if (type != ttMidi)
            continue;
        unsigned set[8] = {};
        if (!trigger->getMidiFirstByteSet(set)) {
            midiAny_.push_back(j);
            continue;
        }
        for (int byte = 0; byte < 256; ++byte)
            if (set[byte / 32] & (1u << (byte % 32)))
                midiByFirstByte_[byte].push_back(j);
    }
}

bool TTransListIndex::IsValidFor(const TTransList* preset) const
{
    return preset != nullptr && preset == preset_ && preset->GetGeneration() == generation_;
}

}  // namespace Tr
