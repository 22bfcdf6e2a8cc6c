#pragma once

#include <atomic>

#include "foundation/containers/blists.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/block.h"
#include "midi/stablelist.h"
#include "midi/tmidialias.h"
#include "midi/tmididevicelistlistener.h"

namespace Tr {

class TIniFile;
class TMidiAliasChangeListener;
class TMidiAliasList;

/** The process-wide owner of every port alias. Projects, routes and actions find or create
    aliases by name and type here; the application binds them to devices by device name; and
    it keeps one alias for every device the MIDI manager lists, named after the device.

    Made on first use (`instance`), deleted once by the shutdown registry; after that,
    `instance` throws. Aliases are never deleted while the manager lives: removing one sets
    its type to None, so every pointer to an alias stays valid until the manager's
    destructor.

    Every change (a new alias, a new type, name or device name) tells the change listeners,
    in registration order, at once, or once at the end of a `BeginUpdate`/`EndUpdate` batch.

    Threads: any thread may call any member. The manager's lock serialises the look-ups and
    changes (so find-or-create never makes an alias twice); it is never held while listeners
    run, so a listener may call back in. `GetCount` and `GetAlias` take no lock: the alias
    array never moves, so threads may read it while another adds aliases. A batch is the
    manager's, not a thread's: changes other threads make meanwhile join it. */
class TMidiAliasManager : public TMidiDeviceListListener, public AutoDelete {
public:
    /** The manager, made on first use. Throws Tr::Exception "Cannot re-instantiate
        TMidiAliasManager!" once it was destroyed. */
    static TMidiAliasManager* instance();
    /** Whether the manager exists. */
    static bool IsInstanceAllocated();
    /** For tests only: allows a new manager after the shutdown registry deleted one. */
    static void ForgetDestructionForTesting();

    /** Runs `addDeviceAliases` while device-alias maintenance is on. */
    void OnMidiDeviceListChanged() override;
    ~TMidiAliasManager() override;

    // --- Look-ups (names compared exactly) ---------------------------------------------
    int GetCount() const { return aliases_.count(); }
    /** The alias at the index; null outside 0 .. count-1. */
    TMidiAlias* GetAlias(int index) const { return aliases_.get(index); }
    /** The index of the first alias with that name and type; -1 when none. */
    int IndexOf(const BString& name, TAliasType type) const;
    int Exists(const BString& name, TAliasType type) const;
    /** The index of that alias object; -1 when it is not the manager's (or null). */
    int IndexOfByRef(const TMidiAlias* alias) const;
    int GetCountOfType(TAliasType type) const;
    /** The number of aliases whose type is not None. */
    int GetCountOfValid() const;
    /** Empties the list, then adds every alias of the type, in manager order. */
    void FillAliasListByType(TAliasType type, TMidiAliasList& list) const;
    /** Empties the list, then adds every alias of the type assigned to that device name. */
    void FillAliasListByDevice(const BString& deviceName, TAliasType type,
                               TMidiAliasList& list) const;
    /** The first alias with that name and type. With create non-zero a missing one is made
        unassigned (and the listeners told), and the returned alias is marked used by the
        project (flags bit 0). With create 0: null for a missing alias, nothing changed. */
    TMidiAlias* GetAliasByName(const BString& name, TAliasType type, int create);

    // --- Changes (each tells the listeners, see the class comment) ----------------------
    /** Always makes a new alias, even when one of that name and type exists; its index. */
    int AddAliasImpl(const BString& name, const BString& deviceName, TAliasType type);
    /** The existing alias of that name and type gets the device name (telling only when it
        differs), or a new alias is made; its index. */
    int AddAlias(const BString& name, const BString& deviceName, TAliasType type);
    /** Renames and reassigns the first alias of that name and type: 0 when it already has
        both, else 1. A missing alias is made (1) when addIfMissing, else 0. */
    int ModifyAlias(const BString& name, TAliasType type, const BString& newName,
                    const BString& newDeviceName, bool addIfMissing);
    /** Sets the type to None: 1, or 0 for an index outside the list or an alias already
        None. The alias object stays. */
    int RemoveAlias(int index);
    /** Sets every alias's type to None; tells once when any changed. */
    void RemoveAll();
    /** Clears every alias's flags (no alias counts as used by the project); tells nobody. */
    void ClearProjectUse();
    /** Does nothing. */
    void DumpAliases() const;

    // --- Notification ------------------------------------------------------------------
    void BeginUpdate();
    /** Closes a batch; the outermost one tells the listeners once when anything changed. */
    void EndUpdate();
    /** Tells the listeners now, or marks the batch changed while one is open. */
    void FireAliasChangeEvent();
    /** Appends the listener unless registered already. */
    void AddAliasChangeListener(TMidiAliasChangeListener* listener);
    /** Removes it; nothing when it is not registered. A listener removed while listeners
        are being told is not called afterwards. */
    void RemoveAliasChangeListener(TMidiAliasChangeListener* listener);

    // --- Device aliases ----------------------------------------------------------------
    /** Gives every device of the MIDI manager an alias of its display name and direction
        (MIDI OUT devices first), assigned to it; tells once when anything changed. */
    void addDeviceAliases();
    /** Switching on runs `addDeviceAliases` and registers with the MIDI manager's device
        list; switching off only stops `OnMidiDeviceListChanged` from acting. */
    void setMaintainDeviceAliases(int on);
    int isMaintainingDeviceAliases() const { return maintain_.load(); }

    // --- Settings ("MIDI.alias"), only while `persistent` is set ------------------------
    /** Reads the entries "Name<i>"/"Device<i>" from i = 0 up to the first missing or empty
        name; known aliases (same name and type) are reassigned, others appended; tells the
        listeners once at the end, changed or not. */
    void loadFromIniFile(const TIniFile& ini);
    /** Writes the aliases that are not None, numbered from 0, and deletes the stale entries
        above. A device alias (name equal to its device name) is written only while the MIDI
        manager has that device in its direction open or pending. */
    void saveToIniFile(TIniFile& ini) const;

    /** Gates `loadFromIniFile` and `saveToIniFile`; 1 at construction. Main thread. */
    int persistent = 1;

private:
    TMidiAliasManager();

    // All under lock_.
    int indexOfLocked(const BString& name, TAliasType type) const;
    int appendLocked(TMidiAlias* alias);
    // Records a change: true when the listeners are to be told now (no batch open).
    bool changedLocked();
    void notifyListeners();

    static std::atomic<TMidiAliasManager*> inst;
    static std::atomic<bool> hadAlreadyBeenDestroyed;

    mutable BLock lock_;
    StableList<TMidiAlias> aliases_;                   // owned; adds under lock_
    BList<TMidiAliasChangeListener*> listeners_;       // under lock_
    int updateDepth_ = 0;                              // under lock_
    int changed_ = 0;                                  // under lock_
    std::atomic<int> maintain_{0};
};

} // namespace Tr
