#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/text/bstring.h"

namespace Tr {

class TIniFile;

/** The type of a port alias, and the type an alias list's "MIDA" text is read for. Where a
    direction is needed, MIDI IN and Serial Port count as input, every other type as output. */
enum TAliasType : int32_t {
    atNone = 0,       ///< removed, or not yet typed
    atMidiIn = 1,     ///< a port on which MIDI reaches the program
    atMidiOut = 2,    ///< a port on which the program sends
    atSerialPort = 3,
};

/** Display texts of the types ("None", "MIDI IN", "MIDI OUT", "Serial Port"), localised. */
extern const BString SAliasNone;
extern const BString SAliasMidiIn;
extern const BString SAliasMidiOut;
extern const BString SAliasSerial;

/** The settings section of the aliases, and the key prefixes of one entry. */
extern const char* const SECTION_ALIAS; // "MIDI.alias"
extern const char* const IDENT_NAME;    // "Name"
extern const char* const IDENT_DEVICE;  // "Device"

/** The display text of the type; the empty text for a value outside 0 to 3. */
BString GetAliasTypeDisplayString(TAliasType type);

/** True when the name is at least one byte long and holds no double quote. */
bool IsLegalMidiAliasName(const BString& name);

/** True for the types that name an input (MIDI IN, Serial Port). */
inline bool IsInputAliasType(TAliasType type)
{
    return type == atMidiIn || type == atSerialPort;
}

/** One port alias: the name under which projects name a port, and the device it is assigned
    to by name.

    Every alias is owned by the alias manager (`TMidiAliasManager`) and lives as long as it
    does: removing an alias only sets its type to None, so a pointer to an alias stays valid
    in every list, route and action until the manager is deleted.

    Threads: `type`, `devIndex` and `devType` are atomic, because the MIDI manager's send and
    thru paths read them on MIDI input and engine threads while the main thread removes
    aliases and binds them to devices. `name`, `deviceName` and `flags` are changed only
    through the alias manager; read them outside it on the thread that changes aliases (the
    main thread), or through the manager's own queries. */
class TMidiAlias {
public:
    /** The two texts and the type; flags 0, not bound. */
    TMidiAlias(const BString& name, const BString& deviceName, TAliasType type);
    /** The name, then type and device name read from settings entry index
        (`loadFromIniFile`); flags 0, not bound. */
    TMidiAlias(const BString& name, const TIniFile& ini, int index);
    virtual ~TMidiAlias();

    TMidiAlias(const TMidiAlias&) = delete;
    TMidiAlias& operator=(const TMidiAlias&) = delete;

    /** True when the alias has that type and exactly that name (byte for byte). */
    bool SameAs(const BString& aName, TAliasType aType) const;

    /** Writes the keys "Name" + index (the name) and "Device" + index (the type in decimal,
        ":" and the device name) into the section "MIDI.alias". */
    void saveToIniFile(TIniFile& ini, int index) const;

    /** Reads "Device" + index of "MIDI.alias": "<0..3>:<device name>" sets the type and the
        device name (which may hold colons itself); any other value, a ":" in the first
        place or a missing key gives type None and an empty device name. The name is not
        read here. */
    void loadFromIniFile(const TIniFile& ini, int index);

    std::atomic<TAliasType> type;
    BString name;
    BString deviceName;          ///< name of the MIDI manager device; empty = not assigned
    uint32_t flags = 0;          ///< bit 0: used by the loaded project
    std::atomic<int32_t> devIndex{-1}; ///< bound MIDI manager entry of its direction; -1 none
    std::atomic<uint32_t> devType{0};  ///< type code of the bound device's factory; 0 none
};

} // namespace Tr
