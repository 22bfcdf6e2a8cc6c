#pragma once

// A headless master for the command-line and settings tests: fresh MIDI singletons over an
// in-process MIDI system, a temporary HOME (restored afterwards) with a bundle-like program
// folder in it, a recording message sink and a recording presenter.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/tqzmaster.h"
#include "foundation/containers/tstringlist.h"
#include "midi/system/midimacfactory.h"
#include "tests/support/tempfolder.h"
#include "tests/support/virtualportfixture.h"

namespace Tr {
namespace Test {

/** Records the texts the master shows, as "<importance> <text>". Only the calls of the thread
    that made it count: the log dispatcher's lines arrive whenever that thread runs. */
class RecordingSink : public TOnShowMessage {
public:
    virtual ~RecordingSink() = default;
    void OnShowMessage(const BString& text, TImportance importance) override
    {
        if (std::this_thread::get_id() != owner_)
            return;
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back(std::to_string(static_cast<int>(importance)) + " " + text.c_str());
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }

private:
    const std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

/** Records the master's boxes as "confirm <text>", "fyi <text>", "error <text>"; answers every
    question with `answer`. */
class RecordingPresenter : public TQZMasterPresenter {
public:
    virtual ~RecordingPresenter() = default;
    int Confirm(const BString& text) override
    {
        boxes.push_back(std::string("confirm ") + text.c_str());
        return answer;
    }
    void FYI(const BString& text) override { boxes.push_back(std::string("fyi ") + text.c_str()); }
    void ErrorDlg(const BString& text) override
    {
        boxes.push_back(std::string("error ") + text.c_str());
    }

    std::vector<std::string> boxes;
    int answer = 0;
};

/** The headless master with its option and file-name members readable. */
class OptionsMaster : public THeadlessQZMaster {
public:
    using THeadlessQZMaster::THeadlessQZMaster;

    std::string settingsFile() const { return FSettingsFilename.c_str(); }
    std::string altSettingsFile() const { return FAltSettingsFilename.c_str(); }
    std::string cmdProjectFile() const
    {
        return FCmdLineParams ? FCmdLineParams->ProjectFile.c_str() : "";
    }
    std::string cmdSettingsFile() const
    {
        return FCmdLineParams ? FCmdLineParams->SettingsFile.c_str() : "";
    }
    std::vector<std::string> args() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < FArgs.Count(); ++i)
            out.push_back(FArgs.GetString(i).c_str());
        return out;
    }
    void setState(THQZHLState state) { FState = state; }
};

inline TStringList toList(const std::vector<std::string>& args)
{
    TStringList list;
    for (const std::string& a : args)
        list.Add(BString(a.c_str()));
    return list;
}

inline std::vector<std::string> fromList(const TStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetString(i).c_str());
    return out;
}

class MasterOptionsTest : public VirtualPortTest {
protected:
    void SetUp() override
    {
        freshSingletons();
        home = std::make_unique<TestSupport::TempFolder>();
        const char* old = std::getenv("HOME");
        hadHome_ = old != nullptr;
        if (hadHome_)
            oldHome_ = old;
        ::setenv("HOME", home->path().c_str(), 1);
        ::mkdir(home->file("apps").c_str(), 0700);
        bundle = home->file("apps/XQV.1 Celvix.app");
        ::mkdir(bundle.c_str(), 0700);
    }

    void TearDown() override
    {
        closeAndDelete();
        VirtualPortTest::TearDown();
        if (hadHome_)
            ::setenv("HOME", oldHome_.c_str(), 1);
        else
            ::unsetenv("HOME");
        home.reset();
    }

    /** A new master (after the previous one and its singletons have gone) created with the
        program folder and the arguments; the sink is installed before anything is shown. */
    OptionsMaster& make(const std::vector<std::string>& args = {})
    {
        if (master) {
            closeAndDelete();
            VirtualPortTest::TearDown();
            freshSingletons();
        }
        sink.take();
        presenter.boxes.clear();
        master = std::make_unique<OptionsMaster>(&presenter);
        master->FOnShowMessage = &sink;
        TStringList list = toList(args);
        master->Create(BString(bundle.c_str()), list);
        return *master;
    }

    /** The program's virtual ports now in the MIDI system, counted by their sources. */
    int virtualPorts()
    {
        int n = 0;
        for (const std::string& name : sourceNames())
            n += name.rfind("From XQV.1 Celvix", 0) == 0 ? 1 : 0;
        return n;
    }

    /** As FreeQZMaster does it: closing ends the threads that call into the master before it
        is destroyed. */
    void closeAndDelete()
    {
        if (master)
            master->Close();
        master.reset();
    }

    /** The singletons the master's shutdown deleted may be made again, the system backend's
        factory among them. */
    void freshSingletons()
    {
        VirtualPortTest::SetUp();
        MidiMacFactory::ForgetDestructionForTesting();
        TQZMaster::ForgetFreedForTesting();
    }

    std::unique_ptr<TestSupport::TempFolder> home;
    std::string bundle;
    RecordingSink sink;
    RecordingPresenter presenter;
    std::unique_ptr<OptionsMaster> master;

private:
    bool hadHome_ = false;
    std::string oldHome_;
};

} // namespace Test
} // namespace Tr
