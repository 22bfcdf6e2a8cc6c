#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/containers/blists.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/block.h"
#include "midi/midimanagerlisteners.h"
#include "midi/mmdevin.h"
#include "midi/mmdevout.h"
#include "midi/stablelist.h"
#include "midi/tmidialiaschangelistener.h"
#include "midi/tmididevicelisteners.h"
#include "midi/tmidirouter.h"

namespace Tr {

class MIDIDevChangeNotifier;
class MidiDeviceDescriptor;
class MidiDeviceFactory;
class TIniFile;
class TMidiDeviceListListener;
class TMidiOutputBase;
class TStringList;

/** Settings sections of the remembered ports and the key prefix of their options. */
extern const char* const SECTION_MIDI_IN;  // "MIDI.in"
extern const char* const SECTION_MIDI_OUT; // "MIDI.out"
extern const char* const IDENT_OPTIONS;    // "Options"

/** The name without the first occurrence of the suffix that the system backend appends for
    the program's own maker "Zorvan"; unchanged when there is no such backend or suffix. */
BString RemoveManufacturerName(const BString& name);
/** Whether a line of the list equals the name without that suffix (exactly). */
bool IsInListOfVirtualPorts(const BString& name, const TStringList& list);
/** The name without its leading run of blanks, '-' and decimal digits. */
BString RemoveVistaPrefix(const BString& name);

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
    added under the recursive device lock, which a refresh holds for its whole run (its opens
    and closes and the device-control listener calls they make included). Requests for a
    refresh while one runs, on this or another thread, make the running one repeat its pass;
    none is lost. Opening and closing outside a refresh take no lock: call them on the thread
    that refreshes (the main thread). Message delivery and the sends take no lock and
    allocate nothing; device objects that a refresh replaces are closed at once and deleted
    only with the manager, so a sending thread never meets a freed one. Device-list listeners
    run on the thread that changed the lists, after the refresh let go of its lock. */
class MidiManager : public TMidiDeviceDataListener,
                    public TMidiDeviceErrorListener,
                    public TMidiAliasChangeListener,
                    public TMidiRouteChangeListener,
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
    /** One incoming message, on the input's receive thread: the input filters, then (unless
        suspended) the data listener, then, when it left the message unhandled, the thru list
        of the input's entry, and the thru listener once when an output took it. Takes no
        lock and allocates nothing. */
    void OnMidiDeviceMessage(TMidiInputBase* input, unsigned long long timeStamp,
                             unsigned char* bytes, int count) override;
    /** An error of a running device: told to the device-control listeners. */
    void OnMidiDeviceError(TMidiDeviceBase* device, const BString& text) override;
    /** Unbinds every MIDI IN and MIDI OUT alias, then every existing entry (MIDI IN from the
        last to the first, then MIDI OUT) binds the aliases assigned to its display name. */
    void OnMidiAliasListChanged() override;
    /** Every MIDI IN entry, from the last to the first, rebuilds its thru list. */
    void OnMidiRouteListChanged() override;
    ~MidiManager() override;

    // --- Registration ------------------------------------------------------------------
    /** Registers a backend's initializer (once; the manager then owns it). Call before the
        manager exists, in the order of the backends' factories. */
    static void AddInitializer(MidiManagerInitializer* initializer);
    /** Closes nothing: keeps a device object that an entry let go until the manager goes
        (deleted at once when there is no manager). */
    static void RetireDevice(TMidiDeviceBase* device);

    // --- Factories ---------------------------------------------------------------------
    /** Appends the factory (null or one already present: nothing) and makes the manager its
        error listener. With refresh set and the manager running, a refresh follows;
        otherwise the next look-up refreshes first. */
    void AddFactory(MidiDeviceFactory* factory, int refresh);
    /** Removes the factory. Its entries become absent, their devices are closed and their
        descriptors become placeholders of the same name (the factory is about to go); with
        notify, the device-list listeners are told when any entry was present. */
    void RemoveFactory(MidiDeviceFactory* factory, int notify);
    /** The last added factory with that type code, or null; its position, or -1. */
    MidiDeviceFactory* GetFactory(uint32_t type) const;
    int GetFactoryIndex(uint32_t type) const;
    int GetFactoryCount() const;
    /** Makes every factory rebuild its caches at the next request. */
    void ClearFactoryCaches();

