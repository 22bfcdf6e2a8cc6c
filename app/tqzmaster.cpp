#include "app/tqzmaster.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "midi/midimanager.h"
#include "midi/system/midimacfactory.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidimminit.h"
#include "midi/virtual/zmidiportcount.h"
#include "model/errormessage.h"
#include "model/relaxedint.h"
#include "platform/midi/midisystemchoice.h"
#include "runtime/keys/msgcapturemanager.h"
#include "runtime/tlogger.h"
#include "runtime/ttransengine.h"
#include "runtime/tttmanager.h"

namespace Tr {

std::atomic<TQZMaster*> g_master{nullptr};
std::atomic<bool> qzMasterWasFreed{false};

std::unique_ptr<BString> TQZMaster::FExeFilename;
std::unique_ptr<BList<QZMasterListener*>> TQZMaster::listener;

namespace {

const char* const kProgramName = "XQV.1 Celvix";

std::mutex& exeLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<TQZMasterPresenter*> g_presenter{nullptr};

TQZMaster* makeHeadlessMaster() { return new THeadlessQZMaster(); }

std::atomic<TQZMaster* (*)()> g_factory{nullptr};

// Set while the backends are registered with a MIDI manager still to be made or alive; the
// manager deletes its initializers with itself, and the last one clears it, so the next
// manager (tests make one after another) gets the backends again.
std::atomic<bool> g_backendsRegistered{false};

class BackendsRegisteredMark : public MidiManagerInitializer {
public:
    void OnMidiManagerToBeDeleted() override { g_backendsRegistered.store(false); }
};

// The keyboard capture manager hears of each started project (it then reports a capture that
// cannot run) and shows its texts through the master alive at the time.
class CaptureManagerHook final : public QZMasterListener {
public:
    void QZMaster_projectStarted(const BString& fileName) override
    {
        if (!MsgCaptureManager::IsInstanceAllocated())
            return;
        if (auto* manager = dynamic_cast<MsgCaptureManagerImpl*>(MsgCaptureManager::instance()))
            manager->QZMaster_projectStarted(fileName);
    }
};

CaptureManagerHook g_captureHook;
std::atomic<TQZMaster*> g_captureTarget{nullptr};

void showCaptureMessage(const BString& text, int importance)
{
    if (TQZMaster* master = g_captureTarget.load())
        master->ShowMessage(text, static_cast<TImportance>(importance));
}

} // namespace

// --- Message texts ------------------------------------------------------------------------

#define TR_MASTER_TEXT(name, english)                                   \
    const BString& name()                                               \
    {                                                                   \
        static const BString text = UString::ResourceString(english);   \
        return text;                                                    \
    }

TR_MASTER_TEXT(SFUnknownParameter, "Unknown parameter: %s")
TR_MASTER_TEXT(SFReqFilename, "Parameter %s requires a filename argument.")
TR_MASTER_TEXT(SFReqMidiDev, "Parameter %s requires a MIDI device argument.")
TR_MASTER_TEXT(SFReqNumber, "Parameter %s requires a number argument.")
TR_MASTER_TEXT(SFNumberOfPortsNotSupported,
               "Requested number of virtual MIDI ports %d out of range.")
TR_MASTER_TEXT(SFFErrorLoadingSettings, "Loading settings from '%s': %s")
TR_MASTER_TEXT(SFFErrorLoadingProject, "Loading project from '%s': %s")
TR_MASTER_TEXT(StrSilentMode, "Silent mode")
TR_MASTER_TEXT(StrVerboseMode, "Verbose mode")
TR_MASTER_TEXT(StrDebugMode, "Debug mode")
TR_MASTER_TEXT(StrNoDebugMode, "No Debug mode")
TR_MASTER_TEXT(StrWillCloseImmediate, "will close immediately")
TR_MASTER_TEXT(StrIgnoringInstallParam, "Ignoring /install parameter")
TR_MASTER_TEXT(StrInstallingAutostart, "Installing autostart")
TR_MASTER_TEXT(SFSettingsLoadedSuccess, "Settings loaded successfully from %s.")
TR_MASTER_TEXT(SFSettingsLoadedError, "Error loading settings from file: %s.")
TR_MASTER_TEXT(SFSettingsSavedSuccess, "Settings saved successfully to %s.")
TR_MASTER_TEXT(SFSettingsSavedError, "Error saving settings to file: %s.")
TR_MASTER_TEXT(SLoadedProject, "Loaded Project file.")
TR_MASTER_TEXT(SFProjectFileDoesNotExist, "ERROR: Project file does not exist: \n%s")
TR_MASTER_TEXT(SProjectDocs,
               "The project has associated documentation in %s format.\n"
               "Do you want to open it now?")
TR_MASTER_TEXT(SProjectWebsite,
               "The project has an associated web page.\nDo you want to see it now?")

#undef TR_MASTER_TEXT

namespace {

// The texts are looked up before main, as the window expects of them; the function-local
// statics keep them safe for other static initialisers too.
const bool textsMade = [] {
    const BString& (*const all[])() = {
        SFUnknownParameter,      SFReqFilename,           SFReqMidiDev,
        SFReqNumber,             SFNumberOfPortsNotSupported, SFFErrorLoadingSettings,
        SFFErrorLoadingProject,  StrSilentMode,           StrVerboseMode,
        StrDebugMode,            StrNoDebugMode,          StrWillCloseImmediate,
        StrIgnoringInstallParam, StrInstallingAutostart,  SFSettingsLoadedSuccess,
        SFSettingsLoadedError,   SFSettingsSavedSuccess,  SFSettingsSavedError,
        SLoadedProject,          SFProjectFileDoesNotExist, SProjectDocs,
        SProjectWebsite,
    };
    for (auto text : all)
        text();
    return true;
}();

} // namespace

// --- Construction and teardown ----------------------------------------------------------

TQZMaster::TQZMaster()
{
    RegisterMidiBackends();
    InitMidiManagerVirtualPortID(BString("XQV1Celvix"));
    FConfirmProjectDocs = 1;
    FEngine = new TTransEngine();
    g_captureTarget.store(this);
    SetCaptureShowMessage(showCaptureMessage);
    AddListener(&g_captureHook);
}

TQZMaster::~TQZMaster()
{
    Teardown();
    FExeFilename.reset();
    qzMasterWasFreed.store(true);
    TQZMaster* self = this;
    g_master.compare_exchange_strong(self, nullptr);
    listener.reset();
    ZorvanSystem::RemoveAutoDelete(this);
    ZorvanSystem::shutdown();
    // Last: the MIDI manager and the ports that used the system are gone now.
    midisys::UninstallChosenSystem();
}

void TQZMaster::Teardown()
{
    Close();
    TQZMaster* self = this;
    if (g_captureTarget.compare_exchange_strong(self, nullptr))
        SetCaptureShowMessage(nullptr);
    if (GetGlobalErrorHandler() == this)
        SetGlobalErrorHandler(nullptr);
    // Deleting the logger ends its dispatcher thread and waits for it.
    FLogger.reset();
}

void TQZMaster::deleteEngine()
{
    TTransEngine* engine = FEngine;
    if (engine == nullptr)
        return;
    // Taken out first: the project's close during the engine's destruction must not reach
    // a master that would look at the half-destroyed engine.
    FEngine = nullptr;
    engine->GetPresetHandler()->RemoveOwnListener(this);
    delete engine;
}

// ALSA unless the environment asks for the in-process system; a test's own system stays.
void TQZMaster::InstallMidiSystem() { midisys::InstallChosenSystem(); }

void TQZMaster::RegisterMidiBackends()
{
    InstallMidiSystem();
    if (g_backendsRegistered.exchange(true))
        return;
    // The order gives the factories' positions: virtual ports, then system MIDI. The virtual
    // ports' own start-up registration may have come first; the manager takes a factory once.
    MidiManager::AddInitializer(new ZMIDI_MMInit);
    MidiPortMac_Register();
    MidiManager::AddInitializer(new BackendsRegisteredMark);
}

// --- Lifecycle --------------------------------------------------------------------------

void TQZMaster::Create()
{
    if (FState > hlNew)
        return;
    FState = hlCreated;
    if (GetProgramFilename().isEmpty()) {
        ErrorDlg(BString("Error: TQZMaster must be initialized with program filename!"));
        return;
    }
    MakeDefaultFilenames();
    SetGlobalErrorHandler(this);
    FCmdLineParams.reset(createCommandLineParams());
}

void TQZMaster::Create(const BString& programFile)
{
    SetProgramFilename(programFile);
    Create();
}

void TQZMaster::Create(const BString& programFile, TStringList& args)
{
    Create(programFile);
    SetCommandlineArgs(args);
}

void TQZMaster::Create(int argc, char** argv)
{
    TStringList args;
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr)
            args.Add(BString(argv[i]));
    const BString program = argc > 0 && argv[0] != nullptr ? BString(argv[0]) : BString();
    Create(program, args);
}

