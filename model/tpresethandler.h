#pragma once

// The project: an ordered list of presets with the author's texts, the project's default MIDI
// ports and its file name; the change notifications its listeners receive; preset switching,
// start and close; the project file; and its readable text listing.

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/brwlock.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidirouter.h"
#include "model/errormessagecallback.h"
#include "model/translisteners.h"
#include "model/ttranslist.h"
#include "model/ttranstype.h"

namespace Tr {

class TGlobalTranslateParams;
class TIniFile;
class TStringList;
class TTransEngine;
class TTransMsg;

/** "Project", "Preset.": the project file's section names. */
extern const char* const SProjectSection;
extern const char* const SPresetSectionPrefix;

/** The project. The engine embeds one and ends it with Kill before deleting it.

    The project lock (GetProjectLock, a reader/writer lock re-entrant for the writer) guards
    the preset list and every preset's translator list: the engine holds it for reading during
    each matching pass; loading, closing and every change of the preset list or of a preset's
    translator list hold it for writing. The read accessors, the property setters, renaming,
    switching, starting and saving take no lock: callers that edit from another thread than
    the engine's bring their own ordering. The outside lock (Lock/Unlock) is offered to
    callers and taken by nothing here.

    Notifications (TProjectRawListener) go to the own listeners in order, then to the global
    listeners in order, on the calling thread; most go out after the project lock was
    released. While the update counter is above 0 all but Loaded, Closed and
    InstanceDestroyed are muted and never replayed. The listener lists have locks of their
    own; a listener is told from a copy of the list, so it may unregister while it is told. */
class TPresetHandler : public TEngineEnabledCallback, public TMidiRouteChangeListener {
public:
    /** An empty project with the engine parameters (not owned, may be null) and the listener
        as its first own listener (may be null); registers with the router. */
    TPresetHandler(TGlobalTranslateParams* params, TProjectRawListener* listener);
    /** OnProjectInstanceDestroyed to every listener; forgets the own listeners; leaves the
        router when it exists; Close. */
    virtual ~TPresetHandler();

    // --- Read accessors (no lock) ---------------------------------------------------------

    int GetCount() const { return presets_.count; }
    /** The preset, or null outside 0 .. count-1. */
    TTransList* GetPreset(int index) const;
    TTransList* GetPresetUnsafe(int index) const { return presets_.items[index]; }
    /** Position of the preset in the list, or -1. */
    int IndexOfPreset(const TTransList* preset) const;
    TGlobalTranslateParams* GetParams() const { return params_; }
    /** The engine held by the engine parameters, or null. */
    TTransEngine* GetParentEngine() const;
    /** Index of the first preset whose raw name equals the name exactly, or -1. */
    int FindPreset(const BString& name) const;
    /** The first preset whose list holds the translator, or null. */
    TTransList* FindPresetByTransMsg(const TTransMsg* translator) const;
    /** 1 when the project has a preset, a valid route, a default port or an author text. */
    int IsProjectNotEmpty() const;
    /** 1 when the project has both a default input and output port, or else every preset has
        both (also when there is no preset); else 0. */
    int HasDefaultAliasesSet() const;
    /** The project-wide usage count of a type (0 .. 13; other values give 0), summed again
        over the presets when an edit marked the sums. */
    int getInActionTypeUsage(TTransType type);
    int getOutActionTypeUsage(TTransType type);
    void updateActionTypeUsage();
    /** Appends, for every translator of every preset in order, the timer names of its Timer
        actions (incoming, then outgoing), each name once (case counts), empty ones left out.
        Returns the number of presets. */
    int GetTimerNames(TStringList& names) const;

    BString GetFilename() const { return fileName_; }
    BString GetAuthorName() const { return author_; }
    BString GetAuthorContact() const { return authorContact_; }
    BString GetComments() const { return comments_; }
    BString GetAuthorWWW() const { return authorWWW_; }
    BString GetAuthorCopyright() const { return copyright_; }
    int GetVersion() const { return version_; }
    TMidiAliasList& GetDefaultInPorts() { return defaultInPorts_; }
    TMidiAliasList& GetDefaultOutPorts() { return defaultOutPorts_; }
    int GetUpdateCount() const { return updateCounter_.load(); }
    int IsLoading() const { return loading_.load(); }
    int IsIgnoredPresetSelected() const { return ignoredPresetSelected_.load(); }

    /** The project lock (see the class comment). */
    BRWLock& GetProjectLock() { return projectLock_; }
    /** The outside lock: offered to callers. */
    void Lock(int write) { outsideLock_.Enter(write); }
    void Unlock(int write) { outsideLock_.Leave(write); }

