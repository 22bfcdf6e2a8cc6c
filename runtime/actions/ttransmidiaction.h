#pragma once

// The MIDI trigger and the MIDI outgoing action: a byte pattern in which some positions are
// variables, optionally restricted to named ports.

#include <atomic>
#include <mutex>

#include "foundation/text/bstring.h"
#include "midi/tmidialiaslist.h"
#include "model/ttransaction.h"

namespace Tr {

class TStringList;

/** A MIDI trigger (isIncoming non-zero) or a MIDI outgoing action.

    A trigger compares incoming messages with the pattern: fixed positions must match, variable
    positions accept any byte and store it into their variable. Messages shorter than the
    pattern (system exclusive arriving in pieces) are assembled in the partial message first.
    An outgoing action sends the pattern with every variable position replaced by the low 8 bits
    of the variable's value. Without ports of its own the action uses its preset's default
    ports, then the project's; an outgoing action without any sends to every open output.

    Stored text: "MID2" when the action has ports, else "MID1"; "MIDD" and the encoded
    description when there is one; for "MID2" "MIDA", four upper-case hexadecimal digits giving
    the number of ports and each port's encoded name; then the pattern text to the end.

    Owned by its translator. Threads: the pattern, description and ports are changed only while
    no thread matches or executes the action (under the project's write lock). `matches` may be
    called from several MIDI input threads at once: the partial message is guarded by the
    action's own lock. `execute` may run on two threads at once: each builds its message in a
    buffer of the call's own, never in the shared pattern. Neither allocates unless a log
    switch is on. */
class TTransMidiAction : public TTransAction {
public:
    /** The most bytes a pattern holds; further pairs stay in the text but are ignored. */
    static constexpr int MaxPatternLength = 600;
    /** The most variable positions a pattern may have. */
    static constexpr int MaxVariables = 200;

    explicit TTransMidiAction(int isIncoming);
    ~TTransMidiAction() override;

    /** The registry's factory for "MID1" and "MID2". */
    static TTransAction* CreateProc(int isIncoming);

    /** Copies pattern text, description and ports of another MIDI action and rebuilds the
        pattern; any other action type changes nothing. */
    void assignImpl(const TTransAction& other) override;
    TTransAction* cloneImpl() const override;
    BString exportToStringImpl() const override;
    /** Reads a stored text; throws Exception "invalid MIDI message" for a wrong tag or pattern,
        "Wrong string format" for a broken description or port list, the not-a-variable and
        too-many-variables messages of Setup. Returns the length of the whole text. */
    int importFromStringImpl(const BString& text) override;
    /** The description, else "MIDI" and the spaced pattern, else empty; with ports ", on
        port(s) " (trigger) or ", to port(s) " (outgoing) and their names. */
    BString getDisplayTextImpl() const override;
    void init() override {}
    /** 1 when the event's message completes a match (see the class comment); the captured
        variables are stored into the event's locals and the engine's globals. */
    int matches(TIncomingActionParams& event) override;
    /** Sends the message; non-zero when at least one output accepted it. 0 for an empty
        pattern. */
    int execute(_TOutgoingActionParams& out) override;
    /** The pattern's first byte when it is fixed; none for an empty pattern; 0 (any) when
        the pattern starts with a variable. While it assembles nothing, a message of another
        first byte neither matches nor changes the trigger. */
    int getMidiFirstByteSet(unsigned (&set)[8]) const override;
    /** The pattern's second byte when it is fixed; none for a pattern of one byte (a longer
        message never fits it); 0 (any) for a variable there. */
    int getMidiSecondByteSet(unsigned (&set)[8]) const override;
    TTransType getActionType() const override { return ttMidi; }
    TExecuteContext getOutgoingContext() const override { return ecMidiInput; }
    int getProperties() const override { return 3; }

    /** Replaces the pattern text and rebuilds the pattern (Setup; throws as Setup). */
    void SetMidiString(const BString& text);
    /** The pattern text with a space after every second character except at the end. */
    BString GetMidiString() const;
    /** The pattern text as stored (white space removed). */
    const BString& GetPatternText() const { return patternText_; }
    const BString& GetDescription() const { return description_; }
    void SetDescription(const BString& description) { description_ = description; }

    /** Rebuilds pattern bytes and variable tables from the pattern text and discards any
        partial message. Throws Exception "invalid MIDI message" for an odd number of
        characters, "\"%s\" is not a valid variable." for a pair that is neither a variable
        nor two hexadecimal digits, "Too many variables !" above 200 variables; the action
        then has an empty pattern. */
    void Setup();
    /** Rebuilds the table of variable positions from the variable of each position; throws
        "Too many variables !" above 200. */
    void CreateOutMapping();
    /** Frees the per-position variable table. */
    void FreeVarIndex();

