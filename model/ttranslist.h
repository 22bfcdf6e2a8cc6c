#pragma once

// A preset: an ordered list of translators inside a project. This file holds what the
// translators rely on: the owning project, the per-type usage counts and the list-change
// notification.
// TODO: the translator list, names, flags, default ports, editing and loading come with the
// project; until then a preset has no owning project and tells nobody.

#include "model/ttranstype.h"

namespace Tr {

class TPresetHandler;

/** A preset. Owned by its project, which deletes it; a preset may also live outside any
    project (owner null). The usage counts are kept by the translators themselves
    (TTransMsg::SetOwner and the action setters) under the project lock held for writing, and
    read from any thread (each count is read atomically on its own). */
class TTransList {
public:
    /** An empty preset outside any project; holdsReferences non-zero: the preset releases a
        reference of each translator it removes. */
    explicit TTransList(int holdsReferences);
    virtual ~TTransList();

    /** The owning project, or null. */
    TPresetHandler* getOwner() const { return owner_; }
    /** Non-zero when the preset releases a reference of each translator it removes. */
    int holdsReferences() const { return holdsReferences_; }

    /** Number of this preset's translators whose incoming (outgoing) action has the type; 0 for
        a type outside 0 .. 13. */
    int getInActionTypeUsage(TTransType type) const;
    int getOutActionTypeUsage(TTransType type) const;
    /** Adds delta to the incoming (outgoing) count of the type; a type outside 0 .. 13 is not
        counted. Translators call these as they gain and lose actions and owners. */
    void changeInActionTypeUsage(TTransType type, int delta);
    void changeOutActionTypeUsage(TTransType type, int delta);
    /** Zeroes both usage arrays and marks the project's sums for recomputation. */
    void clearActionTypeUsage();

    /** A change of the translator list: marks the owner's usage sums for recomputation and
        tells the project's listeners OnPresetTranslatorListChange (muted while the project's
        update counter is above 0). Nothing for a preset without owner. */
    void FireListChange();

private:
    TTransList(const TTransList&) = delete;
    TTransList& operator=(const TTransList&) = delete;

    TPresetHandler* owner_ = nullptr;
    const int holdsReferences_ = 0;
    // Changed with relaxed atomic adds; see the class comment.
    int inUsage_[TransTypeCount] = {};
    int outUsage_[TransTypeCount] = {};
};

}  // namespace Tr