    // --- Suspension and refresh ------------------------------------------------------------
    /** Stores the value; ending a suspension refreshes. */
    void SetSuspended(int suspended);
    int IsSuspended() const { return suspended_.load(); }
    /** Brings the lists up to date with the factories: with force (or the first time) every
        factory is re-read, else only those whose endpoint count changed. Binds endpoints to
        their old entries by name, closes vanished open devices (they become pending) and
        opens present pending ones, then rebinds the aliases and thru lists. Returns 1 when
        forced or anything changed, else 0; 0 also when the request was folded into a
        refresh already running (which then repeats its pass). With notify, a result of 1
        tells the device-list listeners. The second flag is not consulted. An exception of a
        listener passes on, with the lock released. */
    int RefreshDevList(int force, int unused, int notify);

    // --- Opening and closing (direction: non-zero MIDI IN, 0 MIDI OUT) ----------------------
    /** Opens the device of the entry; while suspended or absent it only becomes pending.
        Failures go to the device-control listeners, or with throwError as Tr::Exception
        "MIDI IN: ..." / "MIDI OUT: ...". */
    void Open(int index, int direction, int throwError);
    void OpenInDevice(int index, int throwError);
    void OpenOutDevice(int index, int throwError);
    /** Closes the device of the entry and clears pending; while suspended without force it
        only clears pending. Failures as for `Open`. */
    void Close(int index, int direction, int throwError, int force);
    void CloseInDevice(int index, int throwError, int force);
    void CloseOutDevice(int index, int throwError, int force);
    /** Closes every device of the list, from the last to the first, never throwing. */
    void CloseAll(int direction, int force);
    /** Without a manager nothing; else every MIDI OUT, then every MIDI IN device. */
    static void CloseAll(int force);
    /** With throwError throws Tr::Exception "MIDI IN: "/"MIDI OUT: " + text; otherwise tells
        every device-control listener, last to first. */
    void FireErrorEvent(int index, int direction, const BString& text, int throwError);
    /** Appends unless present / removes if present. A listener removed while listeners are
        being told is not called afterwards. */
    void AddDeviceControlListener(MidiManagerDeviceControlListener* listener);
    void RemoveDeviceControlListener(MidiManagerDeviceControlListener* listener);
    /** Filters are only ever added; they must outlive the manager. */
    void AddInDeviceFilter(MidiInDeviceFilter* filter);
    void AddOutDeviceFilter(MidiOutDeviceFilter* filter);

    // --- Output (each: 1 when a device took the message or a filter consumed it) -----------
    /** To the entry at the MIDI OUT index: 0 for an index outside the list, while suspended
        or without a device. */
    int SendMessage(int index, unsigned char* bytes, int count);
    /** To the open devices that the MIDI OUT aliases of the list are bound to, from the last
        alias to the first (an alias twice in the list sends twice); 0 while suspended. */
    int SendMessageToAliasList(TMidiAliasList& aliases, unsigned char* bytes, int count);
    /** To every present, open MIDI OUT device, from the last to the first; 0 while
        suspended. */
    int SendMessageAllDevs(unsigned char* bytes, int count);

    // --- Input pass flags and device objects ------------------------------------------------
    /** Store the flag in the MIDI IN entry and pass it on to its device; nothing outside the
        list. */
    void EnableInTimeCode(int index, int on);
    void EnableInActiveSensing(int index, int on);
    /** The entry's flag; 0 outside the list. */
    int IsInTimeCodeEnabled(int index);
    int IsInActiveSensingEnabled(int index);
    /** The entry's device object (maybe null); throws Tr::Exception "Illegal MIDI IN ID!" /
        "Illegal MIDI OUT ID!" for an index outside the list. */
    TMidiInputBase* GetMidiInputByIndex(int index);
    TMidiOutputBase* GetMidiOutputByIndex(int index);

