#include "foundation/files/safefilewriter.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace Tr {
namespace {

using Names = std::vector<std::string>;
using TestSupport::TempFolder;

bool writeAll(const std::string& target, const std::string& text) {
    SafeFileWriter writer;
    return writer.open(BString(target.c_str())) &&
           writer.write(text.data(), static_cast<int>(text.size())) && writer.commit();
}

TEST(SafeFileWriter, ReplacesTheFileOnlyWhenCommitted) {
    TempFolder folder;
    folder.write("f", "old");
    {
        SafeFileWriter writer;
        ASSERT_TRUE(writer.open(BString(folder.file("f").c_str())));
        EXPECT_TRUE(writer.write(BString("new")));
        EXPECT_EQ(folder.readFile("f"), "old");
        EXPECT_EQ(folder.names().size(), 2u);  // the file and its hidden companion
    }
    EXPECT_EQ(folder.readFile("f"), "old");
    EXPECT_EQ(folder.names(), Names{"f"});

    SafeFileWriter writer;
    EXPECT_FALSE(writer.write("x", 1));
    EXPECT_FALSE(writer.commit());
    ASSERT_TRUE(writer.open(BString(folder.file("f").c_str())));
    EXPECT_FALSE(writer.write("x", -1));
    EXPECT_TRUE(writer.write(nullptr, 0));
    EXPECT_TRUE(writer.write(BString("new")));
    EXPECT_TRUE(writer.commit());
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(folder.readFile("f"), "new");
    EXPECT_EQ(folder.names(), Names{"f"});
}

TEST(SafeFileWriter, KeepsPermissionsAndSymbolicLinks) {
    TempFolder folder;
    folder.write("real.ini", "old");
    ::chmod(folder.file("real.ini").c_str(), 0640);
    ASSERT_EQ(::symlink("real.ini", folder.file("link.ini").c_str()), 0);

    ASSERT_TRUE(writeAll(folder.file("link.ini"), "through the link"));
    struct stat st {};
    ASSERT_EQ(::lstat(folder.file("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(folder.readFile("real.ini"), "through the link");
    ASSERT_EQ(::stat(folder.file("real.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.names(), (Names{"link.ini", "real.ini"}));

    // Larger than the writer's buffer, so that it is written in several pieces.
    const std::string big(200000, 'b');
    ASSERT_TRUE(writeAll(folder.file("big"), big));
    EXPECT_EQ(folder.readFile("big"), big);
}

TEST(SafeFileWriter, WritesTargetsWhoseNamesAreAsLongAsAFolderAllows) {
    TempFolder folder;
    const struct {
        std::string name;
        const char* why;
    } rows[] = {
        {std::string(NAME_MAX, 'n'), "the longest name"},
        {std::string(NAME_MAX - 4, 'm') + ".ini", "a long name with an extension"},
        {[] {
             std::string name;
             for (int i = 0; i < 79; ++i)
                 name += "\xE6\x97\xA5";  // 79 three-byte characters
             return name + ".ini";
         }(),
         "a long name in UTF-8"},
    };
    for (const auto& row : rows) {
        folder.write(row.name, "old");
        EXPECT_TRUE(writeAll(folder.file(row.name), "new")) << row.why;
        EXPECT_EQ(folder.readFile(row.name), "new") << row.why;
        EXPECT_EQ(folder.names(), Names{row.name}) << row.why;
        ::unlink(folder.file(row.name).c_str());
    }
}

struct ReadOnlyCase {
    std::string folder;
    std::string target;
};

// Without write permission for the file itself (but with it for its folder), the file
// must stay as it is. Root may write any file, so a root child first becomes "nobody".
int writeReadOnlyFile(void* context) {
    const ReadOnlyCase& c = *static_cast<const ReadOnlyCase*>(context);
    if (::chmod(c.folder.c_str(), 0777) != 0 || ::chmod(c.target.c_str(), 0444) != 0)
        return 2;
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 3;
    return writeAll(c.target, "replaced") ? 1 : 0;
}

TEST(SafeFileWriter, LeavesAFileThatMayNotBeWritten) {
    TempFolder folder;
    folder.write("locked.ini", "the user's work");
    ReadOnlyCase c{folder.path(), folder.file("locked.ini")};
    EXPECT_EQ(TestSupport::runInChild(writeReadOnlyFile, &c), 0);
    EXPECT_EQ(folder.readFile("locked.ini"), "the user's work");
    EXPECT_EQ(folder.names(), Names{"locked.ini"});
}

// A temporary name of the target's naming, as a writer with that pid, counter and time makes
// it (the base cut short where the whole would pass NAME_MAX).
std::string temporaryName(const std::string& base, const std::string& suffix) {
    const std::size_t room = NAME_MAX - 1 - suffix.size();
    return "." + (base.size() > room ? base.substr(0, room) : base) + suffix;
}

TEST(SafeFileWriter, RemovesOnlyUnheldTemporaryFilesOfTheSameTarget) {
    const std::string longBase(NAME_MAX, 'n');
    const struct {
        std::string target;
        std::string other;  // a file beside it, unheld
        bool removed;
    } rows[] = {
        {"f.ini", ".f.ini.4242-7-1700000000.tmp", true},
        {"f.ini", ".f.ini.1-0-0.tmp", true},
        {longBase, temporaryName(longBase, ".4242-7-1700000000.tmp"), true},
        {"f.ini", ".g.ini.4242-7-1700000000.tmp", false},  // another target's
        {"f.ini", ".f.ini.4242-7-1700000000.tmp.tmp", false},
        {"f.ini", ".f.ini.4242-7.tmp", false},
        {"f.ini", ".f.ini.x-7-1700000000.tmp", false},
        {"f.ini", ".f.ini.-7-1700000000.tmp", false},
        {"f.ini", ".f.4242-7-1700000000.tmp", false},  // a shorter base, not cut short
        {"f.ini", "f.ini.4242-7-1700000000.tmp", false},  // not hidden
        {"f.ini", ".f.ini.tmp", false},
        {"f", ".ff.4242-7-1700000000.tmp", false},
        {"f.ini", "f.ini.bak", false},
    };
    for (const auto& row : rows) {
        TempFolder folder;
        folder.write(row.target, "old");
        folder.write(row.other, "left behind");
        EXPECT_TRUE(writeAll(folder.file(row.target), "new")) << row.other;
        EXPECT_EQ(folder.readFile(row.target), "new") << row.other;
        const Names expected = row.removed ? Names{row.target} : [&] {
            Names both{row.target, row.other};
            std::sort(both.begin(), both.end());
            return both;
        }();
        EXPECT_EQ(folder.names(), expected) << row.other;
    }

    // A folder, a link and a file held by a lock are no leftovers, whatever their names.
    TempFolder folder;
    folder.write("f", "old");
    const std::string asFolder = temporaryName("f", ".1-1-1.tmp");
    const std::string asLink = temporaryName("f", ".2-2-2.tmp");
    const std::string held = temporaryName("f", ".3-3-3.tmp");
    ASSERT_EQ(::mkdir(folder.file(asFolder).c_str(), 0700), 0);
    ASSERT_EQ(::symlink("f", folder.file(asLink).c_str()), 0);
    folder.write(held, "a writer's");
    const int fd = ::open(folder.file(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(writeAll(folder.file("f"), "new"));
    Names expected{"f", asFolder, asLink, held};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.names(), expected);
    ::close(fd);
    ::rmdir(folder.file(asFolder).c_str());
}

// A child that saves the target and stops partway, either waiting to be killed or stopped by a
// file-size limit; the parent then saves the same target.
struct KilledSave {
    const char* how;
    bool fileSizeLimit;
};

void saveUntilStopped(const std::string& target, bool fileSizeLimit, int readyFd) {
    if (fileSizeLimit) {
        // The system stops a process that writes past its limit (no core file).
        const rlimit noCore{0, 0};
        const rlimit limit{100000, 100000};
        ::signal(SIGXFSZ, SIG_DFL);
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    SafeFileWriter writer;
    if (!writer.open(BString(target.c_str())))
        ::_exit(2);
    const std::string part(150000, 'p');  // more than the writer buffers
    writer.write(part.data(), static_cast<int>(part.size()));
    writer.write(part.data(), static_cast<int>(part.size()));
    const char ready = 'r';
    if (::write(readyFd, &ready, 1) != 1)
        ::_exit(3);
    for (;;)
        ::pause();
}

TEST(SafeFileWriter, TheNextSaveRemovesWhatAKilledSaveLeftBehind) {
    const KilledSave rows[] = {{"killed", false}, {"past a file-size limit", true}};
    for (const KilledSave& row : rows) {
        TempFolder folder;
        folder.write("f.ini", "old");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0) << row.how;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0) << row.how;
        if (child == 0) {
            ::close(ready[0]);
            saveUntilStopped(folder.file("f.ini"), row.fileSizeLimit, ready[1]);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool wrote = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (wrote)
            ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child) << row.how;
        ASSERT_TRUE(WIFSIGNALED(status)) << row.how;
        EXPECT_EQ(WTERMSIG(status), row.fileSizeLimit ? SIGXFSZ : SIGKILL) << row.how;
        EXPECT_EQ(folder.readFile("f.ini"), "old") << row.how;
        ASSERT_EQ(folder.names().size(), 2u) << row.how << ": the temporary file is left";

        ASSERT_TRUE(writeAll(folder.file("f.ini"), "new")) << row.how;
        EXPECT_EQ(folder.readFile("f.ini"), "new") << row.how;
        EXPECT_EQ(folder.names(), Names{"f.ini"}) << row.how;
    }
}

TEST(SafeFileWriter, ASaveLeavesTheTemporaryFileOfAWriterStillAtWork) {
    // In another process: it writes, waits while the parent saves, then finishes its own save.
    TempFolder folder;
    folder.write("f.ini", "old");
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        SafeFileWriter writer;
        const std::string text(100000, 'c');
        if (!writer.open(BString(folder.file("f.ini").c_str())) ||
            !writer.write(text.data(), static_cast<int>(text.size())))
            ::_exit(2);
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
            ::_exit(3);
        ::_exit(writer.commit() ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_TRUE(writeAll(folder.file("f.ini"), "parent"));
    EXPECT_EQ(folder.readFile("f.ini"), "parent");
    EXPECT_EQ(folder.names().size(), 2u) << "the child's temporary file is gone";
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's commit failed";
    EXPECT_EQ(folder.readFile("f.ini"), std::string(100000, 'c'));
    EXPECT_EQ(folder.names(), Names{"f.ini"});
    ::close(ready[0]);
    ::close(go[1]);

    // In this process: a second writer of the same target, open meanwhile.
    SafeFileWriter first;
    ASSERT_TRUE(first.open(BString(folder.file("f.ini").c_str())));
    ASSERT_TRUE(first.write(BString("first")));
    EXPECT_TRUE(writeAll(folder.file("f.ini"), "second"));
    EXPECT_EQ(folder.names().size(), 2u);
    EXPECT_TRUE(first.commit());
    EXPECT_EQ(folder.readFile("f.ini"), "first");
    EXPECT_EQ(folder.names(), Names{"f.ini"});
}

}  // namespace
}  // namespace Tr
