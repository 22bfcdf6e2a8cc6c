#include "runtime/ttranslistindex.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

#include "model/ttranslist.h"
#include "model/ttransmsg.h"

namespace Tr {

namespace {

// Pointers of unrelated objects compare through std::less.
struct TriggerLess {
    bool operator()(const std::pair<const TTransAction*, int>& a,
                    const std::pair<const TTransAction*, int>& b) const
    {
        if (a.first != b.first)
            return std::less<const TTransAction*>()(a.first, b.first);
        return a.second < b.second;
    }
};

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
    midiAny_.clear();
    midiByTrigger_.clear();
    splits_.clear();
    const int n = preset.GetCount();
    secondHint_.assign(static_cast<std::size_t>(n > 0 ? n : 0), -1);
    // The declared bytes of each trigger that declared its first bytes, by position.
    struct Declared {
        bool midi;
        unsigned first[8];
        unsigned second[8];
        bool anySecond;
    };
    std::vector<Declared> declared(static_cast<std::size_t>(n > 0 ? n : 0), Declared{});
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
        midiByTrigger_.emplace_back(trigger, j);
        Declared& d = declared[static_cast<std::size_t>(j)];
        if (!trigger->getMidiFirstByteSet(d.first)) {
            midiAny_.push_back(j);
            continue;
        }
        d.midi = true;
        d.anySecond = trigger->getMidiSecondByteSet(d.second) == 0;
        if (!d.anySecond) {
            int declared = 0;
            short only = 256;
            for (int byte = 0; byte < 256; ++byte) {
                if (hasBit(d.second, byte)) {
                    ++declared;
                    only = static_cast<short>(byte);
                }
            }
            if (declared <= 1)
                secondHint_[static_cast<std::size_t>(j)] = only;
        }
    }
    std::sort(midiByTrigger_.begin(), midiByTrigger_.end(), TriggerLess());
    // Counted by first byte, then placed: each list keeps the preset's order.
    firstStart_.assign(257, 0);
    for (const Declared& d : declared)
        if (d.midi)
            for (int byte = 0; byte < 256; ++byte)
                if (hasBit(d.first, byte))
                    ++firstStart_[static_cast<std::size_t>(byte) + 1];
    for (int byte = 0; byte < 256; ++byte)
        firstStart_[static_cast<std::size_t>(byte) + 1] += firstStart_[static_cast<std::size_t>(byte)];
    byFirst_.assign(static_cast<std::size_t>(firstStart_[256]), 0);
    std::vector<int> fill(firstStart_.begin(), firstStart_.end() - 1);
    for (int j = 0; j < n; ++j) {
        const Declared& d = declared[static_cast<std::size_t>(j)];
        if (d.midi)
            for (int byte = 0; byte < 256; ++byte)
                if (hasBit(d.first, byte))
                    byFirst_[static_cast<std::size_t>(fill[static_cast<std::size_t>(byte)]++)] = j;
    }
    for (int byte = 0; byte < 256; ++byte) {
        splitOf_[byte] = -1;
        const int* begin = byFirst_.data() + firstStart_[static_cast<std::size_t>(byte)];
        const int* end = byFirst_.data() + firstStart_[static_cast<std::size_t>(byte) + 1];
        if (static_cast<std::size_t>(end - begin) < DeepKeyMinimum)
            continue;
        Split split;
        split.secondStart.assign(257, 0);
        for (const int* j = begin; j != end; ++j) {
            const Declared& d = declared[static_cast<std::size_t>(*j)];
            if (d.anySecond) {
                split.anySecond.push_back(*j);
                continue;
            }
            for (int second = 0; second < 256; ++second)
                if (hasBit(d.second, second))
                    ++split.secondStart[static_cast<std::size_t>(second) + 1];
        }
        // Nothing declared a second byte: a split would only cost.
        if (split.anySecond.size() == static_cast<std::size_t>(end - begin))
            continue;
        for (int second = 0; second < 256; ++second)
            split.secondStart[static_cast<std::size_t>(second) + 1] +=
                split.secondStart[static_cast<std::size_t>(second)];
        split.bySecond.assign(static_cast<std::size_t>(split.secondStart[256]), 0);
        std::vector<int> at(split.secondStart.begin(), split.secondStart.end() - 1);
        for (const int* j = begin; j != end; ++j) {
            const Declared& d = declared[static_cast<std::size_t>(*j)];
            if (d.anySecond)
                continue;
            for (int second = 0; second < 256; ++second)
                if (hasBit(d.second, second))
                    split.bySecond[static_cast<std::size_t>(at[static_cast<std::size_t>(second)]++)] = *j;
        }
        splitOf_[byte] = static_cast<int>(splits_.size());
        splits_.push_back(std::move(split));
    }
}

int TTransListIndex::assemblingPositions(int (&out)[MidiAssemblerSlots]) const
{
    const TTransAction* held[MidiAssemblerSlots];
    const int count = GetMidiAssemblers(held, MidiAssemblerSlots);
    if (count < 0)
        return -1;
    int found = 0;
    for (int k = 0; k < count; ++k) {
        // Most hold no trigger of this preset: those of other presets and engines.
        const auto at = std::lower_bound(midiByTrigger_.begin(), midiByTrigger_.end(),
                                         std::make_pair(held[k], INT_MIN), TriggerLess());
        if (at == midiByTrigger_.end() || at->first != held[k])
            continue;
        int j = found++;
        for (; j > 0 && out[j - 1] > at->second; --j)
            out[j] = out[j - 1];
        out[j] = at->second;
    }
    return found;
}

bool TTransListIndex::IsValidFor(const TTransList* preset) const
{
    return preset != nullptr && preset == preset_ && preset->GetGeneration() == generation_;
}

}  // namespace Tr
