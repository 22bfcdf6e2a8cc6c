// The master's command-line parse on any argument list: one argument per line of the input,
// "@F" standing for a file that exists. Nothing crashes; every argument is either carried out
// or reported once as "Unknown parameter: %s", in order, and never one that is an option
// (those are always taken, as options or as another option's value); the master stays in the
// state of a parsed command line.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tqzmaster.h"
#include "foundation/containers/tstringlist.h"
#include "foundation/system/autodelete.h"
#include "midi/midimanager.h"
#include "midi/system/midimacfactory.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmidirouter.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"
#include "platform/mainloop/mainloop.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "platform/midi/midiservices.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const std::thread::id mainThread = std::this_thread::get_id();

// Collects what the parse reports; the log dispatcher's lines (verbose and debug mode) come
// on its own thread and do not count.
class Sink : public Tr::TOnShowMessage {
public:
    virtual ~Sink() = default;
    void OnShowMessage(const Tr::BString& text, Tr::TImportance importance) override
    {
        if (std::this_thread::get_id() != mainThread)
            return;
        std::lock_guard<std::mutex> guard(mutex);
        lines.emplace_back(static_cast<int>(importance), text.c_str());
    }
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};

// The device panel's part of the parse: it takes its own switches.
class Panel : public Tr::QZMasterListener {
public:
    virtual ~Panel() = default;
    void QZMaster_parseCommandLineParams(Tr::TStringList& args) override
    {
        for (int i = 0; i < args.Count();) {
            const std::string a = args.GetString(i).c_str();
            if (a == "-dummy" || a == "/dummy" || a == "-debugjvq" || a == "/debugjvq" ||
                a == "-autoload" || a == "/autoload")
                args.Delete(i);
            else
                ++i;
        }
    }
};

class Presenter : public Tr::TQZMasterPresenter {
public:
    virtual ~Presenter() = default;
    int Confirm(const Tr::BString&) override { return 0; }
    void FYI(const Tr::BString&) override {}
    void ErrorDlg(const Tr::BString&) override {}
};

// Every option of the master and the panel, in both forms: never reported.
bool isKnownOption(const std::string& a)
{
    static const char* const names[] = {
        "silent", "nosilent", "verbose", "timedebug", "debug", "nodebug", "close", "settings",
        "project", "addproject", "midiin", "midiout", "zmidi", "zmidiAtLeast", "install",
        "autostart", "uninstall", "noautostart", "dummy", "debugjvq", "autoload"};
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/'))
        return false;
    for (const char* name : names)
        if (a.compare(1, std::string::npos, name) == 0)
            return true;
    return false;
}

struct World {
    std::string home;
    std::string file;
    std::unique_ptr<Tr::midisys::InProcessMidiServices> sim;
    std::unique_ptr<Tr::THeadlessQZMaster> master;
    Sink sink;
    Panel panel;
    Presenter presenter;

    void make()
    {
        sim = std::make_unique<Tr::midisys::InProcessMidiServices>();
        Tr::midisys::install(sim.get());
        Tr::TQZMaster::ForgetFreedForTesting();
        master = std::make_unique<Tr::THeadlessQZMaster>(&presenter);
        master->FOnShowMessage = &sink;
        Tr::TQZMaster::AddListener(&panel);
        master->Create(Tr::BString((home + "/XQV.1 Celvix.app").c_str()));
        master->ParseCommandlineArgs();
    }

    // Device entries are never removed, so port names pile up across inputs: start again
    // with fresh singletons now and then.
    void renew()
    {
        // Closed first, as the program frees its master: that ends the threads calling into it.
        master->Close();
        master.reset();
        Tr::ZorvanSystem::shutdown();
        Tr::MidiManager::ForgetDestructionForTesting();
        Tr::TMidiAliasManager::ForgetDestructionForTesting();
        Tr::TMidiRouter::ForgetDestructionForTesting();
        Tr::MidiMacFactory::ForgetDestructionForTesting();
        zmidilib::shutdownLibrary();
        Tr::ZMIDIFactory::ForgetDestructionForTesting();
        Tr::midisys::install(nullptr);
        sim.reset();
        Tr::MainLoop::pump();
        make();
    }
};

World& world()
{
    static World* w = [] {
        auto* made = new World;
        char folder[] = "/tmp/parsecommands-fuzz-XXXXXX";
        check(::mkdtemp(folder) != nullptr);
        made->home = folder;
        ::setenv("HOME", folder, 1);
        made->file = made->home + "/song.qrxp";
        std::FILE* f = std::fopen(made->file.c_str(), "w");
        check(f != nullptr);
        std::fclose(f);
        // The parse stays before the settings load, so nothing else is written there.
        std::atexit([] {
            World& w = world();
            ::unlink(w.file.c_str());
            ::rmdir(w.home.c_str());
        });
        made->make();
        return made;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();

    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i <= size && args.size() < 64; ++i) {
        if (i == size || data[i] == '\n' || data[i] == 0) {
            if (i < size || !current.empty())
                args.push_back(current == "@F" ? w.file : current);
            current.clear();
        } else if (current.size() < 64) {
            current += static_cast<char>(data[i]);
        }
    }

    Tr::TStringList list;
    for (const std::string& a : args)
        list.Add(Tr::BString(a.c_str()));
    {
        std::lock_guard<std::mutex> guard(w.sink.mutex);
        w.sink.lines.clear();
    }
    w.master->SetCommandlineArgs(list);
    w.master->ParseCommandlineArgs();
    Tr::MainLoop::pump();

    std::vector<std::string> reported;
    {
        std::lock_guard<std::mutex> guard(w.sink.mutex);
        static const std::string prefix = "Unknown parameter: ";
        for (const auto& line : w.sink.lines)
            if (line.first == Tr::imError && line.second.compare(0, prefix.size(), prefix) == 0)
                reported.push_back(line.second.substr(prefix.size()));
    }
    // Each report stands for its own argument, in the order given.
    size_t at = 0;
    for (const std::string& r : reported) {
        while (at < args.size() && args[at] != r)
            ++at;
        check(at < args.size());
        ++at;
        check(!isKnownOption(r));
    }
    check(w.master->GetState() == Tr::hlCommandLineParsed);
    // An empty list is not parsed at all.
    check(args.empty() || w.master->AreCommandLineParamsExecuted() == 1);

    Tr::MidiManager* midi = Tr::MidiManager::instance();
    if (midi->GetDevCount(0) + midi->GetDevCount(1) > 200)
        w.renew();
    return 0;
}