    /** The number of bytes of the pattern (0 to 600). */
    int GetPatternLength() const { return patternLength_; }
    /** The fixed byte at the position (0 at variable positions), 0 outside the pattern. */
    int GetPatternByte(int position) const;
    /** The variable index at the position, -1 for a fixed byte or outside the pattern. */
    int GetPositionVariable(int position) const;
    /** The number of variable positions. */
    int GetVariableCount() const { return varCount_; }
    /** The bytes of a message assembly in progress; 0 when none. */
    int GetPartialLength() const;

    /** 1 (MIDI IN) for a trigger, 2 (MIDI OUT) for an outgoing action. */
    TAliasType GetAliasType() const { return isIncoming() ? atMidiIn : atMidiOut; }
    /** The action's own ports. */
    TMidiAliasList& GetAliasList() { return ports_; }
    const TMidiAliasList& GetAliasList() const { return ports_; }
    /** Empties list unless append is non-zero, then adds every port the list lacks. */
    void GetAliasList(TMidiAliasList& list, int append) const;
    /** Replaces the ports by the given ones. */
    void SetAliasList(TMidiAliasList& list);
    void ClearAliasList();
    /** 0 for a null alias, one of the other type or one already present; else appends, 1. */
    int AddAlias(TMidiAlias* alias);
    /** 0 for a null alias or one of the other type; removes a present alias (1), else 0. */
    int RemoveAlias(TMidiAlias* alias);
    /** Replaces the ports by the aliases of these names and the action's alias type from the
        alias manager; an unknown name creates an alias without a device. */
    void SetAliasStringList(TStringList& names);
    /** Empties names unless append is non-zero, then appends each port's name. */
    void GetAliasStringList(TStringList& names, int append) const;

    /** Where `execute` sends. Tests replace it to record what goes out; the default sends
        through the MIDI manager. */
    struct Sender {
        int (*toAliasList)(TMidiAliasList& aliases, unsigned char* bytes, int length);
        int (*toAllDevices)(unsigned char* bytes, int length);
    };
    /** Installs the sender for every MIDI action and returns the previous one. Not for use
        while actions execute. */
    static Sender SetSender(const Sender& sender);
    static Sender DefaultSender();

private:
    void ClearPattern();
    // With partialLock_ held.
    void SetPartialLength(int length);
    // Whether the message fits the pattern from the position.
    bool fitsAt(int position, const unsigned char* data, int length) const;
    // The set of the fixed byte at the position, or 0 for a variable there.
    int declarePatternByte(int position, unsigned (&set)[8]) const;
    int SendMessage(_TOutgoingActionParams& out, unsigned char* bytes, int length);

    // What turning a message away reads comes first, close together: most triggers a
    // message reaches say no.
    TMidiAliasList ports_;
    int patternLength_ = 0;
    /** The bytes of the assembly in progress (partial_); written under partialLock_, read
        without it to turn away a message that cannot fit. Going from 0 to more and back is
        told to BeginMidiAssembly and EndMidiAssembly (SetPartialLength). */
    std::atomic<int> partialLength_{0};
    /** One entry per pattern position: variable index or -1 (malloc'd, owned). */
    int* varOfPosition_ = nullptr;
    unsigned char pattern_[MaxPatternLength] = {};
    BString patternText_;
    BString description_;
    /** The assembly in progress; guarded by partialLock_. */
    unsigned char partial_[MaxPatternLength] = {};
    mutable std::mutex partialLock_;
    /** The variable positions in pattern order: variable index, position. */
    int varPositions_[MaxVariables][2] = {};
    int varCount_ = 0;
};

/** The log text of a message: "MIDI " and the bytes for up to 3 bytes, "MIDI %d bytes", a
    space and the bytes for more; bytes as upper-case hexadecimal pairs separated by spaces, of
    a message above 20 bytes the first 19, "..." and the last. */
void getLogMidiMessageText(BString& out, const unsigned char* bytes, int length);

/** The stored text of a MIDI action from its parts (no ports: "MID1"). */
BString GetTransMidiExportString(const BString& pattern, const BString& description);
/** As above with the names of the ports ("MID2" when there is at least one). */
BString GetTransMidiExportString2(const BString& pattern, const BString& description,
                                  const TMidiAliasList& ports);
/** As above; with at least one name the names are written, else the ports' names. */
BString GetTransMidiExportString(const BString& pattern, const BString& description,
                                 const TStringList& names);
BString GetTransMidiExportStringImpl(const BString& pattern, const BString& description,
                                     const TMidiAliasList* ports, const TStringList* names);

/** "MIDI %s". */
extern const BString SFMidi2;
/** "MIDI %d bytes". */
extern const BString SFMidiLongLog;
/** "[port closed]". */
extern const BString SNoMidiOutDev;
/** "invalid MIDI message". */
extern const BString SInvalidMidiMessage;
/** "\"%s\" is not a valid variable.". */
extern const BString SFNotAVariable;

} // namespace Tr
