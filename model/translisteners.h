#pragma once

// The small callback interfaces through which the engine and the project report activity,
// the processing switch, preset switching and project changes. None is deleted through the
// interface. Implementations must be safe for calls from several threads at once.

#include "foundation/text/bstring.h"
#include "model/ttranstype.h"

namespace Tr {

class TPresetHandler;

/** Receives the activity bits (a BEventShows set): once per processed event from the engine,
    once per queued action run from the dispatcher, 4096 alone per thru forwarding. Called after
    matching with no lock of the system held. */
class TShowEventsListener {
public:
    virtual void OnShowEvents(void* sender, int bits) = 0;

protected:
    ~TShowEventsListener() = default;
};

/** Told each time the processing switch changes. */
class TEngineEnabledListener {
public:
    virtual void OnEngineEnabled(int enabled) = 0;

protected:
    ~TEngineEnabledListener() = default;
};

/** The preset switcher: activates or deactivates presets on behalf of a preset-change action. */
class TEngineEnabledCallback {
public:
    virtual void DoPresetActiveChange(void* sender, TPresetChangeType kind, BString presetName,
                                      int number) = 0;

protected:
    ~TEngineEnabledCallback() = default;
};

/** Told of every change of a project, its presets and their translators. A negative preset
    index in OnPresetActiveChange means the caller did not give it. */
class TProjectRawListener {
public:
    virtual void OnProjectLoaded(TPresetHandler* project) = 0;
    virtual void OnProjectClosed(TPresetHandler* project) = 0;
    virtual void OnProjectPropertyChange(TPresetHandler* project) = 0;
    virtual void OnProjectPresetListChange(TPresetHandler* project) = 0;
    virtual void OnPresetActiveChange(TPresetHandler* project, TTransList* preset,
                                      int presetIndex) = 0;
    virtual void OnPresetPropertyChange(TPresetHandler* project, TTransList* preset) = 0;
    virtual void OnPresetTranslatorListChange(TPresetHandler* project, TTransList* preset) = 0;
    virtual void OnTranslatorActionChange(TPresetHandler* project, TTransList* preset,
                                          TTransMsg* translator) = 0;
    /** The project is being destroyed; does nothing unless overridden. */
    virtual void OnProjectInstanceDestroyed(TPresetHandler*) {}

protected:
    ~TProjectRawListener() = default;
};

} // namespace Tr
