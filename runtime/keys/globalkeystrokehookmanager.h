#pragma once

#include <mutex>

#include "foundation/containers/blists.h"
#include "model/translisteners.h"
#include "model/ttranstype.h"
#include "runtime/keys/msgcapturemanager.h"

namespace Tr {

class TPresetHandler;

/** Where captured keys go: the engine's entry for one incoming event, matched at once on the
    calling thread. Tr::TTransEngine implements it. */
class TKeystrokeEventTarget {
public:
    virtual void HandleIncomingAction(TIncomingActionParams& event) = 0;

protected:
    ~TKeystrokeEventTarget() = default;
};

/** How the manager finds the engine of a project (null: none). Without one installed (the
    default) it is the project's own engine (GetParentEngine); tests install their own. Any
    thread. */
using TKeystrokeEngineOf = TKeystrokeEventTarget* (*)(TPresetHandler* project);
void SetKeystrokeEngineOf(TKeystrokeEngineOf resolver);

/** Turns global key capture on while an open project holds a keystroke trigger and off
    otherwise, and hands each captured key to the engine as a keystroke event (context 2).

    One per process, g_KeystrokeStaticPresetListener, a process-wide project listener from the
    first keystroke trigger on, never deleted. Notifications come on the threads that load,
    edit and close projects, captured keys on the main thread; the project list, the engine
    and the flags are under one lock, never held while the engine runs. */
class GlobalKeystrokeHookManager : public TProjectRawListener, public MsgCapture_KeyListener {
public:
    GlobalKeystrokeHookManager() = default;
    virtual ~GlobalKeystrokeHookManager() = default;

    void OnProjectLoaded(TPresetHandler* project) override;
    void OnProjectClosed(TPresetHandler* project) override;
    void OnProjectPropertyChange(TPresetHandler*) override {}
    void OnProjectPresetListChange(TPresetHandler* project) override;
    void OnPresetActiveChange(TPresetHandler*, TTransList*, int) override {}
    void OnPresetPropertyChange(TPresetHandler*, TTransList*) override {}
    void OnPresetTranslatorListChange(TPresetHandler* project, TTransList*) override;
    void OnTranslatorActionChange(TPresetHandler* project, TTransList*, TTransMsg*) override;
    void OnProjectInstanceDestroyed(TPresetHandler* project) override;

    /** Main thread: the key as a keystroke event to the engine; nothing without one. */
    void OnGlobalKey(const KeyData& key) override;

    /** Registers with the capture registry unless registered; a failure is reported once per
        process through Tr::ErrorMessage. */
    void startKeyboardHook();
    void stopKeyboardHook();
    /** Lists the project when given, takes the first listed project's engine, and starts
        capture when a listed project has a keystroke trigger, else stops it. */
    void decideToStartStopGlobalHook(TPresetHandler* project);

    bool isCaptureStarted() const;
    TKeystrokeEventTarget* getEngine() const;
    int projectCount() const;

private:
    void forget(TPresetHandler* project);

    mutable std::recursive_mutex lock_;
    BList<TPresetHandler*> projects;          // under lock_, not owning
    TKeystrokeEventTarget* engine = nullptr;  // under lock_
    bool captureStarted = false;              // under lock_
    bool failureReported = false;             // under lock_
};

/** The one manager. */
extern GlobalKeystrokeHookManager g_KeystrokeStaticPresetListener;

}  // namespace Tr
