#pragma once

// The application master: the one object per process that owns the translation engine and
// carries the application from start-up to shut-down, through nine states.

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/qzmasterlistener.h"
#include "foundation/containers/blists.h"
#include "foundation/containers/tstringlist.h"
#include "foundation/system/autodelete.h"
#include "foundation/text/bstring.h"
#include "foundation/threads/block.h"
#include "midi/tmidialiaslist.h"
#include "model/errormessagecallback.h"
#include "model/translisteners.h"
#include "runtime/tlogdispatcher.h"

namespace Tr {

class Exception;
class TIniFile;
class TLogger;
class TMidiAlias;
class TPresetHandler;
class TTransEngine;

/** The master's states. The order matters: the master compares them with < and >. */
enum THQZHLState : int {
    hlNew = 0,
    hlCreated = 1,
    hlInitialised = 2,
    hlCommandLineParsed = 3,
    hlSettingsLoaded = 4,
    hlStarted = 5,
    hlProjectLoaded = 6,
    hlSettingsSaved = 7,
    hlClosed = 8,
};

/** The project file and settings file named on the command line, waiting for the first load
    (LoadProject and LoadSettings take them and empty the field). */
struct TCommandLineParams {
    BString ProjectFile;
    BString SettingsFile;
};

/** The application master.

    Every public step first brings the master up to the state before it (UpState), so the
    window may call any step first and the missing earlier steps run in order. Constructing it
    registers it with the shutdown registry, sets the virtual-port identity, registers the MIDI
    backends and makes the engine (which makes the MIDI manager); destroying it closes it,
    then shuts down every remaining registered singleton.

    Ownership: one per process, made by GetQZMaster (through CreateQZMaster) and deleted by
    FreeQZMaster. It owns the engine, the logger and the command-line record. Deleting it
    closes it first; a subclass's destructor calls Teardown before anything else, so that the
    threads that call into the master (the engine's, the logger's) have ended before any of its
    parts go.

    Threads: every lifecycle, command-line, settings and project operation runs on the main
    thread, as do the listener list and its notifications. ShowMessage, LogMessageCallback and
    OnErrorMessage may be called from any thread. Other threads read FEngine, which is set
    before any other thread starts and cleared only in Close. */
class TQZMaster : public AutoDelete,
                  public TLogMessageCallback,
                  public ErrorMessageCallback,
                  public TProjectRawListener {
public:
    TQZMaster();
    /** Close, clears the process-wide error handler, deletes the logger and the program file
        name, marks the master freed, deletes the listener list, then shuts down the
        remaining singletons of the shutdown registry. */
    ~TQZMaster() override;

    TQZMaster(const TQZMaster&) = delete;
    TQZMaster& operator=(const TQZMaster&) = delete;

    // --- Messages and logging ---------------------------------------------------------------

    /** One dispatched log line: ShowMessage(line, information). Log dispatcher thread. */
    void LogMessageCallback(const BString& line) override;
    /** ShowMessage("ERROR:\n" + text, error); sender and type play no part. Any thread. */
    void OnErrorMessage(void* sender, ErrorMessageType type, const BString& text) override;
    /** Connects the engine's logging to the logger (made on demand) while debug or verbose
        mode is on, and disconnects it otherwise; nothing without an engine. */
    virtual void CheckLogger();
    /** A new record with two empty fields. */
    virtual TCommandLineParams* createCommandLineParams();

    // --- Project notifications (the project tells the master) -------------------------------

    /** Nothing. */
    void OnProjectLoaded(TPresetHandler* project) override;
    /** State 5, aliases bound again without a report, listeners told QZMaster_projectClosed. */
    void OnProjectClosed(TPresetHandler* project) override;
    /** Nothing. */
    void OnProjectPropertyChange(TPresetHandler* project) override;
    void OnProjectPresetListChange(TPresetHandler* project) override;
    void OnPresetActiveChange(TPresetHandler* project, TTransList* preset,
                              int presetIndex) override;
    void OnPresetPropertyChange(TPresetHandler* project, TTransList* preset) override;
    void OnTranslatorActionChange(TPresetHandler* project, TTransList* preset,
                                  TTransMsg* translator) override;
    void OnPresetTranslatorListChange(TPresetHandler* project, TTransList* preset) override;

    // --- Lifecycle (main thread) ------------------------------------------------------------

    /** Only while the state is 0 or less: state 1; with a program file name the default
        project and settings names, the master as process-wide error handler and a new
        command-line record; without one ErrorDlg("Error: TQZMaster must be initialized with
        program filename!") and nothing else. */
    virtual void Create();
    /** SetProgramFilename, then Create(). */
    virtual void Create(const BString& programFile);
    /** Create(programFile), then SetCommandlineArgs(args). */
    virtual void Create(const BString& programFile, TStringList& args);
    /** Create(argv[0], argv[1 .. argc-1]). */
    virtual void Create(int argc, char** argv);
    /** State 2: logger checked, the master as project listener, one virtual port "XQV.1
        Celvix" unless a virtual-port option is given, QZMaster_init. Always 1. */
    virtual int Init();
    /** Start(1). */
    virtual void Start();
    /** Only while the state is 4 or lower and the close option is absent: state 5, MIDI
        resumed when resumeMidi is non-zero, QZMaster_starting and QZMaster_started. */
    virtual void Start(int resumeMidi);
    /** State 8: settings saved (when loaded and not closing), timers removed, device-change
        detection stopped, ports closed, engine deleted, the logger's thread ended. A settings
        file that cannot be written is reported (ShowMessage, error) and the close goes on.
        Nothing when closed already. */
    virtual void Close();

    // --- Command line (main thread) ---------------------------------------------------------

    /** Carries out and removes the options of the list in place (two passes with the
        listeners' pass between); 1 when "install", "autostart", "uninstall" or "noautostart"
        was among them, else 0. */
    virtual int ParseCommands(TStringList& args);

    // --- Messages ---------------------------------------------------------------------------

    /** Passes the text to the installed sink; nothing without one. Any thread. */
    virtual void ShowMessage(const BString& text, TImportance importance);
    /** A question: non-zero only for yes. Main thread. */
    virtual int Confirm(const BString& text) = 0;
    /** Information for the user. Main thread. */
    virtual void FYI(const BString& text) = 0;
    /** An error for the user. Main thread. */
    virtual void ErrorDlg(const BString& text) = 0;

    // --- Projects and ports (main thread unless said) ---------------------------------------

    /** Loads FProjectFilename, or the command line's project in its place; 1 on success; 0
        for no name (silent), a missing file or a failed load (both shown with ErrorDlg). */
    virtual int LoadProject(int append, int showDocuments, int start);
    /** 1 when the engine's project exists and holds anything. */
    virtual int IsProjectNotEmpty();
    /** StartProject(0): restarts the loaded project; 0 when refused. */
    virtual int ResetProject();
    /** Binds each used alias that has no port to the port of its own name; with report
        non-zero the listeners hear which stay unbound (nothing when no alias is used). */
    virtual void HandleAliasAssignments(int report);
    /** Empties the list and fills it with the used aliases, each once in first-use order. */
    virtual void FillUsedAliases(TMidiAliasList& aliases);
    /** Opens the ports of the used and static aliases and closes every other open port; with
        ask non-zero only after a yes. 1 when it did so, 0 when there was nothing to change or
        the answer was not yes. Any thread: holds FLock throughout. */
    virtual int openCloseDevsAccordingToUsedAliases(int ask);
    /** Adds the alias to the static aliases (once); a null alias does nothing. */
    virtual void addStaticAlias(TMidiAlias* alias);
    /** Removes the alias from the static aliases; a null alias does nothing. */
    virtual void removeStaticAlias(TMidiAlias* alias);
    /** The alias of that name and type (MIDI IN when isInput is non-zero), made when missing. */
    virtual void addStaticAlias(const BString& name, int isInput);
    /** The existing alias of that name and type, when there is one. */
    virtual void removeStaticAlias(const BString& name, int isInput);
    /** Opens each existing document of the project, asking first when ask is non-zero. */
    virtual void ShowProjectDocuments(int ask);
    /** 1 when a project is loaded (state 6) and one of its documents exists. */
    virtual int hasProjectDocuments();
    /** Appends the eight document extensions in order; the list is not emptied first. */
    virtual void FillProjectDocExtensions(TStringList& extensions);

    // --- Settings file (main thread) --------------------------------------------------------

    /** The command line's settings file, else the alternative one, else the default one. */
    virtual BString GetSettingsFilenameForReading();
    /** The command line's settings file, else the default one. */
    virtual BString GetSettingsFilenameForWriting();
    /** Reads the settings file and applies it; 0 when an exception was reported. */
    virtual int LoadSettings();
    /** Applies the settings: listeners, MIDI manager, alias manager, "ConfirmProjectDocs". */
    virtual void LoadSettingsFromIni(TIniFile& ini);
    /** Writes the settings file; 0 when nothing was written. Throws Tr::Exception "Error
        writing settings file." when the file cannot be written (the old file stays). */
    virtual int SaveSettings();
    /** Fills the INI object from the same owners. */
    virtual void SaveSettingsToIni(TIniFile& ini);
    /** Applies the settings of another file. */
    virtual void ImportSettings(const BString& fileName);
    /** Writes the settings into another file. */
    virtual void ExportSettings(const BString& fileName);

    // --- Non-virtual operations -------------------------------------------------------------

    /** Runs the missing steps up to the target state (never loads a project). */
    void UpState(THQZHLState target);
    THQZHLState GetState() const { return FState; }
    /** For tests that make one master after another: forgets that a master was freed. */
    static void ForgetFreedForTesting();

    /** Splits a whole command line (double quotes group) and stores it as below. */
    void SetCommandlineArgs(const BString& commandLine);
    /** Replaces the stored arguments by copies of these; the cached answers stay. */
    void SetCommandlineArgs(TStringList& args);
    /** Parses a copy of the stored arguments and reports each one left with "Unknown
        parameter: %s"; state 3 when it was lower. */
    void ParseCommandlineArgs();
    /** Whether "close", "silent" or a virtual-port option is among the stored arguments
        (cached after the first test). */
    int HasCloseParam();
    int HasSilentParam();
    int HasZMIDIParam();
    /** Removes the option at index and reads the number after it into value; 1 on success,
        else "Parameter %s requires a number argument." and 0. */
    int ReadIntParamImpl(BString& option, TStringList& args, int index, int& value);
    /** 1 once ParseCommands has run. */
    int AreCommandLineParamsExecuted() const { return FCmdLineParamsExecuted; }
    /** Set the mode, then CheckLogger. */
    void SetDebug(int on);
    void SetVerbose(int on);
    int GetDebug() const { return FDebug; }
    int GetVerbose() const { return FVerbose; }
    int GetConfirmProjectDocs() const { return FConfirmProjectDocs; }
    static void Install();
    static void UnInstall();

    /** Only in state 6 without the close option: starts the project, tells
        QZMaster_projectStarted and shows the documents when asked; 1, else 0. */
    int StartProject(int showDocuments);
    /** Closes the engine's project. */
    void CloseProject();
    /** The engine's project, or null without an engine. */
    TPresetHandler* GetPresetHandler();
    /** The first open port of that direction, -1 when none is. */
    int GetFirstOpenMidiDevice(bool isInput);
    /** Index -1 closes every port (1); an open index changes nothing (1); otherwise every
        port closes and, for a valid index, that one opens (1; 0 for an invalid index). */
    int OpenOnlyOneMidiDevice(int index, bool isInput);

    /** ShowMessage(exception text, error). */
    void HandleException(Exception& e);

    /** Registers a listener once; nothing for null or once the master was freed. */
    static void AddListener(QZMasterListener* l);
    /** Unregisters it, keeping the others' order. */
    static void RemoveListener(QZMasterListener* l);

    /** As FreeQZMaster. */
    static void Free();
    /** Ignores an empty name; otherwise stores it as the program file. */
    static void SetProgramFilename(const BString& name);
    /** The program file, or the empty text. */
    static BString GetProgramFilename();

    // --- Members read or written by other parts ---------------------------------------------

    /** The current project file; also written by the content panel. */
    BString FProjectFilename;
    /** The message sink, not owned; set by the content panel. Read from any thread. */
    std::atomic<TOnShowMessage*> FOnShowMessage{nullptr};
    /** The engine, owned; made by the constructor, deleted by Close. */
    TTransEngine* FEngine = nullptr;

protected:
    /** The first steps of the destructor (Close, error handler cleared, logger deleted with
        its thread), for a subclass's destructor to run while the object is still whole: other
        threads reach it through the error handler and the log callback. */
    void Teardown();
    /** Headless counterpart of the window's home-folder settings fallback: when the settings
        file does not exist and "<home>/.<its name>" does, that file is read instead until the
        first save. */
    void ApplyHomeFolderSettingsFallback();
    /** The default project and settings file names from the program file. */
    void MakeDefaultFilenames();

    TStringList FArgs;
    int32_t FCloseParam = 0;   // 0 not yet tested, 1 present, 2 absent
    int32_t FSilentParam = 0;  // same coding
    int32_t FZMIDIParam = 0;   // same coding
    std::unique_ptr<TCommandLineParams> FCmdLineParams;
    int32_t FCmdLineParamsExecuted = 0;
    THQZHLState FState = hlNew;
    std::unique_ptr<TLogger> FLogger;
    /** Held while the used ports are opened and closed. */
    BLock FLock;
    int32_t FDebug = 0;
    int32_t FVerbose = 0;
    int32_t FConfirmProjectDocs = 1;
    /** Aliases always counted as used; not owning them. */
    TMidiAliasList FStaticAliases;
    BString FSettingsFilename;
    BString FAltSettingsFilename;

    static std::unique_ptr<BString> FExeFilename;
    /** Not owning its listeners; made at the first registration, deleted with the master. */
    static std::unique_ptr<BList<QZMasterListener*>> listener;

    /** One notification pass over the listeners in registration order. */
    template <class Call>
    static void tellListeners(Call call);

private:
    // Registers the MIDI backends with the manager, in their fixed order; once per process.
    static void RegisterMidiBackends();
    static void InstallMidiSystem();
    // Used aliases followed by the static aliases not among them.
    void collectAliases(TMidiAliasList& aliases);
    // Deletes the engine, leaving the project's listeners first.
    void deleteEngine();

    // The logger's callback: it hands each line to the sink without a virtual call on the
    // master, so a master deleted while its log thread delivers is never called through a
    // vtable that its destructors are changing.
    class LogForwarder final : public TLogMessageCallback {
    public:
        explicit LogForwarder(TQZMaster& master) : master_(master) {}
        void LogMessageCallback(const BString& line) override;

    private:
        TQZMaster& master_;
    };
    LogForwarder logForwarder_{*this};
};

/** Receives the master's questions and error boxes in place of a window: the window shell
    installs one that shows alerts, tests one that answers from a script. Main thread. */
class TQZMasterPresenter {
public:
    /** Non-zero only for yes. */
    virtual int Confirm(const BString& text) = 0;
    virtual void FYI(const BString& text) = 0;
    virtual void ErrorDlg(const BString& text) = 0;

protected:
    ~TQZMasterPresenter() = default;
};

/** The master without windows: its questions and error boxes go to a presenter (the one given,
    else the process-wide one of SetQZMasterPresenter). Without a presenter, Confirm answers
    no and FYI and ErrorDlg write the text to the standard error stream. */
class THeadlessQZMaster : public TQZMaster {
public:
    explicit THeadlessQZMaster(TQZMasterPresenter* presenter = nullptr);
    ~THeadlessQZMaster() override;

