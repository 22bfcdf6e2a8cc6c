#pragma once

// A translator: an incoming trigger, optional rules and an outgoing action with a few options,
// stored as four strings (name, incoming text, outgoing text, options string).

#include <atomic>

#include "foundation/threads/block.h"
#include "foundation/text/bstring.h"
#include "model/errormessagecallback.h"
#include "model/ttranstype.h"

namespace Tr {

class TPresetHandler;
class TStringList;
class TTransAction;
class TTransList;
class TTransStepMath;

/** One entry of a preset. The preset that holds it is its owner (not owned); the translator
    owns its two actions and its rules.

    Translators are reference counted because a queued outgoing action may outlive the
    translator's place in its preset: the count starts at 0, which stands for one holder (the
    preset); AddRef adds a holder, RemoveRef drops one and the last one deletes the translator,
    on whichever thread drops it. Only the count is locked (the translator's own lock).

    Matches and doTrigger take no lock: the engine calls them while it holds the project lock
    for reading, the dispatcher calls doTrigger on its own thread, its reference keeping the
    translator alive. The creating, loading and editing operations take no lock of their own;
    their callers hold the project lock for writing. The Active, Stop and OutputOriginal flags
    are read and written atomically (the engine reads them while an editor may set them). */
class TTransMsg {
public:
    /** OutputOriginal 1, Stop 0, Active 0, no actions, no rules, count 0, no owner. */
    TTransMsg();
    /** FreeObjects(0): the rules and both actions go (their usage counts with them). */
    virtual ~TTransMsg();

    // --- Reference counting and the engine's calls ----------------------------------------

    /** Adds one holder. */
    void AddRef();
    /** Drops one holder; the last one deletes the translator. */
    void RemoveRef();
    /** The count of extra holders (0: only the preset). */
    int GetRefCount() const;

    /** 1 when the translator is active, has an incoming action of the event's type and that
        action matches the event (it may capture values into the event's variables); the event
        then takes this translator's OutputOriginal flag and bit 1 ("Translating") is ORed into
        the activity bits. Otherwise 0. */
    int Matches(TIncomingActionParams& event, int volatile& activityBits);
    /** Runs the outgoing action when the translator is active and has one; when it produced
        output, the outgoing activity bit of its type is ORed in. An inactive translator does
        nothing, also for actions queued while it was active. */
    void doTrigger(_TOutgoingActionParams& params, int volatile& activityBits);
    /** The outgoing action's delay in milliseconds: unit 1 (seconds) the value times 1000,
        unit 2 (milliseconds) the value, other units and no action 0. The value may come from a
        variable; the product is computed wide and clamped to the 32-bit range. */
    int getOutActionDelayMillis(_TOutgoingActionParams& params);

    int IsActive() const { return active_.load(std::memory_order_relaxed); }
    /** Stores 1 for any non-zero value, else 0. */
    void SetActive(int active) { active_.store(active ? 1 : 0, std::memory_order_relaxed); }
    int IsStop() const { return stop_.load(std::memory_order_relaxed); }
    void SetStop(int stop) { stop_.store(stop ? 1 : 0, std::memory_order_relaxed); }
    int GetOutputOriginal() const { return outputOriginal_.load(std::memory_order_relaxed); }
    void SetOutputOriginal(int v) { outputOriginal_.store(v ? 1 : 0, std::memory_order_relaxed); }

    BString GetName() const { return name_; }
    void SetName(const BString& name) { name_ = name; }
    /** The part of the last options string read that could not be read, kept verbatim. */
    BString GetUnknownOptions() const { return unknownOptions_; }

    /** The type of the incoming (outgoing) action; 0 when there is none. */
    int GetTransInType() const;
    int GetTransOutType() const;
    /** The actions and rules (null when none); still owned by the translator. */
    TTransAction* GetInAction() const { return inAction_; }
    TTransAction* GetOutAction() const { return outAction_; }
    TTransStepMath* GetStepMath() const { return stepMath_; }

    /** The owning preset, or null when detached. */
    TTransList* GetOwner() const { return owner_; }
    /** The project of the owning preset, or null. */
    TPresetHandler* GetOwnerProject() const;

    // --- Owner, actions and rules (no locking) ---------------------------------------------

    /** Moves the translator's usage counts (one per action it has) from the old owning preset
        to the new one and stores it; also when the owner does not change. */
    void SetOwner(TTransList* preset);
    /** Takes ownership of the action (may be null). When it is not the current incoming
        action: frees the current one silently, installs the new one, counts it in the owning
        preset and becomes its owner. Then notifies when notify is non-zero (also when the
        action was already the current one). */
    void SetInActionDirect(TTransAction* action, int notify);
    /** Nothing at all when the action is the current incoming action object; otherwise
        SetInActionDirect with a clone of it (null for null). The caller keeps the action. */
    void SetInAction(const TTransAction* action, int notify);
    /** Detaches and deletes the incoming action, taking it out of the owner's counts; then
        notifies when notify is non-zero, also when there was none. */
    void FreeInAction(int notify);
    /** The same three for the outgoing action. */
    void SetOutActionDirect(TTransAction* action, int notify);
    void SetOutAction(const TTransAction* action, int notify);
    void FreeOutAction(int notify);
    /** Deletes the rules and both actions silently, then notifies once when notify is
        non-zero. */
    void FreeObjects(int notify);
    /** Copies the given rules into the translator's own rules object (made when missing);
        null deletes the rules object. */
    void SetStepMath(const TTransStepMath* rules);
    /** OnTranslatorActionChange to the project's listeners when the translator has an owning
        preset whose project exists and the project's update counter is 0. */
    void fireNotification();

