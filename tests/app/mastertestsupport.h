#pragma once

// What the master's tests share: a master whose boxes go to a scripted presenter and whose
// lifecycle steps are recorded, a recording listener and message sink, and a fixture with
// fresh singletons over an in-process MIDI system and a temporary home folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/tqzmaster.h"
#include "foundation/containers/tstringlist.h"
#include "midi/midimanager.h"
#include "midi/system/midimacfactory.h"
#include "midi/tmidialias.h"
#include "midi/tmidialiaslist.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "tests/support/midisingletons.h"
#include "tests/support/tempfolder.h"

namespace Tr {
namespace AppTest {

/** Scoped: sets HOME to the folder and puts back what it was (or unsets it) at the end. */
class ScopedHome {
public:
    explicit ScopedHome(const std::string& folder)
    {
        const char* home = std::getenv("HOME");
        hadHome_ = home != nullptr;
        oldHome_ = home != nullptr ? home : "";
        ::setenv("HOME", folder.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (hadHome_)
            ::setenv("HOME", oldHome_.c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    bool hadHome_ = false;
    std::string oldHome_;
};

/** Answers Confirm from a script (an empty script answers no) and records every box as its
    kind's prefix and the text; the tests compare these texts, so each fixture keeps its own
    prefixes ("Confirm: ", "FYI: ", "Error: " unless told). */
class ScriptedPresenter : public TQZMasterPresenter {
public:
    ScriptedPresenter() = default;
    ScriptedPresenter(std::string confirm, std::string fyi, std::string error)
        : confirm_(std::move(confirm)), fyi_(std::move(fyi)), error_(std::move(error))
    {
    }
    virtual ~ScriptedPresenter() = default;
    int Confirm(const BString& text) override
    {
        boxes.push_back(confirm_ + text.c_str());
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void FYI(const BString& text) override { boxes.push_back(fyi_ + text.c_str()); }
    void ErrorDlg(const BString& text) override { boxes.push_back(error_ + text.c_str()); }

    std::deque<int> answers;
    std::vector<std::string> boxes;

private:
    std::string confirm_ = "Confirm: ";
    std::string fyi_ = "FYI: ";
    std::string error_ = "Error: ";
};

/** Records the texts as "<importance> <text>"; any thread, or with ownerThreadOnly only the
    calls of the thread that made it (the log dispatcher's lines arrive whenever that thread
    runs, which a test that compares every line cannot foresee). */
class RecordingSink : public TOnShowMessage {
public:
    explicit RecordingSink(bool ownerThreadOnly = false) : ownerThreadOnly_(ownerThreadOnly) {}
    virtual ~RecordingSink() = default;
    void OnShowMessage(const BString& text, TImportance importance) override
    {
        if (ownerThreadOnly_ && std::this_thread::get_id() != owner_)
            return;
        std::lock_guard<std::mutex> guard(lock_);
        messages_.push_back(std::to_string(static_cast<int>(importance)) + " " + text.c_str());
    }
    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_;
    }
    /** The texts so far, which are then forgotten. */
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        out.swap(messages_);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        messages_.clear();
    }
    bool contains(const std::string& message)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::string& m : messages_)
            if (m == message)
                return true;
        return false;
    }

private:
    const bool ownerThreadOnly_;
    const std::thread::id owner_ = std::this_thread::get_id();
    std::mutex lock_;
    std::vector<std::string> messages_;
};

/** What a master's shutdown deleted beyond the MIDI core singletons (the port and system
    factories, the system's shared client) may be made again. */
inline void forgetMasterMidiSingletons()
{
    ZMIDIFactory::ForgetDestructionForTesting();
    MidiMacFactory::ForgetDestructionForTesting();
    ForgetGlobalMidiClientForTesting();
}

/** The same, and a freed master may be made again. */
inline void forgetMasterSingletons()
{
    forgetMasterMidiSingletons();
    TQZMaster::ForgetFreedForTesting();
}

/** As FreeQZMaster does it: closing ends the threads that call into the master before it is
    destroyed. */
template <typename Master>
void closeAndDelete(std::unique_ptr<Master>& master)
{
    if (master)
        master->Close();
    master.reset();
}

/** Records the notifications as texts ("projectLoading /x.qrxp"); registered while it lives.
    A hook may look at the master while a notification runs. */
class RecordingListener : public QZMasterListener {
public:
    RecordingListener() { TQZMaster::AddListener(this); }
    virtual ~RecordingListener() { TQZMaster::RemoveListener(this); }

