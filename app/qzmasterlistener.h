#pragma once

// What the application master tells the rest of the program, and the sink its status and
// error texts go to.

#include "foundation/text/bstring.h"

namespace Tr {

class TIniFile;
class TMidiAliasList;
class TStringList;

/** The importance of a user message. Every importance reaches the master's sink; the window
    shows only errors. */
enum TImportance : int {
    imInformation = 0,
    imVerbose = 1,
    imError = 2,
};

/** Hears every step of the master's life, takes part in the command-line parse and in loading
    and saving the settings, and hears of projects being loaded, started and closed. Every
    notification does nothing unless overridden.

    Listeners register with TQZMaster::AddListener and are told in registration order, on the
    main thread. They are never deleted through this interface, and register and unregister
    only outside a notification. */
class QZMasterListener {
public:
    /** The master is initialised (state 2). */
    virtual void QZMaster_init() {}
    /** Between the two passes of the command-line parse: remove the arguments you handle. */
    virtual void QZMaster_parseCommandLineParams(TStringList& args) {}
    /** First step of applying the settings: read your own keys. */
    virtual void QZMaster_loadSettings(TIniFile& ini) {}
    /** Last step of applying the settings. */
    virtual void QZMaster_settingsLoaded() {}
    /** Before MIDI is resumed by the start. */
    virtual void QZMaster_starting() {}
    /** The master is started (state 5). */
    virtual void QZMaster_started() {}
    /** Before the project file is read. */
    virtual void QZMaster_projectLoading(const BString& fileName) {}
    /** After the load; also once after a failed load. */
    virtual void QZMaster_projectLoaded(const BString& fileName) {}
    /** After the project started. */
    virtual void QZMaster_projectStarted(const BString& fileName) {}
    /** After the project closed (state 5). */
    virtual void QZMaster_projectClosed() {}
    /** After a load: the used aliases that no port of their name provides (maybe none). */
    virtual void QZMaster_showUndetectedMidiAliases(TMidiAliasList* aliases) {}
    /** While the settings are saved: write your own keys. */
    virtual void QZMaster_saveSettings(TIniFile& ini) {}
    /** Last step of saving the settings. */
    virtual void QZMaster_settingsSaved() {}
    /** Before the ports close and the engine is deleted. */
    virtual void QZMaster_closing() {}
    /** After the engine was deleted (state 8). */
    virtual void QZMaster_closed() {}

protected:
    ~QZMasterListener() = default;
};

/** The one receiver of the master's status and error texts. Called from any thread (main,
    MIDI input, engine dispatcher, log dispatcher), so an implementation must accept
    concurrent calls. Not deleted through this interface. */
class TOnShowMessage {
public:
    virtual void OnShowMessage(const BString& text, TImportance importance) = 0;

protected:
    ~TOnShowMessage() = default;
};

} // namespace Tr