    // --- Creation from stored strings -------------------------------------------------------

    /** Active 1, Stop 0, OutputOriginal 1, unknown options emptied. */
    void MakeDefaultOptions();
    /** Default options and the name. */
    void CreateEmpty(const BString& name);
    /** Default options, then SetupFromExportedStrings without a callback. */
    void Create(const BString& incoming, const BString& outgoing);
    /** CreateOptionErrors without a callback. */
    void CreateOption(const BString& incoming, const BString& outgoing, const BString& options);
    /** Default options; the actions from their texts; then, for a non-empty options string,
        ImportOptions. Problems go to the callback (may be null). */
    void CreateOptionErrors(const BString& incoming, const BString& outgoing,
                            const BString& options, ErrorMessageCallback* callback);
    /** Builds both actions from their texts, after freeing the rules and both actions. A text
        whose tag is unknown, not allowed in its direction, or whose payload cannot be read is
        reported ("Incoming Action corrupt or not supported: %s" with its first four
        characters, type 1; then the same for the outgoing side) and kept whole by a
        TTransUnknownAction, which never matches nor executes and exports the text unchanged.
        An empty text gives no action and no message. */
    void SetupFromExportedStrings(const BString& incoming, const BString& outgoing,
                                  ErrorMessageCallback* callback);
    /** Reads an options string (see GetOptionsExportString) after applying the default
        options. From the first option that cannot be read on, the rest is reported ("corrupt
        options: %s", type 1) and kept as the unknown options, written back after the known
        ones. A "Dlay" without outgoing action reports "[internal error] cannot specify delay
        if no outgoing action is defined." and keeps the rest. An exception from the rules
        reader reports "corrupt options: " with its text (type 0) and keeps the rest from the
        rules tag; the entries read before it stay. */
    void ImportOptions(const BString& options, ErrorMessageCallback* callback);
    /** Reads the four-line text block from lines[index] ("Name=", "Incoming=", "Outgoing=",
        "Options=", exact case, any order, a later line of one prefix winning) and advances
        index by 4. Accepted when all four lines carry a known prefix: default options, the
        actions, the options and the name are set and the result is 1. Otherwise, and when
        fewer than four lines remain, the translator is unchanged and the result 0. */
    int ImportFromStrings(TStringList& lines, int& index, ErrorMessageCallback* callback);

    // --- Export and display -----------------------------------------------------------------

    /** The action's stored text, or the empty string when there is none. */
    BString GetInExportString() const;
    BString GetOutExportString() const;
    /** "Actv", "Stop" and "OutO" each with "00" or "01"; "Dlay", the delay (variable name or
        decimal) and ":Seconds" or ":Millis" when the outgoing action has a delay unit; the
        rules block when there is at least one entry; then the unknown options verbatim.
        Example: "Actv01Stop00OutO00Dlay500:Millis". */
    BString GetOptionsExportString() const;
    /** Appends "Name=", "Incoming=", "Outgoing=" and "Options=" lines. */
    void ExportToStrings(TStringList& lines) const;
    /** The action's display text, or empty. */
    BString GetInDisplayString() const;
    BString GetOutDisplayString() const;
    /** The rules' display text, or empty without a rules object. */
    BString GetRulesDisplayString() const;
    /** "stop", "disabled" (with showDisabled, when inactive), "swallow" (a MIDI trigger with
        OutputOriginal 0) and the rules' display text (with showRules, when there are entries),
        joined by "," without blanks. */
    BString GetOptionsDisplayString(int showDisabled, int showRules) const;
    /** Appends the name, the incoming and outgoing display texts and the options summary. */
    void GetAllDisplayStrings(TStringList& lines) const;
    /** Appends the translator's readable listing: an empty line first when the list holds
        lines; the title ("[x] Translator 0.1: name", without preset number when it is
        negative, with the name only when translatorNumber is negative); "Options: " when the
        options show something; then, unless the incoming display text is blank, "Incoming: ",
        the rules' lines and "Outgoing: ". */
    void ExportAsText(TStringList& lines, int translatorNumber, int presetNumber) const;

    // --- Copying and tests ------------------------------------------------------------------

    /** Nothing for this translator itself. Null: default flags and FreeObjects(0) (the unknown
        options stay). Otherwise the other's owner (SetOwner), flags, clones of its actions
        (unless the same objects) and a copy of its rules; name, unknown options and count
        stay. Then notifies when notify is non-zero. */
    void Assign(const TTransMsg* other, int notify);
    /** A new translator with default options, this name, and Assign(this, 0): it has the same
        owning preset and is counted there, without being in its list, and carries no unknown
        options. The caller owns it. */
    TTransMsg* Clone() const;
    /** 1 when there is no incoming action of a type other than 0, no rules entry and no
        unknown option. */
    int IsEmpty() const;

private:
    TTransMsg(const TTransMsg&) = delete;
    TTransMsg& operator=(const TTransMsg&) = delete;

    void countIn(int delta) const;
    void countOut(int delta) const;
    void report(ErrorMessageCallback* callback, ErrorMessageType type, const BString& text);

    TTransList* owner_ = nullptr;
    std::atomic<int> outputOriginal_{1};
    std::atomic<int> stop_{0};
    BString name_;
    std::atomic<int> active_{0};
    BString unknownOptions_;
    int refCount_ = 0;  // guarded by lock_
    TTransAction* inAction_ = nullptr;
    TTransAction* outAction_ = nullptr;
    TTransStepMath* stepMath_ = nullptr;
    mutable BLock lock_;
};

}  // namespace Tr