    using TQZMaster::Create;
    /** The base Create, then the home-folder settings fallback. */
    void Create() override;
    int Confirm(const BString& text) override;
    void FYI(const BString& text) override;
    void ErrorDlg(const BString& text) override;

private:
    TQZMasterPresenter* presenter() const;

    TQZMasterPresenter* presenter_ = nullptr;
};

/** Sets the presenter that headless masters without their own use (not owned; null removes). */
void SetQZMasterPresenter(TQZMasterPresenter* presenter);

/** Makes the process's master: THeadlessQZMaster unless SetQZMasterFactory installed another
    maker (the window shell does); then sets the program file to the application's bundle-like
    folder (GetApplicationBundlePath). Does not store it as the process's master. */
TQZMaster* CreateQZMaster();
/** The maker CreateQZMaster uses (null restores the headless one). */
void SetQZMasterFactory(TQZMaster* (*factory)());
/** The process's master, made by CreateQZMaster when there is none (also after it was freed). */
TQZMaster* GetQZMaster();
/** True while a master is set and it has not been freed. Any thread. */
bool isQZMasterAllocated();
/** When a master exists: Close, delete, clear it and mark it freed. */
void FreeQZMaster();

/** The application's path as the default file names need it: for a program inside
    "<name>.app/Contents/MacOS/" the "<name>.app" folder, otherwise the program file itself;
    the empty text when the program file cannot be found. */
BString GetApplicationBundlePath();
/** The same for a given program file. */
BString ApplicationBundlePathFor(const BString& programFile);

/** The process's master, or null. Any thread. */
extern std::atomic<TQZMaster*> g_master;
/** Set once the master has been freed; never cleared. Any thread. */
extern std::atomic<bool> qzMasterWasFreed;

// The master's localised message texts (looked up once, before main).
const BString& SFUnknownParameter();          // "Unknown parameter: %s"
const BString& SFReqFilename();               // "Parameter %s requires a filename argument."
const BString& SFReqMidiDev();                // "Parameter %s requires a MIDI device argument."
const BString& SFReqNumber();                 // "Parameter %s requires a number argument."
const BString& SFNumberOfPortsNotSupported(); // "Requested number of virtual MIDI ports %d out of range."
const BString& SFFErrorLoadingSettings();     // "Loading settings from '%s': %s"
const BString& SFFErrorLoadingProject();      // "Loading project from '%s': %s"
const BString& StrSilentMode();               // "Silent mode"
const BString& StrVerboseMode();              // "Verbose mode"
const BString& StrDebugMode();                // "Debug mode"
const BString& StrNoDebugMode();              // "No Debug mode"
const BString& StrWillCloseImmediate();       // "will close immediately"
const BString& StrIgnoringInstallParam();     // "Ignoring /install parameter"
const BString& StrInstallingAutostart();      // "Installing autostart"
const BString& SFSettingsLoadedSuccess();     // "Settings loaded successfully from %s."
const BString& SFSettingsLoadedError();       // "Error loading settings from file: %s."
const BString& SFSettingsSavedSuccess();      // "Settings saved successfully to %s."
const BString& SFSettingsSavedError();        // "Error saving settings to file: %s."
const BString& SLoadedProject();              // "Loaded Project file."
const BString& SFProjectFileDoesNotExist();   // "ERROR: Project file does not exist: \n%s"
const BString& SProjectDocs();                // "The project has associated documentation in %s format.\nDo you want to open it now?"
const BString& SProjectWebsite();             // "The project has an associated web page.\nDo you want to see it now?"

template <class Call>
void TQZMaster::tellListeners(Call call)
{
    BList<QZMasterListener*>* list = listener.get();
    if (list == nullptr)
        return;
    const int count = list->count;
    for (int i = 0; i < count && i < list->count; ++i)
        call(list->items[i]);
}

} // namespace Tr
