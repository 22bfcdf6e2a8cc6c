#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/containers/blists.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/block.h"
#include "midi/mmdevin.h"
#include "midi/mmdevout.h"
#include "midi/stablelist.h"
#include "midi/tmidialiaschangelistener.h"
#include "midi/tmididevicelisteners.h"

namespace Tr {

class MidiDeviceDescriptor;
class MidiDeviceFactory;
class MidiManagerDataListener;
class MidiManagerThruListener;
class TMidiDeviceListListener;

/** The process-wide owner of every MIDI port: two lists of entries, MIDI IN and MIDI OUT,
    each entry one endpoint under an index that never changes (entries are never removed),
    the backends' factories, and the listeners told when the device lists change. An alias
    follows its device by display name: whenever the aliases change, every alias of the
    MIDI IN and MIDI OUT types is bound to the existing entry of its direction whose display
    name equals its device name, or unbound.

    Made on first use (`instance`), deleted by the shutdown registry; after that, `instance`
    throws. The manager starts suspended.

    Threads: the entry lists live in arrays that never move, so sending and receiving threads
    read entries without a lock while the refresh appends. Entries are appended and factories
    added under the recursive device lock. The look-ups take no lock. Device-list listeners
    run on the thread that changed the lists. */
class MidiManager : public TMidiDeviceDataListener,
                    public TMidiDeviceErrorListener,
                    public TMidiAliasChangeListener,
                    public AutoDelete {
public:
    /** The manager, made (with the alias manager) on first use. Throws Tr::Exception "Cannot
        re-instanciate MidiManager!" once it was destroyed. */
    static MidiManager* instance();
    /** Whether the manager exists. */
    static bool IsInstanceAllocated();
    /** Whether a manager existed and was destroyed (then `instance` throws). */
    static bool HasBeenDestroyed();
    /** For tests only: allows a new manager after the shutdown registry deleted one. */
    static void ForgetDestructionForTesting();
    /** The lock that the first use of the MIDI singletons takes, so that the manager and the
        alias manager, which make each other, are each made once. */
    static std::recursive_mutex& creationLock();

    // TMidiDeviceDataListener, TMidiDeviceErrorListener, TMidiAliasChangeListener
    void OnMidiDeviceMessage(TMidiInputBase* input, unsigned long long timeStamp,
                             unsigned char* bytes, int count) override;
    void OnMidiDeviceError(TMidiDeviceBase* device, const BString& text) override;
    /** Unbinds every MIDI IN and MIDI OUT alias, then every existing entry (MIDI IN from the
        last to the first, then MIDI OUT) binds the aliases assigned to its display name. */
    void OnMidiAliasListChanged() override;
    ~MidiManager() override;

    // --- Factories ---------------------------------------------------------------------
    /** Appends the factory (null or one already present: nothing) and makes the manager its
        error listener. */
    void AddFactory(MidiDeviceFactory* factory, int refresh);
    /** The last added factory with that type code, or null; its position, or -1. */
    MidiDeviceFactory* GetFactory(uint32_t type) const;
    int GetFactoryIndex(uint32_t type) const;
    int GetFactoryCount() const;
    /** Makes every factory rebuild its caches at the next request. */
    void ClearFactoryCaches();

    int IsSuspended() const { return suspended_.load(); }

    // --- Look-ups (direction: non-zero MIDI IN, 0 MIDI OUT) ----------------------------
    /** Number of entries of the list, present or not. */
    int GetDevCount(int direction);
    /** The entry at the index; null outside the list. */
    MidiManagerDev* GetDevDescriptor(int index, int direction);
    /** The same through an out argument (null when not found); whether one was found. */
    int GetDevDescriptor(int index, int direction, MidiManagerDev*& entry);
    /** The entry of that display name (see `GetInDevIndexByName`), or null. */
    MidiManagerDev* GetDevDescriptor(const BString& name, int direction);
    /** `GetInDevIndexByName` / `GetOutDevIndexByName` with one argument. */
    int GetDevIndex(const BString& name, int direction);
    /** The forms with type code and create flag. */
    int GetDevIndex(const BString& name, int direction, uint32_t type, int create);
    /** From the last entry to the first: the index of the first whose display name equals
        the name exactly; -1 when none. */
    int GetInDevIndexByName(const BString& name);
    int GetOutDevIndexByName(const BString& name);
    /** From the last entry to the first: the first entry named so (for an entry of the
        program's own ports also by its device's name) counts only when its type code is the
        given one; otherwise the search goes on. Without a match, and with create and a
        non-empty name, a placeholder entry of that type and name is appended and its index
        returned; else -1. */
    int GetInDevIndexByName(const BString& name, uint32_t type, int create);
    int GetOutDevIndexByName(const BString& name, uint32_t type, int create);
    /** From the last entry to the first: the first whose descriptor's interface equals the
        text; -1 when none. */
    int GetDevIndexByInterfaceName(const BString& interfaceName, int direction);
    /** From the last entry to the first: the first whose descriptor `Matches` the given
        one; -1 when none. */
    int GetDevIndexByDescriptor(int direction, const MidiDeviceDescriptor* descriptor);
    /** Number of entries of the list that exist. */
    int GetExistingDevCount(int direction);
    /** Number of entries of both lists that exist and are open. */
    int GetNumberOfOpenedDevices();
    /** Does nothing. */
    void debugPrintDeviceList() const;

    // --- Device-list listeners ---------------------------------------------------------
    /** Appends unless present. */
    void AddDevListChangeListener(TMidiDeviceListListener* listener);
    /** Removes it if present. */
    void RemoveDevListChangeListener(TMidiDeviceListListener* listener);
    /** Tells every device-list listener, first to last. A listener removed meanwhile is not
        called. */
    void FireDevListChangeEvent();

    /** The engine's listeners: set once by the engine, cleared by it before it goes. */
    std::atomic<MidiManagerDataListener*> dataListener{nullptr};
    std::atomic<MidiManagerThruListener*> thruListener{nullptr};
    /** Gates the stored port settings; 1 at construction. Main thread. */
    int persistent = 1;

protected:
    MidiManager();
    void Init();

    /** The forced first refresh that the look-ups run while the manager is not suspended.
        TODO: runs `RefreshDevList(1, 0, 1)` once the device-list refresh exists; until then
        the lists hold only the entries that look-ups with the create flag appended. */
    void ensureFirstRefresh() {}

    /** Appends a new entry under the device lock; its index. */
    int appendIn(MMDevIn* entry);
    int appendOut(MMDevOut* entry);

    BLock deviceLock_;                          // recursive; appends and factory changes
    StableList<MMDevIn> in_;                    // owned
    StableList<MMDevOut> out_;                  // owned
    StableList<MidiDeviceFactory> factories_;   // not owned
    std::atomic<int> suspended_{1};
    std::atomic<int> inited_{0};

    /** The entry count and entry without the first refresh. */
    int GetDevCountRaw(int direction) const { return direction != 0 ? in_.count() : out_.count(); }
    MidiManagerDev* entryAt(int direction, int index) const
    {
        return direction != 0 ? static_cast<MidiManagerDev*>(in_.get(index))
                               : static_cast<MidiManagerDev*>(out_.get(index));
    }

private:
    int findByName(int direction, const BString& name);
    int findByName(int direction, const BString& name, uint32_t type, int create);
    int findTyped(int direction, const BString& name, uint32_t type);

    BLock listenerLock_; // guards devListListeners_
    BList<TMidiDeviceListListener*> devListListeners_;

    static std::atomic<MidiManager*> inst;
    static std::atomic<bool> hadAlreadyBeenDestroyed;
};

} // namespace Tr
