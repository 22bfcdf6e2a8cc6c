#include "runtime/keys/globalkeystrokehookmanager.h"

#include <atomic>

#include "foundation/text/exception.h"
#include "model/errormessage.h"
#include "model/tpresethandler.h"
#include "runtime/ttransengine.h"

namespace Tr {

GlobalKeystrokeHookManager g_KeystrokeStaticPresetListener;

namespace {

const char* const SErrorRegisteringKeystroke = "Error registering keystroke incoming action.";
const char* const SKeystrokeCaptureNotAvailable =
    "Global keystroke capture not available. To enable it, go to System Preferences, "
    "Universal Access, and check 'access for assistive devices'.";

// Constant-initialised: projects may notify from static initialisers of other units.
std::atomic<TKeystrokeEngineOf> g_engineOf{nullptr};

// The capture registry; null once the shutdown deleted it (it is never made again), so that
// a project closed late in the shutdown gets no exception out of its notification.
MsgCaptureManager* captureRegistry()
{
    try {
        return MsgCaptureManager::instance();
    } catch (const Exception&) {
        return nullptr;
    }
}

TKeystrokeEventTarget* engineOf(TPresetHandler* project)
{
    if (const TKeystrokeEngineOf resolver = g_engineOf.load())
        return resolver(project);
    return project->GetParentEngine();
}

}  // namespace

void SetKeystrokeEngineOf(TKeystrokeEngineOf resolver)
{
    g_engineOf.store(resolver);
}

void GlobalKeystrokeHookManager::OnProjectLoaded(TPresetHandler* project)
{
    decideToStartStopGlobalHook(project);
}

void GlobalKeystrokeHookManager::OnProjectPresetListChange(TPresetHandler* project)
{
    decideToStartStopGlobalHook(project);
}

void GlobalKeystrokeHookManager::OnPresetTranslatorListChange(TPresetHandler* project,
                                                              TTransList*)
{
    decideToStartStopGlobalHook(project);
}

void GlobalKeystrokeHookManager::OnTranslatorActionChange(TPresetHandler* project, TTransList*,
                                                          TTransMsg*)
{
    decideToStartStopGlobalHook(project);
}

void GlobalKeystrokeHookManager::OnProjectClosed(TPresetHandler* project)
{
    forget(project);
    decideToStartStopGlobalHook(nullptr);
}

void GlobalKeystrokeHookManager::OnProjectInstanceDestroyed(TPresetHandler* project)
{
    forget(project);
    decideToStartStopGlobalHook(nullptr);
}

void GlobalKeystrokeHookManager::forget(TPresetHandler* project)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (int i = 0; i < projects.count; ++i) {
        if (projects.items[i] == project) {
            projects.remove(i);
            return;
        }
    }
}

void GlobalKeystrokeHookManager::decideToStartStopGlobalHook(TPresetHandler* project)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (project != nullptr) {
        bool listed = false;
        for (int i = 0; i < projects.count && !listed; ++i)
            listed = projects.items[i] == project;
        if (!listed)
            projects.add(project);
    }
    engine = projects.count > 0 ? engineOf(projects.items[0]) : nullptr;
    for (int i = 0; i < projects.count; ++i) {
        if (projects.items[i]->getInActionTypeUsage(ttKeystroke) > 0) {
            startKeyboardHook();
            return;
        }
    }
    if (captureStarted) {
        if (MsgCaptureManager* registry = captureRegistry())
            registry->stopKey(this);
        captureStarted = false;
    }
}

void GlobalKeystrokeHookManager::startKeyboardHook()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (captureStarted)
        return;
    MsgCaptureManager* registry = captureRegistry();
    if (registry == nullptr)
        return;
    if (registry->startKey(this)) {
        captureStarted = true;
        return;
    }
    if (failureReported)
        return;
    failureReported = true;
    ErrorMessage(BString(isAssistiveDeviceAccessEnabled() ? SErrorRegisteringKeystroke
                                                          : SKeystrokeCaptureNotAvailable));
}

void GlobalKeystrokeHookManager::stopKeyboardHook()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!captureStarted)
        return;
    if (MsgCaptureManager* registry = captureRegistry())
        registry->stopKey(this);
    captureStarted = false;
}

void GlobalKeystrokeHookManager::OnGlobalKey(const KeyData& key)
{
    TKeystrokeEventTarget* target = getEngine();
    if (target == nullptr)
        return;
    TIncomingActionParams event;
    ClearIncomingActionParams(event);
    event.type = ttKeystroke;
    event.context = ecMainThread;
    event.keyData = key;
    target->HandleIncomingAction(event);
}

bool GlobalKeystrokeHookManager::isCaptureStarted() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return captureStarted;
}

TKeystrokeEventTarget* GlobalKeystrokeHookManager::getEngine() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return engine;
}

int GlobalKeystrokeHookManager::projectCount() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return projects.count;
}

}  // namespace Tr
