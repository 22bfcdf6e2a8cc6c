#pragma once

// A preset: an ordered list of translators inside a project, with its name, its Active and
// always-active flags, its default MIDI ports and the per-type usage counts of its
// translators' actions.

#include <atomic>

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/brwlock.h"
#include "midi/tmidialiaslist.h"
#include "model/errormessagecallback.h"
#include "model/ttranstype.h"

namespace Tr {

class TGlobalTranslateParams;
class TIniFile;
class TPresetHandler;
class TStringList;
class TTransMsg;

/** A preset. Owned by its project (the owner), which deletes it; a preset may also live
    outside any project (owner null): then its operations take no lock and tell nobody.

    Locking: every change of the translator list (Clear, Insert, Add, Replace, Delete, Move,
    Assign, reading a section) holds the owning project's lock for writing; the engine reads
    the list while it holds that lock for reading. Notifications go out after the lock is
    released (inside a caller's own hold of it, they go out under that). The flags, the name,
    the ports and switching take no lock (see TPresetHandler). The usage counts are kept by
    the translators themselves (TTransMsg::SetOwner and the action setters) and read from any
    thread, each count atomically on its own. */
class TTransList {
public:
    /** An empty preset outside any project: Active 1, stored Active 1, not always-active;
        holdsReferences non-zero: the preset releases a reference of each translator it
        removes. */
    explicit TTransList(int holdsReferences);
    /** Clear(), then frees its members. */
    virtual ~TTransList();

    // --- Holders --------------------------------------------------------------------------

    /** Adds one holder beside the project: work queued for later (a dispatcher item) keeps the
        preset alive with its default ports while it waits, also when the project deletes it
        meanwhile. Any thread. */
    void AddRef();
    /** Drops a holder taken with AddRef. When the project has already let the preset go, the
        last holder deletes it, detached from the project first (it then takes no lock and
        tells nobody). Any thread. */
    void RemoveRef();
    /** The number of holders beside the project. */
    int GetRefCount() const { return refCount_.load(); }

    /** A value that changes, under the project lock held for writing, with every change of the
        translator list and of a member translator's trigger; unique across presets of the
        process, so that a copy of the list's state (the engine's index) can tell whether it
        still holds. Read under the project lock. */
    unsigned GetGeneration() const { return generation_.load(std::memory_order_relaxed); }

    // --- Read accessors (no lock) -------------------------------------------------------

    /** The owning project, or null. */
    TPresetHandler* getOwner() const { return owner_; }
    /** Non-zero when the preset releases a reference of each translator it removes. */
    int holdsReferences() const { return holdsReferences_; }
    int GetCount() const { return translators_.count; }
    /** The translator, or null outside 0 .. count-1. */
    TTransMsg* GetTransMsg(int index) const;
    /** The translator without a bounds test. */
    TTransMsg* GetTranslatorUnsafe(int index) const { return translators_.items[index]; }
    BString GetRawName() const { return rawName_; }
    /** The raw name, or "(unnamed)" for an empty one. */
    BString GetDisplayName() const;
    /** Exact comparison with the raw name. */
    bool RawNameEquals(const BString& name) const { return rawName_ == name; }
    int IsActive() const { return active_.load(std::memory_order_relaxed); }
    int IsAlwaysActive() const { return alwaysActive_.load(std::memory_order_relaxed); }
    /** The Active state that the project file holds; the project start applies it. */
    int GetStoredActive() const { return storedActive_.load(std::memory_order_relaxed); }
    void SetStoredActive(int active) { storedActive_.store(active ? 1 : 0); }
    TGlobalTranslateParams* GetParams() const { return params_; }
    void SetParams(TGlobalTranslateParams* params) { params_ = params; }
    /** The default ports; the engine reads them under the project lock. */
    TMidiAliasList& GetDefaultInPorts() { return defaultInPorts_; }
    TMidiAliasList& GetDefaultOutPorts() { return defaultOutPorts_; }
    /** The preset lock: offered to callers; nothing of the preset takes it. */
    void Lock(int write) { presetLock_.Enter(write); }
    void Unlock(int write) { presetLock_.Leave(write); }

    // --- Usage counts -------------------------------------------------------------------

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

    // --- Editing the translator list ------------------------------------------------------

