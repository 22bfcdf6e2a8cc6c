#pragma once

// The base of every trigger and outgoing action, the registry of action types by their
// four-character tags, and the length-prefixed strings of stored records.

#include "foundation/text/bstring.h"
#include "model/ttranstype.h"
#include "model/tvarornumber.h"

namespace Tr {

class TPresetHandler;
class TTransList;
class TTransMsg;

/** A translator's trigger or outgoing action. The direction is fixed at construction: a
    trigger matches events, an outgoing action executes. An action belongs to one translator
    (its owner, which deletes it); it is used by the threads that match events and execute
    actions under the engine's rules. Action types derive from it and register a factory under
    their tags (RegisterTransAction). */
class TTransAction {
public:
    /** A trigger when isIncoming is non-zero; no owner, no delay. */
    explicit TTransAction(int isIncoming) : isIncoming_(isIncoming ? 1 : 0) {}
    TTransAction(const TTransAction&) = delete;
    TTransAction& operator=(const TTransAction&) = delete;

    // Virtual operations, in the order of the original slots.

    /** Copies the other's content by importing its exported text, then its delay. */
    virtual void assignImpl(const TTransAction& other);
    /** A new object of the same type and direction with the same content. */
    virtual TTransAction* cloneImpl() const = 0;
    /** The stored text, tag included. */
    virtual BString exportToStringImpl() const = 0;
    /** Reads a stored text, tag included; returns the number of characters read. Malformed
        text throws Exception with the type's message. */
    virtual int importFromStringImpl(const BString& text) = 0;
    /** The human-readable description, without the delay. */
    virtual BString getDisplayTextImpl() const = 0;
    /** The action was given to a translator; does nothing here. */
    virtual void addedToTranslator() {}
    /** The action was taken from its translator; does nothing here. */
    virtual void removedFromTranslator() {}
    virtual ~TTransAction() = default;
    /** Called once right after the registry created the object. */
    virtual void init() = 0;
    /** Non-zero when the trigger matches the event; 0 here. */
    virtual int matches(TIncomingActionParams& event);
    /** Runs the outgoing action; non-zero when it produced output (lights its activity bit);
        0 here. */
    virtual int execute(_TOutgoingActionParams& out);
    virtual TTransType getActionType() const = 0;
    /** The least context the action needs to run in its event's thread. */
    virtual TExecuteContext getOutgoingContext() const = 0;
    /** Bit 0 (1): usable as trigger; bit 1 (2): usable as outgoing action. */
    virtual int getProperties() const = 0;
    /** The name of the timer a Timer action (type 4) starts, kills or waits for; empty for
        every other action. */
    virtual BString getTimerName() const { return BString(); }
    /** For a MIDI trigger (type 1): fills set with the first byte of every incoming message
        (bit b of set[b / 32]) that could change anything in the trigger while it assembles
        nothing (see BeginMidiAssembly): every message it could match or start assembling
        from. A message of another first byte must leave it untouched and not match. Returns
        1; returns 0, the set untouched, when any first byte may count (a variable there, or
        not known); the engine's index then offers it every message. */
    virtual int getMidiFirstByteSet(unsigned (&set)[8]) const { return 0; }
    /** For a MIDI trigger that declares its first bytes: the same for the second byte of
        messages of two bytes or more, whatever their first byte. Returns 0, the set
        untouched, when any second byte may count. */
    virtual int getMidiSecondByteSet(unsigned (&set)[8]) const { return 0; }

    /** assignImpl(other), then the other's delay unit and delay. Direction and owner stay. */
    void assign(const TTransAction& other);
    /** cloneImpl(), with delay unit and delay copied into the new object; null when the type
        made none. The caller owns the result. */
    TTransAction* clone() const;
    BString exportToString() const { return exportToStringImpl(); }
    int importFromString(const BString& text) { return importFromStringImpl(text); }
    /** getDisplayTextImpl(); an outgoing action with a delay appends ", delay:" and the delay
        (a variable's name or the number) and " seconds" or " millisec". */
    BString getDisplayText() const;

