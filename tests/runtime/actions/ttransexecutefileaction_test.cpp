// The execute-file action: its stored text and display, variables filled into the file name,
// a relative name taken from the project's folder, and the opener started through the
// recording opener first on PATH: one argument, no shell, no inherited descriptors, and a
// bounded wait for an opener that stays open.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/exception.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "model/variables.h"
#include "platform/system/documentopener.h"
#include "runtime/actions/ttransexecutefileaction.h"
#include "tests/runtime/actions/actiontestsupport.h"
#include "tests/support/recordingopener.h"

namespace Tr {
namespace {

using test::ActionBench;
using TestSupport::RecordingOpener;

// The URL the opener must see: every byte but A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string UrlOf(const std::string& path)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string url = "file:///";
    for (unsigned char c : path.substr(!path.empty() && path[0] == '/' ? 1 : 0)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += Hex[c >> 4];
            url += Hex[c & 15];
        }
    }
    return url;
}

std::string ErrorOf(const char* text)
{
    TTransExecuteFileAction action;
    try {
        action.importFromString(BString(text));
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

bool Exists(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

// Waits (generously) until the process is gone: neither running nor left as a zombie.
bool WaitGone(int pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(ExecuteFileText, ReadsWritesAndShowsTheStoredForm)
{
    struct Row {
        const char* stored;
        int used;
        const char* file;
        const char* params;
        const char* display;
    } rows[] = {
        {"ExF10009notes.txt0000", 21, "notes.txt", "", "notes.txt"},
        {"ExF100000000", 12, "", "", "[no file set]"},
        {"ExF10016/Applications/Calc.app0000", 34, "/Applications/Calc.app", "", "Calc.app"},
        {"ExF10016/Applications/Calc.app0002-x", 36, "/Applications/Calc.app", "-x",
         "Start/show Calc.app -x"},
        {"ExF10005/a b/0001ptail", 18, "/a b/", "p", "[no file set]"},
    };
    for (const Row& row : rows) {
        TTransExecuteFileAction action;
        EXPECT_EQ(action.importFromString(BString(row.stored)), row.used) << row.stored;
        EXPECT_STREQ(action.GetFilename().c_str(), row.file) << row.stored;
        EXPECT_STREQ(action.GetParams().c_str(), row.params) << row.stored;
        EXPECT_STREQ(action.getDisplayText().c_str(), row.display) << row.stored;
        std::unique_ptr<TTransAction> copy(action.clone());
        EXPECT_EQ(BString(row.stored).substr(0, row.used), copy->exportToString()) << row.stored;
    }

    struct Bad {
        const char* stored;
        const char* error;
    } bad[] = {
        {"ExF10009notes.txt", "Wrong string format"}, // the parameter part is missing
        {"ExF10009notes.txt00", "Wrong string format"},
        {"ExF1000Xnotes.txt0000", "Wrong string format"},
        {"exf10009notes.txt0000", "corrupt action"}, // the tag's case counts
        {"ExF10", "corrupt action"},
        {"KAM10009notes.txt0000", "corrupt action"},
    };
    for (const Bad& row : bad)
        EXPECT_EQ(ErrorOf(row.stored), row.error) << row.stored;

    TTransExecuteFileAction kept(BString("/keep"), BString("p"));
    EXPECT_THROW(kept.importFromString(BString("ExF10009notes.txt")), Exception);
    EXPECT_STREQ(kept.exportToString().c_str(), "ExF10005/keep0001p");
}

TEST(ExecuteFileText, IsAnOutgoingActionInEveryDirection)
{
    std::unique_ptr<TTransAction> action(CreateTransAction(BString("ExF1"), 1));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->isIncoming(), 0);
    EXPECT_EQ(action->getActionType(), ttExecute);
    EXPECT_EQ(action->getProperties(), 2);
    EXPECT_EQ(action->getOutgoingContext(), ecDispatcherOnly);
    EXPECT_STREQ(action->exportToString().c_str(), "ExF100000000");

    TTransExecuteFileAction from(BString("/x/y.txt"), BString("-q"));
    TTransExecuteFileAction to;
    to.assign(from);
    EXPECT_STREQ(to.exportToString().c_str(), "ExF10008/x/y.txt0002-q");
}

// An execute-file action in a project stored as /data/p.qrxp, with the recording opener.
struct OpenerBench : ActionBench {
    OpenerBench() : project(&params, nullptr)
    {
        project.SetFilename(BString("/data/p.qrxp"));
        params.SetProject(&project);
        // A busy machine may take long to run the stub; its exit status must still count.
        Platform::setDocumentOpenerWaitMs(60000);
    }
    ~OpenerBench() { Platform::setDocumentOpenerWaitMs(Platform::kDefaultOpenerWaitMs); }
    int run(const char* file, const char* parameters = "")
    {
        TTransExecuteFileAction action{BString(file), BString(parameters)};
        return action.execute(out);
    }
    RecordingOpener opener;
    TPresetHandler project;
};

TEST(ExecuteFileAction, OpensTheNameWithVariablesFilledInAndMadeAbsolute)
{
    OpenerBench b;
    b.params.globals[getVariableIndex(BString("gb")) - LocalVarCount] = 7;
    b.locals[0] = 3; // oo
    struct Row {
        const char* file;
        const char* params;
        const char* opened;
        const char* logged;
    } rows[] = {
        {"sub/a.txt", "", "/data/sub/a.txt", "OUT 10: Executed /data/sub/a.txt "},
        {"/files/take%gb%.wav", "-n %oo%", "/files/take7.wav", "OUT 10: Executed /files/take7.wav -n 3"},
        {"/a b/x'y.txt", "", "/a b/x'y.txt", "OUT 10: Executed /a b/x'y.txt "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(b.run(row.file, row.params), 1) << row.file;
        EXPECT_EQ(b.opener.lastArguments(), std::vector<std::string>{UrlOf(row.opened)}) << row.file;
        EXPECT_EQ(b.log.take(), std::vector<std::string>{row.logged}) << row.file;
    }
    EXPECT_EQ(UrlOf("/a b/x'y.txt"), "file:///a%20b/x%27y.txt");
}

TEST(ExecuteFileAction, ATranslatorsActionReadsItsFolderFromItsOwnProject)
{
    OpenerBench b;
    TPresetHandler other(&b.params, nullptr);
    other.SetFilename(BString("/music/sets/show.qrxp"));
    other.AddPreset(BString("P"));
    auto* translator = new TTransMsg();
    translator->CreateEmpty(BString("open"));
    translator->SetupFromExportedStrings(BString(), BString("ExF10009notes.txt0000"), nullptr);
    ASSERT_NE(translator->GetOutAction(), nullptr);
    other.GetPreset(0)->Add(translator);
    EXPECT_EQ(translator->GetOutAction()->execute(b.out), 1);
    EXPECT_EQ(b.opener.lastArguments(), std::vector<std::string>{"file:///music/sets/notes.txt"});
}

TEST(ExecuteFileAction, HandsOverAnyNameAsOneArgumentThatNoShellReads)
{
    OpenerBench b;
    char folder[] = "/tmp/tr-exec-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string canary = std::string(folder) + "/pwned";
    // "%%" is how a name writes a percent sign that is no variable.
    const std::string names[] = {
        std::string(folder) + "/two words \"quoted\" 'single'.txt",
        std::string(folder) + "/a;touch " + canary + ";b",
        std::string(folder) + "/$(touch " + canary + ")`touch " + canary + "`",
        std::string(folder) + "/50%%off #1?.txt",
        std::string(folder) + "/line\nbreak|pipe&amp<in>out",
        std::string(folder) + "/caf\xc3\xa9 \xff\x01.txt",
        std::string(folder) + "/-leading dash",
    };
    for (const std::string& name : names) {
        std::string path = name;
        const auto percent = path.find("%%");
        if (percent != std::string::npos)
            path.erase(percent, 1);
        EXPECT_EQ(b.run(name.c_str()), 1) << name;
        EXPECT_EQ(b.opener.lastArguments(), std::vector<std::string>{UrlOf(path)}) << name;
    }
    EXPECT_EQ(b.opener.starts(), static_cast<int>(std::size(names)));
    EXPECT_FALSE(Exists(canary));
    ::rmdir(folder);
}

TEST(ExecuteFileAction, TheOpenerInheritsNoDescriptorAboveStderr)
{
    OpenerBench b;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0); // no close-on-exec flag
    const int high = ::fcntl(pipeEnds[0], F_DUPFD, 200);
    ASSERT_GE(high, 200);
    EXPECT_EQ(b.run("/a.txt"), 1);
    const std::vector<int> fds = b.opener.lastOpenDescriptors();
    ASSERT_FALSE(fds.empty());
    EXPECT_EQ(std::count(fds.begin(), fds.end(), high), 0);
    for (int fd : fds)
        EXPECT_TRUE(fd <= 2 || fd >= 10) << fd; // nothing of ours between stderr and the script
    ::close(high);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // The opener ended and was reaped.
    EXPECT_TRUE(WaitGone(b.opener.lastPid()));
}

TEST(ExecuteFileAction, ReportsAnOpenerThatFailsOrIsMissing)
{
    OpenerBench b;
    b.opener.setExitStatus(3);
    EXPECT_EQ(b.run("/a.txt", "-p"), 0);
    EXPECT_EQ(b.log.take(), std::vector<std::string>{"OUT 10: Error: Cannot execute /a.txt -p"});
    b.opener.setExitStatus(0);
    b.opener.removeFromPath();
    EXPECT_EQ(b.run("/a.txt"), 0);
    EXPECT_EQ(b.log.take(), std::vector<std::string>{"OUT 10: Error: Cannot execute /a.txt "});
}

TEST(ExecuteFileAction, AnUnresolvedVariableOpensNothingAndListsTheProblems)
{
    OpenerBench b;
    EXPECT_EQ(b.run("/a/%ab%.txt", "-p"), 0);
    EXPECT_EQ(b.opener.starts(), 0);
    const std::vector<std::string> lines = b.log.take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "OUT 10: Error parsing filename '/a/%ab%.txt' and parameters '-p':");
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("LOG:  ", 0), 0u) << lines[i];

    EXPECT_EQ(b.run("/a/%ab%.txt"), 0);
    EXPECT_EQ(b.log.take().at(0), "OUT 10: Error parsing filename '/a/%ab%.txt':");
    // A problem in the parameters alone stops the opening too.
    EXPECT_EQ(b.run("/a.txt", "%ab%"), 0);
    EXPECT_EQ(b.opener.starts(), 0);
}

TEST(ExecuteFileAction, DoesNotStallBehindAnOpenerThatStaysOpen)
{
    OpenerBench b;
    Platform::setDocumentOpenerWaitMs(100);
    b.opener.setHang(true);
    EXPECT_EQ(b.run("/viewer.pdf"), 1); // counted as started
    // The stub may not have got as far as telling its id yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (b.opener.lastPid() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int pid = b.opener.lastPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0); // still running
    b.opener.release();
    EXPECT_TRUE(WaitGone(pid)); // reaped in the background, no zombie left
}

} // namespace
} // namespace Tr
