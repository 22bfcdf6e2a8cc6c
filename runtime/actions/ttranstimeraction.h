#pragma once

// The timer action ("Tim0"): as an outgoing action it starts or kills a named timer of the
// timer manager; as a trigger it matches the Timer events of its timer.

#include <atomic>

#include "foundation/text/bstring.h"
#include "model/ttransaction.h"
#include "model/tvarornumber.h"

namespace Tr {

class TTransEngine;

/** What a timer action does. */
enum TTransTimerType : int {
    /** Start (or restart) the timer. */
    tmStart = 0,
    /** Kill the timer. */
    tmKill = 1,
    /** Match the timer's events (a trigger). */
    tmTrigger = 2,
};

/** "Tim0", the tag of the action type. */
extern const char* const TransTimerMagic;
/** "TimS", "TimK", "TimT": the forms of the stored text after the tag. */
extern const char* const TransTimerStartMagic;
extern const char* const TransTimerKillerMagic;
extern const char* const TransTimerTriggerMagic;
/** ":" between the repetitions, the delay and the period of a start. */
extern const char* const TIMER_EXPORT_SEPARATOR;
/** "Corrupt timer configuration." */
extern const BString S_WrongTransTimer;

/** The stored text of a kill of the named timer: "Tim0TimK" and the encoded name. */
BString GetTimerKillerExportString(const BString& name);
/** The stored text of a trigger on the named timer: "Tim0TimT" and the encoded name. */
BString GetTimerTriggerExportString(const BString& name);

/** The timer action. A translator owns it. Its name, values and type change only through
    import, assignment and SetName, while no event is matched (the project's rules); matches
    and execute may run on several threads at once. The timers it starts live in the timer
    manager, independent of the action: deleting it stops nothing.

    An immediate one-shot (repetitions the literal 1, delay the literal 0) started with engine
    parameters posts its Timer event through the engine's dispatcher when that is at most 74 %
    full, and remembers the engine so that a later kill also cancels such an event still
    queued; otherwise, and for every other start, the timer manager runs the timer. */
class TTransTimerAction : public TTransAction {
public:
    /** Start, delay 1000, period 1000, repetitions 10 (all literal), the empty name. */
    explicit TTransTimerAction(int isIncoming);
    /** The name and type, delay, period and repetitions the literal 0. */
    TTransTimerAction(int isIncoming, const BString& name, TTransTimerType type);
    TTransTimerAction(int isIncoming, const BString& name, TTransTimerType type,
                      TVarOrNumber delay, TVarOrNumber period, TVarOrNumber repetitions);
    ~TTransTimerAction() override;

    /** The registry's factory. */
    static TTransAction* CreateProc(int isIncoming);

    /** Copies name (through SetName), delay, period, repetitions and type of another timer
        action; nothing for any other type. */
    void assignImpl(const TTransAction& other) override;
    /** The same direction, name, type and values; no remembered engine. */
    TTransAction* cloneImpl() const override;
    /** The stored form of the type: start (also for any type other than kill and
        trigger) "Tim0TimS" Enc(name) repetitions ":" delay ":" period; kill "Tim0TimK"
        Enc(name); trigger "Tim0TimT" Enc(name). */
    BString exportToStringImpl() const override;
    /** Reads the three forms and the old start form ("Tim0" Enc(name) and repetitions, delay
        and period as four hexadecimal digits each; a bad digit gives -1). Returns the
        characters used; what follows is ignored. Throws Exception "Corrupt timer
        configuration." for a text that is not a timer action, or the string decoder's
        exception for a name that cannot be decoded; the action is then unchanged. */
    int importFromStringImpl(const BString& text) override;
    /** "Kill timer \"name\"", "On timer \"name\"", or for a start by its repetitions: a
        literal 0 or below "Periodic timer ...", the literal 1 "One-shot timer ...", else
        "Timer n times ...". Fixed English texts. */
    BString getDisplayTextImpl() const override;
    void init() override;
    /** 1 when the event's id is the timer's id (the translator passes only Timer events);
        logs the display text as an incoming line on a match. */
    int matches(TIncomingActionParams& event) override;
    /** Kill or start as the type says, then the outgoing log line; 1 then. A trigger does
        nothing and gives 0. */
    int execute(_TOutgoingActionParams& out) override;
    /** Timer (4). */
    TTransType getActionType() const override;
    /** 1: a Timer, internal or keystroke event runs it in its own thread. */
    TExecuteContext getOutgoingContext() const override;
    /** 3: trigger and outgoing action. */
    int getProperties() const override;
    /** The timer's name. */
    BString getTimerName() const override;

    /** Stores the name without blanks at either end and gives it its id in the timer
        manager's name set (created when new; letter case ignored). Makes the manager when
        there is none. */
    void SetName(const BString& name);
    const BString& GetName() const { return name_; }
    unsigned GetID() const { return id_; }
    TTransTimerType GetTimerType() const { return timerType_; }
    const TVarOrNumber& GetDelay() const { return delay_; }
    const TVarOrNumber& GetPeriod() const { return period_; }
    const TVarOrNumber& GetRepetitions() const { return repetitions_; }

    /** Whether the id is the timer's id. */
    int TriggersOn(unsigned id) const;
    /** The kill step: stops the timer in the manager, and cancels its Timer events still
        queued with the engine last used for an immediate one-shot, which is then forgotten. */
    void Stop();
    /** execute without engine parameters: the global variables taken as all 0. */
    int ExecuteTest(_TOutgoingActionParams& out);

    /** 1 when text[pos] (0-based) is ":" and at least one character follows it. */
    static int ReadSeparator(const BString& text, int pos);
    /** parseVarOrNumber at the 0-based position; the characters used, 0 when none. */
    static int ReadVarOrNumber(const BString& text, int pos, TVarOrNumber& out);

private:
    [[noreturn]] static void err();
    bool isImmediateOneShot() const;
    void startInManager(_TOutgoingActionParams& out, bool withGlobals);
    void startImmediately(_TOutgoingActionParams& out);
    int run(_TOutgoingActionParams& out, bool withParams);

    BString name_;
    unsigned id_ = 0;
    TVarOrNumber delay_;
    TVarOrNumber period_;
    TVarOrNumber repetitions_;
    TTransTimerType timerType_ = tmStart;
    // The engine an immediate one-shot last posted to; set and cleared by the threads that
    // execute the action.
    std::atomic<TTransEngine*> engine_{nullptr};
};

} // namespace Tr