    int isIncoming() const { return isIncoming_; }
    /** Nothing when the owner does not change; otherwise removedFromTranslator() when there
        was one, the new owner stored, addedToTranslator() when it is not null. */
    void setOwner(TTransMsg* owner);
    TTransMsg* getOwner() const { return owner_; }
    /** The owner's preset, or null. */
    TTransList* getOwnerPreset() const;
    /** That preset's project, or null. */
    TPresetHandler* getOwnerProject() const;

    /** Outgoing actions only: 0 no delay, 1 seconds, 2 milliseconds. Stored with the
        translator's options, not in the action text. */
    int delayUnit = 0;
    /** The delay, read when the action is triggered. */
    TVarOrNumber delay;

private:
    const int isIncoming_ = 0;
    TTransMsg* owner_ = nullptr;
};

/** A MIDI trigger that keeps part of a message while it waits for the rest must be offered
    every message until it has done so: a piece of another first byte may continue it, a short
    channel message ends it. Such a trigger calls BeginMidiAssembly when it starts holding
    bytes and EndMidiAssembly once when it holds none again (also when it is deleted), each
    time with itself. GetMidiAssemblyCount gives how many triggers of the process hold bytes;
    GetMidiAssemblers copies them into out (at most max, MidiAssemblerSlots is enough) and
    returns their number, or -1 when more hold bytes than the table keeps: then any MIDI
    trigger may. Any thread; lock-free. Calls for one trigger must not overlap. */
void BeginMidiAssembly(const TTransAction* trigger);
void EndMidiAssembly(const TTransAction* trigger);
int GetMidiAssemblyCount();
constexpr int MidiAssemblerSlots = 32;
int GetMidiAssemblers(const TTransAction** out, int max);

/** Makes a new action of one type for the direction (isIncoming non-zero: trigger). */
typedef TTransAction* (*TTransActionFactory)(int isIncoming);

/** One registration. size tells which fields the caller filled: a record shorter than the
    offset of type is ignored, and fields beyond size read as 0. */
struct _tagTTransActionDescriptor {
    int size = 0;
    /** Four characters. */
    const char* tag = nullptr;
    TTransActionFactory factory = nullptr;
    TTransType type = ttUnknown;
    /** The bits of getProperties. */
    int properties = 0;
};

/** The record size of the current layout. */
constexpr int TTransActionDescriptorSize = static_cast<int>(sizeof(_tagTTransActionDescriptor));

/** Stores a copy of the record under its tag, replacing an earlier one. Action types call it
    from static initialisers; the registry is not locked and is only read after start-up. A
    record too short to hold tag and factory, or with a null tag, is ignored. */
void RegisterTransAction(const _tagTTransActionDescriptor& descriptor);

/** A new action for the direction when the first four characters of the text (fewer when it
    is shorter) are a registered tag (exact, case-sensitive), after init(); otherwise null.
    Neither checks the properties nor reads the payload: the caller checks the direction and
    imports the whole text. The caller owns the result. */
TTransAction* CreateTransAction(const BString& text, int isIncoming);

/** Sets both counts to 0, then walks the registry in tag order and appends each record's type
    to triggers (properties bit 0) and to actions (bit 1), each type at most once per array and
    at most TransTypeCount entries; a null array is skipped. */
void getInstalledTransActionTypes(TTransType* triggers, int& triggerCount, TTransType* actions,
                                  int& actionCount);

/** The registered type of the text's tag; for an unregistered tag a fixed table of known tags,
    else 0. */
TTransType getTransActionTypeFromMagic(const BString& text);

/** Four upper-case hexadecimal digits giving the byte length, then the first 65535 bytes of s
    ("0000" for the empty string; a longer string gives "FFFF" and its first 65535 bytes). */
BString EncodeString(const BString& s);

/** Reads an encoded string at the 1-based pos: out receives the n bytes after the four
    hexadecimal digits (either case) and the result is n + 4. Throws Exception "Wrong string
    format" when pos lies before the start, fewer than four characters or fewer than n bytes
    remain, or a digit is not hexadecimal; out is then unchanged. */
int DecodeString(const BString& s, int pos, BString& out);

/** "Wrong string format". */
extern const BString SWrongFormat;

} // namespace Tr