int TQZMaster::Init()
{
    if (FState >= hlInitialised)
        return 1;
    ShowMessage(BString("Process started"), imInformation);
    UpState(hlInitialised);
    CheckLogger();
    if (FEngine != nullptr)
        FEngine->GetPresetHandler()->AddOwnListener(this);
    if (!HasZMIDIParam())
        SetVirtualMidiPortCount(BString(kProgramName), 1, HasSilentParam() ? 0 : 1, 0, 1);
    FState = hlInitialised;
    tellListeners([](QZMasterListener* l) { l->QZMaster_init(); });
    return 1;
}

void TQZMaster::Start() { Start(1); }

void TQZMaster::Start(int resumeMidi)
{
    if (HasCloseParam() || FState > hlSettingsLoaded)
        return;
    UpState(hlStarted);
    tellListeners([](QZMasterListener* l) { l->QZMaster_starting(); });
    if (resumeMidi != 0 && MidiManager::IsInstanceAllocated()) {
        MidiManager* midi = MidiManager::instance();
        if (midi->IsSuspended())
            midi->SetSuspended(0);
    }
    FState = hlStarted;
    tellListeners([](QZMasterListener* l) { l->QZMaster_started(); });
}

void TQZMaster::UpState(THQZHLState target)
{
    if (target <= hlProjectLoaded) {
        if (target > hlCreated && FState <= hlNew)
            Create();
        if (target > hlInitialised && FState <= hlCreated)
            Init();
        if (target > hlCommandLineParsed && FState <= hlInitialised)
            ParseCommandlineArgs();
        if (target > hlSettingsLoaded && FState <= hlCommandLineParsed)
            LoadSettings();
        if (target == hlProjectLoaded && FState <= hlSettingsLoaded)
            Start();
    } else if (target >= hlClosed) {
        if (FState >= hlSettingsLoaded && FState <= hlProjectLoaded)
            SaveSettings();
    }
}

