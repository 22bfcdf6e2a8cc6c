#pragma once

// The translation engine: every incoming event (MIDI, keystrokes, timers, preset changes,
// special events) is matched against the translators of the project's presets, and each
// triggered outgoing action runs at once in the delivering thread or later on the runtime
// dispatcher's thread.

#include <atomic>
#include <vector>

#include "foundation/threads/block.h"
#include "foundation/threads/bthread.h"
#include "midi/midimanagerlisteners.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/translisteners.h"
#include "model/ttranstype.h"
#include "runtime/keys/globalkeystrokehookmanager.h"
#include "runtime/truntimedispatcher.h"
#include "runtime/ttranslistindex.h"
#include "runtime/tttmanager.h"

namespace Tr {

class TMidiAliasList;
class TShowEventsListener;

/** The engine. It owns the engine parameters, the project and the dispatcher; the application
    creates one at start-up and keeps it for the life of the process. Construction registers
    it as the MIDI manager's data and thru listener, the timer manager's event target and the
    parameters' processing-switch listener; destruction clears all of these (the application
    closes the MIDI ports first), drops every queued item, ends the dispatcher thread and waits
    for it, then ends the project.

    Threads: matching runs on the thread that delivers the event (MIDI input threads, the main
    thread, "TimerManager", the dispatcher thread); several threads may match at once, each
    holding the project lock for reading, so edits and loading (write holds) wait until no
    event is being matched. Inline actions run under that read hold; queued ones on the
    dispatcher thread without it, holding their translator and preset. The master switch is an
    atomic int; the statistics and the processing switch are the parameters' relaxed ints. The
    activity and log listeners are called on the matching thread.

    The matching pass visits, per preset, only the translators that could match the event
    (TTransListIndex), with the same results as a pass over all of them. The indexes are
    rebuilt under the project's write lock when the project tells of a change; a preset
    changed since its index was built is matched translator by translator until then. */
class TTransEngine : public MidiManagerDataListener,
                     public MidiManagerThruListener,
                     public TProjectRawListener,
                     public TEngineEnabledListener,
                     public BThreadListener,
                     public TTimerEventTarget,
                     public TKeystrokeEventTarget {
public:
    TTransEngine();
    ~TTransEngine() override;

    TTransEngine(const TTransEngine&) = delete;
    TTransEngine& operator=(const TTransEngine&) = delete;

    // --- Access ----------------------------------------------------------------------------

    /** The master switch: while 0 every event is ignored (not matched, not counted) and the
        dispatcher discards what it dequeues. */
    int isEnabled() const { return enabled_.load(std::memory_order_relaxed); }
    void setEnabled(int enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    TPresetHandler* GetPresetHandler() { return &project_; }
    /** Null once the dispatcher's thread has ended (only during destruction). */
    TRuntimeDispatcherImpl* GetRuntimeDispatcher() { return dispatcher_.load(); }
    TGlobalTranslateParams* GlobalTransParams() { return &params_; }
    TGlobalTranslateParams* GetGlobalTransParams() { return &params_; }
    /** Stores the activity listener in the parameters (null removes it). */
    void SetShowEventsListener(TShowEventsListener* listener);
    /** Zeroes the 360 global variables and drops every queued item. */
    void reset();

    /** For tests and measurements: 0 makes every pass visit every translator, 1 (the default)
        uses the index. The results are the same. */
    void SetUseIndex(int use) { useIndex_.store(use ? 1 : 0); }

    // --- Event entry points ------------------------------------------------------------------

    /** From the MIDI manager on the input's thread: HandleMidiInput with context 0; the time
        stamp is not used. */
    void OnMidiMessage(int devIndex, unsigned long long timeStamp, unsigned char* bytes,
                       int count, int& handled) override;
    /** One MIDI event: nothing for a length below 1 or null bytes. Otherwise the event is
        matched; handled becomes 1 when the last matching translator swallows the message
        (OutputOriginal 0), 0 when it passes it on or none matched; the activity is reported.
        A Tr::Exception outside the matching itself is logged ("Error in MIDI IN: %s", general
        log) and leaves handled as it was at that moment. */
    void HandleMidiInput(int devIndex, const unsigned char* bytes, int length,
                         TExecuteContext context, int& handled);
    /** Matches one event synchronously, ORing its activity bits into activity. Nothing while
        the master switch is off. Exceptions from triggers, rules and inline actions end the
        pass silently (the presets after the failing one are not matched); the event still
        counts as incoming. */
    void HandleIncomingAction(TIncomingActionParams& event, int volatile& activity);
    /** The same with its own activity set, then reported with the engine as sender. The timer
        manager and the keystroke-trigger manager deliver through it. */
    void HandleIncomingAction(TIncomingActionParams& event) override;
    /** Queues the event on the dispatcher, which processes it later on its thread (its text
        is copied; its MIDI bytes are not, so queue only events without them). Nothing once
        the dispatcher has gone. */
    void HandleIncomingActionAsync(TIncomingActionParams& event);
    /** The processing switch changed: queues the special event (type 6, context 1, id 1 on,
        0 off). */
    void OnEngineEnabled(int enabled) override;
    /** A message went out through thru routes: reports "MIDI Thru" (4096) alone. */
    void OnMidiThru(TMidiAliasList& outputs) override;
    /** The dispatcher's thread ended: the engine forgets it (it deletes itself). */
    void OnThreadTerminated(BThread* thread) override;

    // --- Project notifications ---------------------------------------------------------------

    /** Zeroes the globals, drops every queued item and queues the project-opened special event
        (type 6, context 1, id 2, oo = 2, pp and qq the system's major and minor version). */
    void OnProjectLoaded(TPresetHandler* project) override;
    /** Zeroes the globals and drops every queued item. */
    void OnProjectClosed(TPresetHandler* project) override;
    void OnProjectPropertyChange(TPresetHandler* project) override;
    void OnProjectPresetListChange(TPresetHandler* project) override;
    /** Matches a Preset Change event at once on the calling thread: type 5, context 0, id 1
        activated or 0 deactivated, value and "pp" the preset's index (looked up when
        negative), text its raw name. */
    void OnPresetActiveChange(TPresetHandler* project, TTransList* preset,
                              int presetIndex) override;
    void OnPresetPropertyChange(TPresetHandler* project, TTransList* preset) override;
    void OnPresetTranslatorListChange(TPresetHandler* project, TTransList* preset) override;
    void OnTranslatorActionChange(TPresetHandler* project, TTransList* preset,
                                  TTransMsg* translator) override;

    // --- Raw MIDI assembly (offered; on one caller's thread at a time) --------------------

    /** Assembles messages from a byte stream (running status, real-time bytes alone, system
        exclusive up to F7); each complete message is processed with device index -1 and
        context 1. At most 1048576 bytes are collected; further bytes are dropped. */
    void HandleRawMidiData(void* sender, unsigned char byte);
    /** Appends one byte to what is collected. */
    void AddByte(unsigned char byte);
    /** Processes the byte alone when nothing is collected, else appends it and processes all
        collected bytes. */
    void AddAndFlush(unsigned char byte, int& handled);
    /** Processes the collected bytes, if any. */
    void Flush(int& handled);
    /** Forgets the running status. */
    void ClearRunningStatus();

private:
    // The matching pass over one preset; 1 for a Stop.
    int DoTranslations(TIncomingActionParams& event, int volatile& activity, TTransList* preset,
                       _TOutgoingActionParams& out);
    // One translator of the pass; 1 for a Stop.
    int DoTranslator(TIncomingActionParams& event, int volatile& activity, TTransList* preset,
                     int index, _TOutgoingActionParams& out);
    void RebuildIndex();
    void ClearGlobals();
    void ResetDispatcher();
    void QueueSpecial(int id, int oo, int pp, int qq);
    void ProcessRaw(int& handled);
    void ProcessAlone(unsigned char byte);
    void AppendRaw(unsigned char byte);
    void EndDispatcher();

    TGlobalTranslateParams params_;
    TPresetHandler project_;
    std::atomic<TRuntimeDispatcherImpl*> dispatcher_{nullptr};
    // Guards the hand-over of the dispatcher between its end steps and the destructor.
    BLock dispatcherLock_;
    unsigned char* rawBuffer_ = nullptr;  // malloc'd, owned
    int rawCapacity_ = 0;
    int rawLength_ = 0;
    int rawExpected_ = -1;
    std::atomic<int> enabled_{1};
    std::atomic<int> useIndex_{1};
    // One per preset position; under the project lock (written with it held for writing).
    std::vector<TTransListIndex> indexes_;
};

}  // namespace Tr