    // --- Listeners ------------------------------------------------------------------------

    /** Appends an own listener unless it is listed (null is ignored). */
    void AddOwnListener(TProjectRawListener* listener);
    /** Removes an own listener when listed. */
    void RemoveOwnListener(TProjectRawListener* listener);
    int GetOwnListenerCount() const;

    // --- Property setters (no lock) ---------------------------------------------------------

    /** Sets the file name and tells listeners, also when it is unchanged. */
    void SetFilename(const BString& name);
    /** Each: nothing for an equal text; otherwise sets it and tells listeners. */
    void SetAuthorName(const BString& text);
    void SetAuthorContact(const BString& text);
    void SetAuthorWWW(const BString& text);
    void SetAuthorCopyright(const BString& text);
    void SetComments(const BString& text);
    /** Copies the list as a set (AssignMidiAliasList) and tells listeners on a change. */
    void SetDefaultInPorts(TMidiAliasList& ports);
    void SetDefaultOutPorts(TMidiAliasList& ports);
    /** The router's routes changed: a project property change. */
    void OnMidiRouteListChanged() override;

    // --- The preset list (project lock for writing) -------------------------------------

    /** A new preset holding references, with the project's parameters and the project as
        owner, inserted at index (below 0: 0; at or past the count: appended). No
        notification. */
    TTransList* CreatePreset(int index);
    /** 0 when a preset of exactly that raw name exists; otherwise a new named preset at
        index and OnProjectPresetListChange; 1. */
    int InsertPreset(int index, const BString& name);
    int AddPreset(const BString& name);
    /** A new last preset assigned from the source (translators cloned, name unchanged). */
    TTransList* ClonePreset(TTransList& source);
    /** Removes and deletes the preset at index; the usage sums are marked also for an invalid
        index; 1 when a preset was removed. */
    int DelPreset(int index);
    int DelPreset(TTransList* preset);
    /** Clamps both positions into the list, then takes the preset at the lower position out and
        puts it at the higher one (the direction plays no part); 1 when something moved. */
    int MovePreset(int from, int to, int notify);
    /** Orders the presets by display name, byte for byte (not stable). */
    void SortPresets();
    /** When another preset (or the preset itself) has its raw name, renames it to the base name
        with the first free " (n)" after its own number; 1 then, else 0. Takes no lock. */
    int MakeUniqueName(TTransList* preset);

    // --- Notifications ----------------------------------------------------------------------

    void FireProjectLoaded();
    void FireProjectClosed();
    void FireInstanceDestroyed();
    void FireProjectPropertyChange();
    void FireProjectPresetListChanged();
    /** A negative index is replaced by the preset's position, or -1 when it is not listed. */
    void FirePresetActiveChange(TTransList* preset, int index);
    /** Nothing at all while the project has no own listener. */
    void FirePresetPropertyChange(TTransList* preset);
    void FirePresetTranslatorListChange(TTransList* preset);
    void FireTranslatorActionChange(TTransList* preset, TTransMsg* translator);
    /** Raises the update counter. */
    void BeginUpdate();
    /** Nothing at 0; otherwise lowers it, and on reaching 0 tells OnProjectPropertyChange and
        then, when still 0, OnProjectPresetListChange. */
    void EndUpdate();
    /** The usage sums must be made again. */
    void setUsageDirty() { usageDirty_.store(1); }

    // --- Switching, start and close (no lock) -----------------------------------------------

    /** The preset switcher of the preset-change action; reports to nobody (the validity tests
        write log lines). */
    void DoPresetActiveChange(void* sender, TPresetChangeType kind, BString name,
                              int number) override;
    /** Switches the preset at index on and every other one that is not always-active off;
        -1 switches all those off. 1 when index named a preset or was -1; else 0 after
        "Preset index %d out of bounds." to the callback (type 0). */
    int ChangePresetIndex(int index, ErrorMessageCallback* callback);
    /** ChangePresetIndex of the first preset of exactly that raw name; 0 and "Preset '%s' not
        found." (type 1) when there is none. */
    int ChangePreset(const BString& name, ErrorMessageCallback* callback);
    /** Exclusive switch to the next (previous) preset that is not always-active after the
        lowest (before the highest) active one, cyclic. */
    void NextPreset();
    void PreviousPreset();
    int getFirstActivePresetIndex() const;
    /** index = the position of the named preset and 1; else index -1, a log line and 0. */
    int IsPresetValid(int& index, const BString& name) const;
    /** 1 for a position inside the list; else a log line and 0. */
    int IsIndexValid(int index) const;
    /** Removes all timers, zeroes the global variables, restores every preset's stored Active
        flag, tells OnProjectLoaded and then OnPresetActiveChange for each active preset. */
    void StartProject();
    /** Empties the project (presets deleted, timers and routes dropped, author texts and ports
        cleared, version 2) and, when it was not empty, tells listeners. */
    void Close();
    /** Forgets the own listeners without telling them, leaves the router, Close. */
    void Kill();