    /** Clears the data and thru listener where they are the given ones (null: left alone) and
        returns once no receive thread is still inside a call to them, so the listener may be
        deleted. Called by the engine before it goes. */
    void ReleaseListeners(MidiManagerDataListener* data, MidiManagerThruListener* thru);

    // --- Stored port settings ("MIDI.in", "MIDI.out"), only while `persistent` is set ---------
    /** Marks the remembered devices pending, making placeholder entries for the absent. */
    void loadFromIniFile(TIniFile& ini);
    /** Writes the open and pending devices of both lists and deletes the stale keys. */
    void saveToIniFile(TIniFile& ini);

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

    // --- Device-change detection and the shared MIDI client --------------------------------
    /** The program's MIDI client; while it is 0 a client "Zorvan's MIDI" (without
        notifications) is made and stored first. The virtual ports are made on it. */
    uint32_t getSharedMIDIClientRef();
    /** Stores the listening client in place of the shared one (the earlier one stays alive for
        the ports made on it); the manager disposes only the one stored last. */
    void SetSharedMIDIClientRef(uint32_t client);
    /** Whether a device-change notifier exists and is registered. */
    bool isDetectingMIDIDeviceChanges() const;
    /** Deletes the notifier: no more refreshes on setup changes. Main thread. */
    void StopDetectingMIDIDeviceChanges();
    /** The notifier, or null once stopped. */
    MIDIDevChangeNotifier* GetDevChangeNotifier() const { return notifier_.load(); }

    /** The engine's listeners: set by the engine, which clears them with `ReleaseListeners`
        before it goes. */
    std::atomic<MidiManagerDataListener*> dataListener{nullptr};
    std::atomic<MidiManagerThruListener*> thruListener{nullptr};
    /** Gates the stored port settings; 1 at construction. Main thread. */
    int persistent = 1;

protected:
    MidiManager();
    void Init();

    /** The forced first refresh that the look-ups run while the manager is not suspended. */
    void ensureFirstRefresh()
    {
        if (firstRefreshDone_.load() == 0 && suspended_.load() == 0)
            RefreshDevList(1, 0, 1);
    }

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
    struct Transfer {
        int from;
        int to;
        TMidiDeviceBase* device;
    };

    int refreshPass(int force);
    int factoryPass(int position, int direction, int force, const TStringList& hiding);
    void openDevice(int direction, int index, int throwError);
    void closeDevice(int direction, int index, int throwError, int force);
    template <class Call> void tellControlListeners(Call call);
    int sendToDevice(int index, TMidiOutputBase* device, unsigned char*& bytes, int& count,
                     bool& consumed);
    void rebuildThruLists();
    void notifyDevListListeners();
    int findByName(int direction, const BString& name);
    int findByName(int direction, const BString& name, uint32_t type, int create);
    int findTyped(int direction, const BString& name, uint32_t type);

    BLock listenerLock_; // guards devListListeners_ and controlListeners_
    BList<TMidiDeviceListListener*> devListListeners_;
    BList<MidiManagerDeviceControlListener*> controlListeners_;
    StableList<MidiInDeviceFilter> inFilters_;   // not owned; only added
    StableList<MidiOutDeviceFilter> outFilters_; // not owned; only added

    // Under deviceLock_.
    int refreshing_ = 0;
    int again_ = 0;
    int againForce_ = 0;
    std::vector<int> inCounts_;  // per factory position: MIDI IN endpoints at the last pass
    std::vector<int> outCounts_; // the same for MIDI OUT; -1: re-read
    std::atomic<int> firstRefreshDone_{0};

    std::atomic<MIDIDevChangeNotifier*> notifier_{nullptr}; // owned
    std::mutex clientLock_;         // guards making the shared client
    std::atomic<uint32_t> client_{0}; // the MIDI client stored last

    std::atomic<int> deliveries_{0}; // receive threads inside the data or thru listener

    std::mutex retiredLock_; // guards retired_
    std::vector<TMidiDeviceBase*> retired_;
    std::atomic<bool> destroying_{false};

    static std::atomic<MidiManager*> inst;
    static std::atomic<bool> hadAlreadyBeenDestroyed;
};

} // namespace Tr
