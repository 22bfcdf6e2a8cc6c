#pragma once

// A headless master for the command-line and settings tests: fresh MIDI singletons over an
// in-process MIDI system, a temporary HOME (restored afterwards) with a bundle-like program
// folder in it, a recording message sink and a recording presenter. The pieces it shares with
// the other master tests come from mastertestsupport.h.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/tqzmaster.h"
#include "foundation/containers/tstringlist.h"
#include "tests/app/mastertestsupport.h"
#include "tests/support/tempfolder.h"
#include "tests/support/virtualportfixture.h"

namespace Tr {
namespace Test {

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
        scopedHome_ = std::make_unique<AppTest::ScopedHome>(home->path());
        ::mkdir(home->file("apps").c_str(), 0700);
        bundle = home->file("apps/XQV.1 Celvix.app");
        ::mkdir(bundle.c_str(), 0700);
    }

    void TearDown() override
    {
        closeAndDelete();
        VirtualPortTest::TearDown();
        scopedHome_.reset();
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

    void closeAndDelete() { AppTest::closeAndDelete(master); }

    /** A new MIDI system, and the singletons the master's shutdown deleted may be made again. */
    void freshSingletons()
    {
        VirtualPortTest::SetUp();
        AppTest::forgetMasterSingletons();
    }

    std::unique_ptr<TestSupport::TempFolder> home;
    std::string bundle;
    /** Only the lines of the test's own thread: the log dispatcher's lines arrive whenever
        that thread runs. */
    AppTest::RecordingSink sink{true};
    /** Boxes as "confirm <text>", "fyi <text>", "error <text>"; every question answered no. */
    AppTest::ScriptedPresenter presenter{"confirm ", "fyi ", "error "};
    std::unique_ptr<OptionsMaster> master;

private:
    std::unique_ptr<AppTest::ScopedHome> scopedHome_;
};

} // namespace Test
} // namespace Tr
