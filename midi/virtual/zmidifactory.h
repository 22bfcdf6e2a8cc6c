#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"
#include "midi/mididevicefactory.h"
#include "midi/tmididevicelistlistener.h"
#include "midi/virtual/zmidilib.h"

namespace Tr {

/** Owns one port record of the library (`ZMIDI_GetPortInfo`) and frees it with
    `ZMIDI_DestroyInfo`; an owning list of holders frees every record it drops. */
class ref_PZMIDI_PORT_INFO {
public:
    explicit ref_PZMIDI_PORT_INFO(ZMIDI_PORT_INFO* info) : info(info) {}
    ~ref_PZMIDI_PORT_INFO() { ZMIDI_DestroyInfo(info); }
    ref_PZMIDI_PORT_INFO(const ref_PZMIDI_PORT_INFO&) = delete;
    ref_PZMIDI_PORT_INFO& operator=(const ref_PZMIDI_PORT_INFO&) = delete;

    ZMIDI_PORT_INFO* info;
};

/** The MIDI manager's backend for the program's own virtual ports (type "ZMID"): lists each
    library port that has a destination as a MIDI IN device "X Virtual In" and each that has a
    source as a MIDI OUT device "X Virtual Out", makes their device objects, and keeps the
    generic aliases "<base name> <k>" in step with the ports.

    Descriptors: index = the port's position in the library, serial = its unique ID in 8
    upper-case hex digits, interface = its port ID, public name = the endpoint name other
    applications see ("To X" for the MIDI IN device, "From X" for the MIDI OUT device).

    A singleton, made on first use and deleted by the shutdown registry; `instance` throws
    afterwards. Threads: the base port ID and the alias settings are under the factory's lock;
    the generic aliases are updated where the MIDI manager tells its device-list listeners. */
class ZMIDIFactory : public MidiDeviceFactory, public TMidiDeviceListListener {
public:
    /** Throws Tr::Exception "Cannot re-instanciate ZMIDIFactory!" once destroyed. */
    static ZMIDIFactory* instance();
    static bool IsInstanceAllocated();
    /** For tests only: allows a new factory after the shutdown registry deleted one. */
    static void ForgetDestructionForTesting();
    /** Always true. */
    static bool isLibAvailable() { return true; }

    ~ZMIDIFactory() override;

    void recreateCache(int direction, BList<MidiDeviceDescriptor*>& cache) override;
    /** The number of library ports, of every kind and direction. */
    int GetNumDevs(int direction) override;
    uint32_t GetType() const override;
    /** "ZMIDI Input" or "ZMIDI Output". */
    BString GetTypeName(int direction) const override;
    /** A closed TVMidiInput or TVMidiOutput owning a clone of the descriptor; null for null. */
    TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) override;
    /** Runs `updateGenericAliases` with the maintaining switch. */
    void OnMidiDeviceListChanged() override;

    /** The descriptor of the library port at the index, or null when it has no endpoint of
        that direction (or is not this program's). The caller owns it. */
    MidiDeviceDescriptor* CreateDescriptor(int direction, int index);
    /** The public name of the port at the index (out name for MIDI IN, in name for MIDI OUT)
        when its record is valid for the direction, with its port ID and unique ID (8 hex
        digits) stored into the outputs given; else the empty text. */
    BString GetPublicNameByID(int direction, int index, BString* portID, BString* uniqueID);
    /** The device name of a public name: without the output prefix plus " Virtual In" for MIDI
        IN, without the input prefix plus " Virtual Out" for MIDI OUT; the suffix is not added
        when it is empty or the text ends with it already. */
    BString GetInternalNameFromPublicName(int direction, const BString& publicName) const;

    /** Sets the base port ID, without the characters a port ID may not hold. */
    void SetBasePortID(const std::wstring& id);
    std::wstring GetBasePortIDW() const;
    BString GetBasePortID() const;

    BString getGenericAliasBaseName() const;
    /** Nothing for the same name; otherwise, while maintaining, the old aliases go and the
        new ones are made. */
    void setGenericAliasBaseName(const BString& name);
    bool isMaintainingGenericAliases() const { return maintaining_.load(); }
    /** Nothing when unchanged; otherwise stores it and, when the MIDI manager and the alias
        manager exist, updates the aliases and (un)registers as device-list listener. */
    void setMaintainingGenericAliases(bool on);
    /** In one alias-manager batch, for MIDI OUT then MIDI IN: with maintain, "<base> <k>" for
        k = 1 to the port count names the k-th device of this factory (made when missing);
        then "<base> <n+1>", "<base> <n+2>", ... are removed up to the first missing one (n is
        the port count, or 0 without maintain). */
    void updateGenericAliases(bool maintain);

private:
    ZMIDIFactory();

    static std::atomic<ZMIDIFactory*> inst;
    static std::atomic<bool> hadAlreadyBeenDestroyed;

    mutable BLock settingsLock_;                       // guards the two texts
    BString basePortID_;                               // under settingsLock_
    BString genericAliasBaseName_{"Zorvan Virtual Port"}; // under settingsLock_
    std::atomic<bool> maintaining_{true};
};

/** Always true. */
bool CanInstallVirtualMidiPorts();

/** Sets the factory's base port ID from the text (made first if needed). */
void InitMidiManagerVirtualPortID(const BString& id);

/** Whether a library record describes a device of this program in the direction: the
    library's version is above 4096; MIDI IN needs a destination and an out name, MIDI OUT a
    source and an in name; and the record's port ID is empty, the base is empty, or the port
    ID starts with the base (case-sensitive). */
bool ZMIDI_IsInfoValid(int direction, const ZMIDI_PORT_INFO* record);

} // namespace Tr
