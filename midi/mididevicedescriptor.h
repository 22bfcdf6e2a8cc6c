#pragma once

#include <cstdint>

#include "foundation/text/bstring.h"

namespace Tr {

class MidiDeviceFactory;
class TMidiDeviceBase;

/** The identity of one endpoint of a backend: a plain value, copied freely.

    Enumerated descriptors belong to their factory's caches; the factory hands out clones,
    which their receivers own. A placeholder (made by the MIDI manager for a name without an
    endpoint) has index -1 and may have no factory.

    Threads: none of its own; a descriptor is used by one thread at a time. */
class MidiDeviceDescriptor {
public:
    /** No factory, MIDI OUT, index 0, duplicate number 0, all texts empty. */
    MidiDeviceDescriptor();
    /** Factory, direction (non-zero: MIDI IN), index, name, serial, interface and public
        name; duplicate number 0. */
    MidiDeviceDescriptor(MidiDeviceFactory* factory, int direction, int index,
                         const BString& name, const BString& serial,
                         const BString& interfaceName, const BString& publicName);
    MidiDeviceDescriptor(const MidiDeviceDescriptor& other);
    MidiDeviceDescriptor& operator=(const MidiDeviceDescriptor& other);

    /** Copies every field. */
    virtual void AssignFrom(const MidiDeviceDescriptor& other);
    virtual ~MidiDeviceDescriptor();
    /** A new copy; the caller owns it. */
    virtual MidiDeviceDescriptor* Clone() const;
    /** Whether the other descriptor names the same endpoint: not null; the same factory when
        both have one; the same direction and name; then, when this descriptor has neither
        serial nor interface, the same duplicate number, otherwise the same serial and
        interface. The index is never compared. Not symmetric: only this descriptor's serial
        and interface decide which rule applies. */
    virtual bool Matches(const MidiDeviceDescriptor* other) const;
    /** Not null, the same factory and direction, and every other field equal. */
    virtual bool IsEqual(const MidiDeviceDescriptor* other) const;

    /** The name, or "<name> (<n>)" when the duplicate number n is 2 or more. */
    BString GetName() const;
    /** The factory's type code; 0 without a factory. */
    uint32_t GetType() const;
    /** The factory's display text for the direction; empty without a factory. */
    BString GetTypeName() const;
    /** A new device of the factory for this descriptor (the caller owns it), or null. */
    TMidiDeviceBase* CreateDevice() const;
    /** The same, but null unless this is a MIDI IN descriptor. */
    TMidiDeviceBase* CreateInputDevice() const;
    /** The same, but null unless this is a MIDI OUT descriptor. */
    TMidiDeviceBase* CreateOutputDevice() const;
    /** Empties serial and interface, so that `Matches` no longer pairs it by identity. */
    void InvalidateSerialAndInterface();

    bool IsInput() const { return direction != 0; }

    MidiDeviceFactory* factory = nullptr; ///< not owned; null in a factory-less placeholder
    int direction = 0;                    ///< 1 MIDI IN, 0 MIDI OUT
    int index = 0;                        ///< position in the factory's cache; -1 placeholder
    BString name;
    int duplicateNumber = 0; ///< 0 unique; else the 1-based rank among same-named endpoints
    BString interfaceName;   ///< the hardware's identity, or empty
    BString serial;          ///< the endpoint group's identity, or empty
    BString publicName;      ///< the name other programs see (the program's own ports only)
};

} // namespace Tr