    // --- The project file -----------------------------------------------------------------

    /** Reads the file and LoadFromIni; throws Tr::Exception "Error reading file: " + name when
        it cannot be read (the project untouched). */
    int Load(const BString& fileName, ErrorMessageCallback* callback, int keep, int start);
    /** Reads the project from the container: keep 0 closes the current project first, else
        the file's presets are appended; start non-zero starts the project at the end.
        Returns the number of presets. Translator errors go to the callback; a failure of the
        whole file (no version, an unreadable port list) is thrown, with the lock, the update
        counter and the loading flag given back and no half-read preset left in the list. The
        preset sections read are erased from the container. */
    int LoadFromIni(TIniFile& ini, const BString& fileName, ErrorMessageCallback* callback,
                    int keep, int start);
    /** Writes the project to the file through a temporary file renamed over it; 1 on success;
        0 after "Error saving project to file." (or another error) to the callback, the old
        file then untouched. */
    int Save(const BString& fileName, ErrorMessageCallback* callback);
    /** Writes the project into the container (clear non-zero: emptied first); sets the version
        to 2. Throws Tr::Exception "Error saving project to file." when a preset could not be
        written. */
    void SaveToIni(TIniFile& ini, const BString& fileName, ErrorMessageCallback* callback,
                   int clear);
    /** A preset made from its section lines at index; 1 on success, 0 (preset removed again)
        when the lines gave no translator. */
    int InsertPresetFromExportedStrings(int index, TStringList& lines,
                                        ErrorMessageCallback* callback);

    /** Appends the readable listing of the whole project. */
    void ExportAsText(TStringList& lines);

private:
    TPresetHandler(const TPresetHandler&) = delete;
    TPresetHandler& operator=(const TPresetHandler&) = delete;

    template <class F>
    void tell(F&& f);
    void endLoad(int wasLoading);
    void logText(const BString& text) const;

    TGlobalTranslateParams* params_ = nullptr;
    BRWLock outsideLock_;
    BRWLock projectLock_;
    BList<TTransList*> presets_;  // under projectLock_
    BString fileName_;
    int version_ = 2;
    std::atomic<int> updateCounter_{0};
    std::atomic<int> ignoredPresetSelected_{0};
    mutable std::mutex ownListenersLock_;
    std::vector<TProjectRawListener*> ownListeners_;  // under ownListenersLock_
    BString author_;
    BString authorContact_;
    BString comments_;
    BString authorWWW_;
    BString copyright_;
    TMidiAliasList defaultInPorts_;
    TMidiAliasList defaultOutPorts_;
    std::mutex usageLock_;  // serialises the making of the sums
    int inUsage_[TransTypeCount] = {};   // under usageLock_
    int outUsage_[TransTypeCount] = {};  // under usageLock_
    std::atomic<int> usageDirty_{1};
    std::atomic<int> loading_{0};
};

/** Appends the listener to the global project listeners unless listed. Any thread. */
void RegisterGlobalPresetChangeListener(TProjectRawListener* listener);
/** Removes it when listed; safe also while static objects are destroyed at exit. */
void UnregisterGlobalPresetChangeListener(TProjectRawListener* listener);

/** The trimmed name without a trailing "(digits)" index and its blanks before, and the index
    in number (0 when there is none; an index too large for an int gives INT_MAX). Two bytes
    or fewer, or no trailing ")", give the trimmed name and 0. */
BString NameUnifier_removeIndex(const BString& name, int& number);
/** Makes the target hold the source's aliases when the two differ as sets (an empty or null
    source empties it); 1 when the target changed. A null target gives 0. */
int AssignMidiAliasList(TMidiAliasList* source, TMidiAliasList* target);
/** The byte-wise comparison of the two presets' display names. */
int PresetSort(TTransList* first, TTransList* second);
/** Copies the values of the section's keys, all but the key of the section's last line, from
    source into destination; blank lines and comments are not keys. 1 when the section has a
    line. */
int CopyIniSection(TIniFile& source, TIniFile& destination, const BString& section);

}  // namespace Tr
