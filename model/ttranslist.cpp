#include "model/ttranslist.h"

#include "model/relaxedint.h"

namespace Tr {

namespace {

bool ValidType(TTransType type) {
    return type >= 0 && type < TransTypeCount;
}

}  // namespace

TTransList::TTransList(int holdsReferences) : holdsReferences_(holdsReferences ? 1 : 0) {}

TTransList::~TTransList() = default;

int TTransList::getInActionTypeUsage(TTransType type) const {
    return ValidType(type) ? relaxedLoad(inUsage_[type]) : 0;
}

int TTransList::getOutActionTypeUsage(TTransType type) const {
    return ValidType(type) ? relaxedLoad(outUsage_[type]) : 0;
}

void TTransList::changeInActionTypeUsage(TTransType type, int delta) {
    if (ValidType(type))
        relaxedAdd(inUsage_[type], delta);
}

void TTransList::changeOutActionTypeUsage(TTransType type, int delta) {
    if (ValidType(type))
        relaxedAdd(outUsage_[type], delta);
}

void TTransList::clearActionTypeUsage() {
    for (int t = 0; t < TransTypeCount; ++t) {
        relaxedStore(inUsage_[t], 0);
        relaxedStore(outUsage_[t], 0);
    }
    // TODO: mark the owning project's usage sums dirty once the project exists.
}

void TTransList::FireListChange() {
    if (owner_ == nullptr)
        return;
    // TODO: the project's usage-dirty flag and FirePresetTranslatorListChange(this) come with
    // the project class; no preset has an owner before then.
}

}  // namespace Tr