void TQZMaster::Close()
{
    if (FState == hlClosed)
        return;
    // A settings file that cannot be written must not stop the shut-down (this runs in the
    // destructor too, where a throw would end the program): it is reported instead.
    try {
        UpState(hlClosed);
    } catch (Exception& e) {
        HandleException(e);
    }
    if (IsTransTimerManagerAllocated())
        GetTransTimerManager()->RemoveAll();
    if (MidiManager::IsInstanceAllocated())
        MidiManager::instance()->StopDetectingMIDIDeviceChanges();
    tellListeners([](QZMasterListener* l) { l->QZMaster_closing(); });
    if (MidiManager::IsInstanceAllocated())
        MidiManager::CloseAll(1);
    const bool hadEngine = FEngine != nullptr;
    deleteEngine();
    // The engine was the logger's only source; its thread ends here, not with the logger
    // object in the destructor, so that it never calls into a master being destroyed.
    if (FLogger)
        FLogger->killLogDispatcher();
    FCmdLineParams.reset();
    FState = hlClosed;
    tellListeners([](QZMasterListener* l) { l->QZMaster_closed(); });
    if (hadEngine)
        ShowMessage(BString("ended."), imInformation);
}

TCommandLineParams* TQZMaster::createCommandLineParams() { return new TCommandLineParams(); }

// --- Process-wide access ------------------------------------------------------------------

void TQZMaster::ForgetFreedForTesting() { qzMasterWasFreed.store(false); }

void TQZMaster::Free() { FreeQZMaster(); }

void TQZMaster::SetProgramFilename(const BString& name)
{
    if (name.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(exeLock());
    if (!FExeFilename)
        FExeFilename.reset(new BString());
    *FExeFilename = name;
}

BString TQZMaster::GetProgramFilename()
{
    std::lock_guard<std::mutex> guard(exeLock());
    return FExeFilename ? *FExeFilename : BString();
}

TQZMaster* CreateQZMaster()
{
    TQZMaster* (*factory)() = g_factory.load();
    TQZMaster* master = factory != nullptr ? factory() : makeHeadlessMaster();
    TQZMaster::SetProgramFilename(GetApplicationBundlePath());
    return master;
}

void SetQZMasterFactory(TQZMaster* (*factory)()) { g_factory.store(factory); }

TQZMaster* GetQZMaster()
{
    TQZMaster* master = g_master.load();
    if (master == nullptr) {
        master = CreateQZMaster();
        g_master.store(master);
    }
    return master;
}

bool isQZMasterAllocated() { return g_master.load() != nullptr && !qzMasterWasFreed.load(); }

void FreeQZMaster()
{
    TQZMaster* master = g_master.load();
    if (master == nullptr)
        return;
    master->Close();
    delete master;
    g_master.store(nullptr);
    qzMasterWasFreed.store(true);
}

BString ApplicationBundlePathFor(const BString& programFile)
{
    const std::string path = programFile.c_str();
    const std::string tail = "/Contents/MacOS/";
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 < tail.size())
        return programFile;
    const std::size_t at = slash + 1 - tail.size();
    if (path.compare(at, tail.size(), tail) != 0)
        return programFile;
    const std::string bundle = path.substr(0, at);
    const std::string suffix = ".app";
    if (bundle.size() <= suffix.size() || bundle.compare(bundle.size() - suffix.size(),
                                                         suffix.size(), suffix) != 0)
        return programFile;
    return BString(bundle.c_str());
}

