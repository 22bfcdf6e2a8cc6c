#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/text/bstring.h"
#include "midi/midimanagerlisteners.h"
#include "midi/mididevicefactory.h"
#include "midi/tmidiinputbase.h"
#include "midi/tmidioutputbase.h"
#include "platform/midi/midiservices.h"

namespace Tr {

class MidiDeviceDescriptor;

/** The text of a MIDI services status code; "MIDI ERROR <code>" for an unknown one. */
BString midiGetErrorText(int code);

/** The process-wide client of the system backend ("Zorvan's MIDI subsystem"), made on first
    use and again while it could not be made, or when another MIDI system was installed since.
    Never disposed. Safe from any thread; 0 when there is no MIDI system. */
midisys::ClientRef GetGlobalMidiClientRef();
/** For tests: forgets the client, so that the next use makes one on the installed system. */
void ForgetGlobalMidiClientForTesting();

/** An object's integer property, or the default when it cannot be read. */
int32_t GetMidiIntegerProperty(midisys::ObjectRef object, midisys::Property property,
                               int32_t defaultValue);
/** An object's string property; empty when it is not set. */
BString GetMidiStringProperty(midisys::ObjectRef object, midisys::Property property);

/** Packs messages from the front of the byte stream into the list (listSize bytes), one
    packet per message, stamped with the running stamp, which advances by the bytes packed
    times perByte. `data`, `length` and `stamp` are advanced past what was packed. A message
    too long for an empty list goes out in pieces (continuation packets), so every byte is
    packed in some list. False for a length of 0 or less or a list too small for one byte. */
bool SplitMessageIntoMIDIPacketList(midisys::PacketList* list, std::size_t listSize,
                                    const uint8_t*& data, int& length, midisys::HostTime& stamp,
                                    midisys::HostTime perByte);

/** The system backend: every source and destination of the MIDI system, the program's own
    virtual endpoints included (the manager hides them by their manufacturer's suffix).
    Singleton, deleted by the shutdown registry; not made again once deleted. */
class MidiMacFactory : public MidiDeviceFactory {
public:
    /** Throws Tr::Exception "Cannot re-instanciate MidiMacFactory!" once it was deleted. */
    static MidiMacFactory* instance();
    static bool IsInstanceAllocated();
    /** For tests: allows a new factory after the shutdown registry deleted one. */
    static void ForgetDestructionForTesting();
    ~MidiMacFactory() override;

    void recreateCache(int direction, BList<MidiDeviceDescriptor*>& cache) override;
    /** Asked of the MIDI system on every call. */
    int GetNumDevs(int direction) override;
    uint32_t GetType() const override;
    BString GetTypeName(int direction) const override;
    TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) override;
    /** " (<manufacturer>)", empty for an empty manufacturer. */
    BString GetNameManufacturerSuffix(const BString& manufacturer) const override;

    /** The descriptor of the endpoint at the index (new, the caller owns it), or null. */
    MidiDeviceDescriptor* CreateDescriptor(int direction, int index);

private:
    MidiMacFactory();
    static std::atomic<MidiMacFactory*> inst;
    static std::atomic<bool> destroyed;
};

/** A source of the MIDI system. Open holds the source; Start connects it to an input port
    whose read procedure delivers on the MIDI system's receive thread. */
class TMidiInputMac : public TMidiInputBase {
public:
    explicit TMidiInputMac(MidiDeviceDescriptor* descriptor);
    ~TMidiInputMac() override;
    void OpenImpl() override;
    void CloseImpl(void* handle) override;
    void Start() override;
    void Stop() override;
    bool IsStarted() const override;

    static void _midiReadProc(const midisys::PacketList* list, void* portRefCon,
                              void* connRefCon);

private:
    std::atomic<midisys::PortRef> port_{0};
};

/** A destination of the MIDI system. Long sends are paced at 320 us a byte: a send starts
    no earlier than the end of the one before (reserved atomically, so concurrent senders never
    share an interval). Sends allocate nothing. */
class TMidiOutputMac : public TMidiOutputBase {
public:
    explicit TMidiOutputMac(MidiDeviceDescriptor* descriptor);
    ~TMidiOutputMac() override;
    void OpenImpl() override;
    void CloseImpl(void* handle) override;
    int SendShort(unsigned char status, unsigned char data1, unsigned char data2) override;
    int SendShort(unsigned int packed) override;
    int SendLong(void* bytes, int count) override;
    int SendLongWait(void* bytes, int count, TMidiOutWaitCallback* callback) override;

    uint64_t GetNextFreeTime() const { return nextFreeTime_.load(); }

private:
    std::atomic<midisys::PortRef> port_{0};
    std::atomic<uint64_t> nextFreeTime_{0};
    const midisys::HostTime perByteTime_;
};

/** Adds the system backend's factory when the manager is initialised. */
class MidiPortMac_MMInit : public MidiManagerInitializer {
public:
    void OnMidiManagerInited() override;
};

/** Registers the system backend's initializer with the MIDI manager (before its first use). */
void MidiPortMac_Register();

/** The completion procedure of SendLongWait's sysex request. */
void _completionProc(midisys::SysexSendRequest* request);

} // namespace Tr
