#include "runtime/ttranslistindex.h"

#include "model/ttranslist.h"
#include "model/ttransmsg.h"

namespace Tr {

namespace {

bool hasBit(const unsigned (&set)[8], int byte)
{
    return (set[byte / 32] & (1u << (byte % 32))) != 0;
}

}  // namespace

void TTransListIndex::Build(TTransList& preset)
{
    preset_ = &preset;
    generation_ = preset.GetGeneration();
    for (auto& list : byType_)
        list.clear();
    for (FirstByte& first : midiByFirstByte_) {
        first.all.clear();
        first.anySecond.clear();
        first.secondStart.clear();
        first.bySecond.clear();
    }
    midiAny_.clear();
    const int n = preset.GetCount();
    // The second bytes of each trigger that declared its first bytes, by position.
    struct Second {
        unsigned set[8];
        bool any;
    };
    std::vector<Second> seconds(static_cast<std::size_t>(n > 0 ? n : 0));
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
            if (hasBit(set, byte))
                midiByFirstByte_[byte].all.push_back(j);
        Second& second = seconds[static_cast<std::size_t>(j)];
        second = Second{};
        second.any = trigger->getMidiSecondByteSet(second.set) == 0;
    }
    for (FirstByte& first : midiByFirstByte_) {
        if (first.all.size() < DeepKeyMinimum)
            continue;
        // Counted by second byte, then placed: each part keeps the preset's order.
        first.secondStart.assign(257, 0);
        for (int j : first.all) {
            const Second& second = seconds[static_cast<std::size_t>(j)];
            if (second.any) {
                first.anySecond.push_back(j);
                continue;
            }
            for (int byte = 0; byte < 256; ++byte)
                if (hasBit(second.set, byte))
                    ++first.secondStart[byte + 1];
        }
        for (int byte = 0; byte < 256; ++byte)
            first.secondStart[byte + 1] += first.secondStart[byte];
        first.bySecond.resize(static_cast<std::size_t>(first.secondStart[256]));
        std::vector<int> fill(first.secondStart.begin(), first.secondStart.end() - 1);
        for (int j : first.all) {
            const Second& second = seconds[static_cast<std::size_t>(j)];
            if (second.any)
                continue;
            for (int byte = 0; byte < 256; ++byte)
                if (hasBit(second.set, byte))
                    first.bySecond[static_cast<std::size_t>(fill[byte]++)] = j;
        }
        if (first.anySecond.size() == first.all.size()) {
            // Nothing declared a second byte: the split would only cost.
            first.anySecond.clear();
            first.secondStart.clear();
            first.bySecond.clear();
        }
    }
}

bool TTransListIndex::IsValidFor(const TTransList* preset) const
{
    return preset != nullptr && preset == preset_ && preset->GetGeneration() == generation_;
}

}  // namespace Tr