BString GetApplicationBundlePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return BString();
        if (static_cast<std::size_t>(n) < buffer.size())
            return ApplicationBundlePathFor(
                BString(std::string(buffer.data(), static_cast<std::size_t>(n)).c_str()));
        buffer.resize(buffer.size() * 2);
    }
}

// --- Listeners and messages ---------------------------------------------------------------

void TQZMaster::AddListener(QZMasterListener* l)
{
    if (!listener && !qzMasterWasFreed.load())
        listener.reset(new BList<QZMasterListener*>());
    if (l == nullptr || !listener)
        return;
    addItemOnce(*listener, l);
}

void TQZMaster::RemoveListener(QZMasterListener* l)
{
    if (!listener)
        return;
    removeItemOnce(*listener, l);
}

void TQZMaster::ShowMessage(const BString& text, TImportance importance)
{
    if (TOnShowMessage* sink = FOnShowMessage.load())
        sink->OnShowMessage(text, importance);
}

void TQZMaster::LogMessageCallback(const BString& line) { ShowMessage(line, imInformation); }

void TQZMaster::LogForwarder::LogMessageCallback(const BString& line)
{
    master_.TQZMaster::ShowMessage(line, imInformation);
}

void TQZMaster::OnErrorMessage(void* sender, ErrorMessageType type, const BString& text)
{
    BString message("ERROR:\n");
    message += text;
    ShowMessage(message, imError);
}

void TQZMaster::HandleException(Exception& e) { ShowMessage(BString(e.what()), imError); }

void TQZMaster::CheckLogger()
{
    if (FEngine == nullptr)
        return;
    TGlobalTranslateParams* params = FEngine->GetGlobalTransParams();
    if (FDebug != 0 || FVerbose != 0) {
        if (!FLogger)
            FLogger.reset(new TLogger());
        relaxedStorePtr<TLogListener>(params->logListener, FLogger.get());
        relaxedStore(params->logGeneral, 1);
        relaxedStore(params->logIn, 1);
        relaxedStore(params->logOut, 1);
        FLogger->setPolling(0);
        FLogger->setLogMessage(&logForwarder_);
        FLogger->startLogDispatcher();
    } else if (FLogger && relaxedLoadPtr(params->logListener) == FLogger.get()) {
        relaxedStorePtr<TLogListener>(params->logListener, nullptr);
        // Ended and waited for: a dispatcher that is only asked to stop may still be handing
        // a line to this master when the master is deleted.
        FLogger->killLogDispatcher();
    }
}

// --- The master without windows ---------------------------------------------------------

void SetQZMasterPresenter(TQZMasterPresenter* presenter) { g_presenter.store(presenter); }

THeadlessQZMaster::THeadlessQZMaster(TQZMasterPresenter* presenter) : presenter_(presenter) {}

THeadlessQZMaster::~THeadlessQZMaster() { Teardown(); }

void THeadlessQZMaster::Create()
{
    const bool wasNew = FState <= hlNew;
    TQZMaster::Create();
    if (wasNew)
        ApplyHomeFolderSettingsFallback();
}

TQZMasterPresenter* THeadlessQZMaster::presenter() const
{
    return presenter_ != nullptr ? presenter_ : g_presenter.load();
}

int THeadlessQZMaster::Confirm(const BString& text)
{
    TQZMasterPresenter* p = presenter();
    return p != nullptr ? p->Confirm(text) : 0;
}

void THeadlessQZMaster::FYI(const BString& text)
{
    if (TQZMasterPresenter* p = presenter())
        p->FYI(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void THeadlessQZMaster::ErrorDlg(const BString& text)
{
    if (TQZMasterPresenter* p = presenter())
        p->ErrorDlg(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace Tr
