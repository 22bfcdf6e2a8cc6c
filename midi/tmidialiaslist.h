#pragma once

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"
#include "midi/tmidialias.h"

namespace Tr {

/** The magic that starts an alias list's text form: "MIDA". */
extern const char* const MidiAliasMagic;

/** A list of aliases that does not own them (they belong to the alias manager); destroying
    the list frees its pointer array only.

    Filled through `Add`, so that it holds no null pointer and no alias twice; the inherited
    `add` appends without either check. Names are compared exactly, byte for byte.

    The text form ("MIDA" block), stored inside project values:
    "MIDA", the number N of names as 4 upper-case hexadecimal digits, then each name as an INI
    value string (its byte length as 4 upper-case hexadecimal digits, then its bytes). The
    aliases' type is not stored; the reader is told it.

    Threads: no lock of its own. A list is changed by its owner's thread; lists of the project
    are read by the engine under the project's lock. */
class TMidiAliasList : public BList<TMidiAlias*> {
public:
    TMidiAliasList();
    ~TMidiAliasList() override;

    /** Appends the alias unless it is null or already in the list (same pointer). */
    virtual void Add(TMidiAlias* alias);

    /** Adds the other list's aliases in their order through `Add` (those already here are
        skipped); a null list changes nothing. */
    void Add(const TMidiAliasList* other);

    /** Empties the list, then as `Add(other)`; a null list leaves it empty. */
    void AssignFrom(const TMidiAliasList* other);

    /** The alias at the index, which must lie in 0 .. count-1 (not tested). */
    TMidiAlias* GetAlias(int index) const { return items[index]; }

    /** The first alias of that name, of any type; null when none. */
    TMidiAlias* GetAliasByName(const BString& name) const;

    /** The first alias of that name and type; null when none. */
    TMidiAlias* GetAliasByNameAndType(const BString& name, TAliasType type) const;

    /** 1 when an alias of that name and type is in the list, else 0. */
    int Exists(const BString& name, TAliasType type) const;

    /** How many entries have the type. */
    int GetCountOfType(TAliasType type) const;

    /** 1 when some entry is bound to that MIDI manager device index, else 0. -1 matches any
        entry that is not bound. */
    int ContainsMidiManagerDevIndex(int devIndex) const;

    /** 1 when some entry's bound device type code equals the argument, else 0. */
    int ContainsMidiManagerDevType(unsigned int devType) const;

    /** The names of the entries whose type is not None, in list order, separated by ", ";
        a name holding a comma is written between double quotes. Empty when there is none. */
    BString getCommaSeparatedString() const;

    /** The "MIDA" block of the entries of that type. No entry of the type gives "MIDA0000".
        At most 65535 names are written (the count field cannot say more). */
    BString ExportToString(TAliasType type) const;

    /** Replaces the list by the aliases named in the "MIDA" block at the 0-based byte
        position and returns the number of bytes it consumed from there. Each name is looked
        up in the alias manager for the given type, created there unassigned when missing,
        and marked used by the project (`TMidiAliasManager::GetAliasByName` with create).

        No "MIDA" at the position (or a position outside the text): 0, list empty. A count
        field that is not hexadecimal, a count of 0, or no bytes after the count: 8, list
        empty. Reading stops after the announced count or at the end of the text. A name
        whose length field is not hexadecimal or announces more bytes than are left throws
        Tr::Exception "illegal ini format"; the list then keeps the aliases read before it. */
    int ImportFromString(const BString& text, int position, TAliasType type);
};

} // namespace Tr
