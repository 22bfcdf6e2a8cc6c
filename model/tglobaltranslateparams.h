#pragma once

#include <mutex>

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"
#include "model/tloglistener.h"
#include "model/translisteners.h"
#include "model/ttransstats.h"
#include "model/ttranstype.h"

namespace Tr {

class TPresetHandler;
class TTransEngine;

/** The engine parameters: the processing switch, the log switches and the log listener, the
    activity listener, the 360 global variables and the statistics. Owned by the engine and
    alive as long as it is; actions and rules reach it through the event records.

    Threads: the switches, the listener pointers, the globals and the counters are plain data
    read by every matching thread while the application writes them. Read and write them with
    the relaxed helpers of model/relaxedint.h (the members here do); the log and activity
    listeners are called on the calling thread. The enabled-listener list is guarded by its own
    (recursive) lock, held while the listeners are told; setEnabled may be called from any
    thread, and a listener that Remove took out is not told afterwards. */
class TGlobalTranslateParams {
public:
    TGlobalTranslateParams() = default;
    /** Frees the listener list, not the listeners. */
    virtual ~TGlobalTranslateParams() = default;

    TGlobalTranslateParams(const TGlobalTranslateParams&) = delete;
    TGlobalTranslateParams& operator=(const TGlobalTranslateParams&) = delete;

    /** OnLogMsg(text) when general logging is on and a log listener is set. */
    void Log(const BString& text);
    /** OnLogInAction with the event's type and indexes when incoming logging is on. */
    void LogIn(const BString& text, TIncomingActionParams& event);
    /** OnLogOutAction with the given type and the indexes of out when outgoing logging is on. */
    void LogOut(const BString& text, TTransType type, _TOutgoingActionParams& out);
    /** OnLogRule with the event's indexes and rule (from 0) when rule logging is on. */
    void LogRule(const BString& text, int rule, TIncomingActionParams& event);

    /** OnShowEvents(sender, bits) when an activity listener is set, also for bits 0. */
    void fireShowEvents(void* sender, int bits);

    /** When the value differs from the current one: stores it and tells every enabled
        listener in list order. An unchanged value does nothing. */
    void setEnabled(int value);
    /** The processing switch. */
    int getEnabled() const;

    /** Appends the listener; null or one already listed is ignored. */
    void AddEngineEnabledListener(TEngineEnabledListener* listener);
    /** Removes the listener when present. */
    void RemoveEngineEnabledListener(TEngineEnabledListener* listener);

    /** Store the pointer only while none is stored; later calls change nothing. */
    void SetProject(TPresetHandler* value);
    void SetEngine(TTransEngine* value);

    /** Processing switch; change it only through setEnabled. */
    int enabled = 1;
    int logGeneral = 0;
    int logIn = 0;
    int logOut = 0;
    int logRules = 0;
    /** Receiver of log calls, not owned. */
    TLogListener* logListener = nullptr;
    /** Receiver of activity bits, not owned. */
    TShowEventsListener* showEventsListener = nullptr;
    /** The project and the engine; each set once. */
    TPresetHandler* project = nullptr;
    TTransEngine* engine = nullptr;
    /** Told when the processing switch changes; not owning; guarded by listenerLock_. */
    BList<TEngineEnabledListener*> engineEnabledListeners;
    /** The preset switcher (the engine sets it to its project). */
    TEngineEnabledCallback* presetSwitcher = nullptr;
    /** The global variables 10 to 369, at index - 10. */
    int globals[360] = {};
    TTransStats stats;

private:
    std::recursive_mutex listenerLock_;
};

} // namespace Tr