    void QZMaster_init() override { note("init"); }
    void QZMaster_parseCommandLineParams(TStringList& args) override { note("parse"); }
    void QZMaster_loadSettings(TIniFile&) override { note("loadSettings"); }
    void QZMaster_settingsLoaded() override { note("settingsLoaded"); }
    void QZMaster_starting() override { note("starting"); }
    void QZMaster_started() override { note("started"); }
    void QZMaster_projectLoading(const BString& f) override { note("projectLoading " + s(f)); }
    void QZMaster_projectLoaded(const BString& f) override { note("projectLoaded " + s(f)); }
    void QZMaster_projectStarted(const BString& f) override { note("projectStarted " + s(f)); }
    void QZMaster_projectClosed() override { note("projectClosed"); }
    void QZMaster_showUndetectedMidiAliases(TMidiAliasList* aliases) override
    {
        std::string names;
        for (int i = 0; i < aliases->count; ++i)
            names += " " + s(aliases->GetAlias(i)->name);
        note("undetected" + names);
    }
    void QZMaster_saveSettings(TIniFile&) override { note("saveSettings"); }
    void QZMaster_settingsSaved() override { note("settingsSaved"); }
    void QZMaster_closing() override { note("closing"); }
    void QZMaster_closed() override { note("closed"); }

    std::vector<std::string> events;
    std::function<void(const std::string&)> hook;

private:
    static std::string s(const BString& text) { return text.c_str(); }
    void note(const std::string& event)
    {
        events.push_back(event);
        if (hook)
            hook(event);
    }
};

/** The headless master with its protected parts open to the tests and its lifecycle steps
    recorded with the state they started in ("Init@1"). */
class TestMaster : public THeadlessQZMaster {
public:
    explicit TestMaster(TQZMasterPresenter* presenter) : THeadlessQZMaster(presenter) {}

    void Create() override
    {
        steps.push_back("Create@" + std::to_string(FState));
        THeadlessQZMaster::Create();
    }
    using THeadlessQZMaster::Create;
    int Init() override
    {
        steps.push_back("Init@" + std::to_string(FState));
        return THeadlessQZMaster::Init();
    }
    void Start(int resumeMidi) override
    {
        steps.push_back("Start@" + std::to_string(FState));
        THeadlessQZMaster::Start(resumeMidi);
    }
    using THeadlessQZMaster::Start;
    int LoadSettings() override
    {
        steps.push_back("LoadSettings@" + std::to_string(FState));
        return THeadlessQZMaster::LoadSettings();
    }
    int SaveSettings() override
    {
        steps.push_back("SaveSettings@" + std::to_string(FState));
        return THeadlessQZMaster::SaveSettings();
    }

    void setModes(int debug, int verbose)
    {
        FDebug = debug;
        FVerbose = verbose;
        CheckLogger();
    }
    TLogger* logger() const { return FLogger.get(); }
    TCommandLineParams* params() const { return FCmdLineParams.get(); }
    void setConfirmProjectDocs(int on) { FConfirmProjectDocs = on; }
    const TMidiAliasList& staticAliases() const { return FStaticAliases; }
    BString settingsFilename() const { return FSettingsFilename; }

    std::vector<std::string> steps;
};

/** Whether the condition held within ms milliseconds (asked again after each short pause). */
inline bool eventually(const std::function<bool()>& condition, int ms = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/** Fresh singletons, an in-process MIDI system and HOME in a temporary folder; the program
    file is "<temp>/XQV.1 Celvix.app". The test makes its master with makeMaster; tear-down
    deletes it (when the test did not) before the singletons and the MIDI system go. */
class MasterTest : public Test::MidiSingletonsTest {
protected:
    using Sim = midisys::InProcessMidiServices;

    void SetUp() override
    {
        resetSingletons();
        home_ = std::make_unique<ScopedHome>(temp.path());
        midisys::install(&sim);
        program = temp.file("XQV.1 Celvix.app");
    }

    void TearDown() override
    {
        closeAndDelete();
        resetSingletons();
        zmidilib::shutdownLibrary();
        midisys::uninstall(&sim);
        ForgetGlobalMidiClientForTesting();
        home_.reset();
    }

    static void resetSingletons()
    {
        reset();
        forgetMasterSingletons();
    }

    /** What the last master's shutdown deleted may be made again; a freed master stays freed. */
    static void forgetMidiSingletons()
    {
        reset();
        forgetMasterMidiSingletons();
    }

    /** A new master with the presenter and the sink installed; one made before is deleted
        first, with fresh singletons for the new one. */
    TestMaster& makeMaster()
    {
        if (master) {
            closeAndDelete();
            resetSingletons();
        }
        master.reset(new TestMaster(&presenter));
        master->FOnShowMessage = &sink;
        return *master;
    }

    void closeAndDelete() { AppTest::closeAndDelete(master); }

    /** A device of the simulated computer with one source and/or one destination of its name. */
    Sim::AddedDevice plug(const std::string& name, bool source, bool destination)
    {
        Sim::DeviceSpec spec;
        spec.name = name;
        Sim::EntitySpec entity;
        entity.name = name;
        if (source)
            entity.sources.push_back({name});
        if (destination)
            entity.destinations.push_back({name});
        spec.entities.push_back(entity);
        return sim.addDevice(spec);
    }

    TestSupport::TempFolder temp;
    Sim sim;
    ScriptedPresenter presenter;
    RecordingSink sink;
    std::string program;
    std::unique_ptr<TestMaster> master;

private:
    std::unique_ptr<ScopedHome> home_;
};

} // namespace AppTest
} // namespace Tr