    /** Detaches and releases every translator, empties the list and both default port lists
        and the usage arrays; then FireListChange when there were translators or ports. */
    void Clear();
    /** Inserts the translator at index (count appends) and makes this preset its owner when it
        is not already; returns index, or -1 (nothing changed) for a null translator or an
        index outside 0 .. count. */
    int Insert(int index, TTransMsg* translator);
    /** Insert(count, translator). */
    int Add(TTransMsg* translator);
    /** Puts the translator at index in place of the one there, which is detached and
        released. Nothing for an invalid index, the same translator or null. */
    void Replace(int index, TTransMsg* translator);
    /** Removes (detaches, releases) the translator at index; 1 when one was removed. Tells
        listeners when notify is non-zero. */
    int Delete(int index, int notify);
    /** Takes the translator at the lower of the two positions out and puts it at the higher
        one, the ones between moving down: the direction of the call plays no part. Both
        positions must lie in 0 .. count-1 and differ; otherwise nothing happens. */
    void Move(int from, int to);
    /** Becomes a copy of the source: clones of its translators, its name, Active flag,
        engine parameters, owner (when the source has one) and default ports; the preset holds
        references from now on. */
    void Assign(TTransList& source);
    /** A translator named "new" read from the four-line block at lines[0] and inserted at
        index; 1 when it was inserted. Problems go to the callback. */
    int InsertTranslatorFromExportedStrings(int index, TStringList& lines,
                                            ErrorMessageCallback* callback);

    // --- Properties ------------------------------------------------------------------------

    /** Sets the name (no test for uniqueness) and tells listeners; nothing for the same
        name. */
    void Rename(const BString& name);
    /** Copies the given list as a set (AssignMidiAliasList) and tells listeners on a
        change. */
    void SetDefaultInPorts(TMidiAliasList& ports);
    void SetDefaultOutPorts(TMidiAliasList& ports);
    /** Changes the Active flag: nothing when unchanged; otherwise the flag, the preset's
        property change, the log line "Activated preset: %s" / "Deactivated preset: %s", and
        OnPresetActiveChange to the project's listeners unless it is loading or its update
        counter is above 0. Callers pass 0 or 1. */
    void SetActive(int active);
    /** Sets the always-active flag and tells listeners of the property change; nothing when
        unchanged. */
    void SetAlwaysActive(int flag);

    // --- The project file -------------------------------------------------------------------

    /** Replaces the preset's content by the lines of one preset section (Name, Active,
        PresetSwitchIgnore, the default ports and the translators "Name"/"Incoming"/
        "Outgoing"/"Options" + i up to the first i whose four keys are all empty), reporting
        what cannot be read to the callback with the preset's and translator's names in
        front. version is the file's version (legacy keys below 1, always-active names up to
        2). Returns the number of translators. Throws when an alias list cannot be read
        ("illegal ini format"); the preset then holds what was read before. */
    int LoadFromIniSection(TStringList& lines, ErrorMessageCallback* callback, int version);
    /** Replaces the named section by the preset's keys; the stored Active flag becomes the
        current one. Returns the number of translators written, -1 when the writing failed. A
        translator is written when it has an incoming action of a type other than 0, rules, or
        unknown options, or an incoming text that could not be read (kept whole). */
    int SaveToIni(TIniFile& ini, const BString& section);
    /** The preset's section lines (key=value), replacing the list's content. */
    void ExportToStrings(TStringList& lines);
    /** LoadFromIniSection of the lines with version 2; 1 when the preset then holds at least
        one translator. */
    int ImportFromStrings(TStringList& lines, ErrorMessageCallback* callback);

    /** Appends the preset's readable listing: its title with the number (none when negative),
        its default ports, each translator's listing, then an empty line. */
    void ExportAsText(TStringList& lines, int presetNumber);

    // --- Notifications ----------------------------------------------------------------------

    /** A change of the translator list: marks the owner's usage sums for recomputation and
        tells the project's listeners OnPresetTranslatorListChange (muted while the project's
        update counter is above 0). Nothing for a preset without owner. */
    void FireListChange();
    /** A property change: OnPresetPropertyChange through the owner's rules. */
    void FireStateChange();

private:
    friend class TPresetHandler;

    TTransList(const TTransList&) = delete;
    TTransList& operator=(const TTransList&) = delete;

    // Detaches the translator when this preset owns it, then releases it when the preset
    // holds references. Called with the project lock held.
    void release(TTransMsg* translator);
    // The project lets the preset go in place of deleting it: deleted now unless an AddRef
    // holder keeps it, in which case that holder's last RemoveRef deletes it.
    void releaseFromOwner();
    // A new generation (see GetGeneration); called right after each change.
    void touch();

    TPresetHandler* owner_ = nullptr;
    BList<TTransMsg*> translators_;
    BString rawName_;
    std::atomic<int> active_{1};
    TGlobalTranslateParams* params_ = nullptr;
    TMidiAliasList defaultInPorts_;
    TMidiAliasList defaultOutPorts_;
    std::atomic<int> alwaysActive_{0};
    // A new preset counts as saved active, so that a project start keeps it on.
    std::atomic<int> storedActive_{1};
    BRWLock presetLock_;
    // Changed with relaxed atomic adds; see the class comment.
    int inUsage_[TransTypeCount] = {};
    int outUsage_[TransTypeCount] = {};
    int holdsReferences_ = 0;
    // Holders beside the project: 0 means the project alone (or nobody, once it let go).
    std::atomic<int> refCount_{0};
    std::atomic<unsigned> generation_{0};
};

}  // namespace Tr
