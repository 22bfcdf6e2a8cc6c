// The master's message road: the sink, the error callback, the logger while debug or verbose
// mode is on, calls from many threads at once, and the message texts.

#include "app/tqzmaster.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/exception.h"
#include "model/errormessage.h"
#include "model/tglobaltranslateparams.h"
#include "model/relaxedint.h"
#include "runtime/tlogger.h"
#include "runtime/ttransengine.h"
#include "tests/app/mastertestsupport.h"

namespace Tr {
namespace {

using AppTest::eventually;
using AppTest::MasterTest;
using AppTest::TestMaster;
using Messages = std::vector<std::string>;

TEST(MasterTexts, AreTheEnglishTextsWithoutATranslation)
{
    const struct {
        const BString& (*text)();
        const char* expected;
    } rows[] = {
        {SFUnknownParameter, "Unknown parameter: %s"},
        {SFReqFilename, "Parameter %s requires a filename argument."},
        {SFReqMidiDev, "Parameter %s requires a MIDI device argument."},
        {SFReqNumber, "Parameter %s requires a number argument."},
        {SFNumberOfPortsNotSupported, "Requested number of virtual MIDI ports %d out of range."},
        {SFFErrorLoadingSettings, "Loading settings from '%s': %s"},
        {SFFErrorLoadingProject, "Loading project from '%s': %s"},
        {StrSilentMode, "Silent mode"},
        {StrVerboseMode, "Verbose mode"},
        {StrDebugMode, "Debug mode"},
        {StrNoDebugMode, "No Debug mode"},
        {StrWillCloseImmediate, "will close immediately"},
        {StrIgnoringInstallParam, "Ignoring /install parameter"},
        {StrInstallingAutostart, "Installing autostart"},
        {SFSettingsLoadedSuccess, "Settings loaded successfully from %s."},
        {SFSettingsLoadedError, "Error loading settings from file: %s."},
        {SFSettingsSavedSuccess, "Settings saved successfully to %s."},
        {SFSettingsSavedError, "Error saving settings to file: %s."},
        {SLoadedProject, "Loaded Project file."},
        {SFProjectFileDoesNotExist, "ERROR: Project file does not exist: \n%s"},
        {SProjectDocs,
         "The project has associated documentation in %s format.\nDo you want to open it now?"},
        {SProjectWebsite, "The project has an associated web page.\nDo you want to see it now?"},
    };
    EXPECT_EQ(std::size(rows), 22u);
    for (const auto& row : rows)
        EXPECT_STREQ(row.text().c_str(), row.expected) << row.expected;
}

class MessagesTest : public MasterTest {
protected:
    TestMaster& created()
    {
        TestMaster& m = makeMaster();
        m.Create(BString(program.c_str()));
        return m;
    }
};

TEST_F(MessagesTest, TextsReachTheSinkWithTheirImportance)
{
    TestMaster& m = created();
    m.ShowMessage(BString("plain"), imVerbose);
    m.LogMessageCallback(BString("a log line"));
    ErrorMessage(BString("queue full"));  // through the process-wide handler
    m.OnErrorMessage(&m, emCorruptData, BString("bad preset"));
    Exception e("broken");
    m.HandleException(e);
    const Messages expected = {"1 plain", "0 a log line", "2 ERROR:\nqueue full",
                               "2 ERROR:\nbad preset", "2 broken"};
    EXPECT_EQ(sink.messages(), expected);

    // Without a sink the texts reach nobody.
    m.FOnShowMessage = nullptr;
    m.ShowMessage(BString("lost"), imError);
    EXPECT_EQ(sink.messages().size(), expected.size());
}

TEST_F(MessagesTest, TheLoggerRunsWhileDebugOrVerboseModeIsOn)
{
    TestMaster& m = created();
    TGlobalTranslateParams* params = m.FEngine->GetGlobalTransParams();
    const int rules = params->logRules;
    EXPECT_EQ(m.logger(), nullptr);

    m.setModes(1, 0);
    ASSERT_NE(m.logger(), nullptr);
    EXPECT_EQ(params->logListener, m.logger());
    EXPECT_EQ(params->logGeneral, 1);
    EXPECT_EQ(params->logIn, 1);
    EXPECT_EQ(params->logOut, 1);
    EXPECT_EQ(params->logRules, rules);
    EXPECT_TRUE(m.logger()->isStarted());
    params->Log(BString("engine says hello"));
    EXPECT_TRUE(eventually([&] { return sink.contains("0 engine says hello"); }));
    EXPECT_TRUE(sink.contains("0 Logger started."));

    // Verbose on and debug off: still connected.
    m.setModes(0, 1);
    EXPECT_EQ(params->logListener, m.logger());
    EXPECT_TRUE(m.logger()->isStarted());

    // Both off: disconnected, the logger kept, the switches left on.
    TLogger* logger = m.logger();
    m.setModes(0, 0);
    EXPECT_EQ(params->logListener, nullptr);
    EXPECT_EQ(m.logger(), logger);
    EXPECT_FALSE(logger->isStarted());
    EXPECT_EQ(params->logGeneral, 1);

    // On again: the same logger, a new dispatcher.
    m.setModes(1, 1);
    EXPECT_EQ(m.logger(), logger);
    EXPECT_TRUE(logger->isStarted());

    // Closing ends the logger's thread with the engine; without an engine nothing happens.
    m.Close();
    EXPECT_FALSE(logger->isStarted());
    m.setModes(1, 0);
    EXPECT_FALSE(logger->isStarted());
}

TEST_F(MessagesTest, EightThreadsReportAtOnce)
{
    TestMaster& m = created();
    m.setModes(0, 1);
    TGlobalTranslateParams* params = m.FEngine->GetGlobalTransParams();
    constexpr int kThreads = 8;
    constexpr int kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&m, params, t] {
            const std::string id = std::to_string(t);
            for (int i = 0; i < kEach; ++i) {
                m.ShowMessage(BString(("show " + id).c_str()), imError);
                m.OnErrorMessage(nullptr, emGeneral, BString(("error " + id).c_str()));
                ErrorMessage(BString(("global " + id).c_str()));
                params->Log(BString(("log " + id).c_str()));
            }
        });
    for (std::thread& t : threads)
        t.join();

    const auto count = [&](const std::string& text) {
        const Messages all = sink.messages();
        return static_cast<int>(std::count(all.begin(), all.end(), text));
    };
    ASSERT_TRUE(eventually([&] {
        for (int t = 0; t < kThreads; ++t)
            if (count("0 log " + std::to_string(t)) < kEach)
                return false;
        return true;
    }));
    for (int t = 0; t < kThreads; ++t) {
        const std::string id = std::to_string(t);
        EXPECT_EQ(count("2 show " + id), kEach) << id;
        EXPECT_EQ(count("2 ERROR:\nerror " + id), kEach) << id;
        EXPECT_EQ(count("2 ERROR:\nglobal " + id), kEach) << id;
        EXPECT_EQ(count("0 log " + id), kEach) << id;
    }
}

} // namespace
} // namespace Tr
