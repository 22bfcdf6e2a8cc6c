#include "foundation/system/osutils.h"

#include "platform/system/osversion.h"
#include "tests/support/recordingopener.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <string>

namespace Tr {
namespace {

struct NumberRow {
    const char* text;
    int pos;
    int used;   // expected result
    int value;  // expected value; kUnchanged when the value must stay as it was
};
constexpr int kUnchanged = 777;

TEST(ParseNumber, ReadsSignsPrefixesAndDigitsAsTheRulesGive) {
    const NumberRow rows[] = {
        {"-12", 1, 3, -12},
        {"+5", 1, 2, 5},
        {"$1F", 1, 3, 31},
        {"0x1f", 1, 4, 31},
        {"-0x10", 1, 5, -16},
        {"0x-10", 1, 5, -16},
        {"$-1", 1, 3, -1},
        {"-$-1", 1, 0, kUnchanged},
        {"0X1F", 1, 1, 0},
        {"0x", 1, 1, 0},
        {"0xg", 1, 1, 0},
        {"-0x", 1, 0, kUnchanged},
        {"0x-", 1, 0, kUnchanged},
        {"12ab", 1, 2, 12},
        {"-", 1, 0, kUnchanged},
        {"$", 1, 0, kUnchanged},
        {"", 1, 0, kUnchanged},
        {"x", 1, 0, kUnchanged},
        {"-12", 0, 3, -12},
        {"-12", -5, 3, -12},
        {"-12", 4, 0, kUnchanged},
        {"-12", 99, 0, kUnchanged},
        {"v=-7;", 3, 2, -7},
        {"v=$ff", 3, 3, 255},
        // 32-bit wrapping, the last eight hexadecimal digits, and no negation of a
        // number that converted to a negative value.
        {"2147483648", 1, 10, INT_MIN},
        {"4294967297", 1, 10, 1},
        {"-2147483648", 1, 11, INT_MIN},
        {"$123456789", 1, 10, 0x23456789},
        {"0xFFFFFFFF", 1, 10, -1},
        {"-0xFFFFFFFF", 1, 11, -1},
    };
    for (const NumberRow& row : rows) {
        int value = kUnchanged;
        EXPECT_EQ(parseNumber(BString(row.text), row.pos, value), row.used)
            << row.text << " at " << row.pos;
        EXPECT_EQ(value, row.value) << row.text << " at " << row.pos;
    }
}

TEST(ParseNumber, WholeTextFormTellsWhetherTheNumberUsedEverything) {
    const struct {
        const char* text;
        int result;
    } rows[] = {{"12", 1}, {"12x", 0}, {"-0x1F", 1}, {"0x", 0}, {"", 0}, {"-", 0}, {" 1", 0}};
    for (const auto& row : rows) {
        int value = 0;
        EXPECT_EQ(parseNumber(BString(row.text), value), row.result) << row.text;
    }
}

TEST(ParseIntAndHex, ReadDigitsFromAZeroBasedStart) {
    const struct {
        const char* text;
        int start;
        bool hex;
        int value;
        int count;
    } rows[] = {
        {"ab123cd", 2, false, 123, 3},
        {"ab123cd", 0, false, 0, 0},
        {"-5", 0, false, 0, 0},
        {"12", 2, false, 0, 0},
        {"12", -1, false, 0, 0},
        {"4294967299", 0, false, 3, 10},
        {"zzFf1g", 2, true, 0xFF1, 3},
        {"zzFf1g", 0, true, 0, 0},
        {"123456789", 0, true, 0x23456789, 9},
        {"", 0, true, 0, 0},
    };
    for (const auto& row : rows) {
        int count = 99;
        const BString text(row.text);
        const int value =
            row.hex ? parseHex(text, row.start, count) : parseInt(text, row.start, count);
        EXPECT_EQ(value, row.value) << row.text << " from " << row.start;
        EXPECT_EQ(count, row.count) << row.text << " from " << row.start;
    }
}

TEST(ParseDouble, ReadsTheLeadingNumber) {
    const struct {
        const char* text;
        double value;
    } rows[] = {{"1.5", 1.5}, {"  -2.25e1x", -22.5}, {"3", 3.0}, {"abc", 0.0}, {"", 0.0},
                {",5", 0.0}};
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(parseDouble(BString(row.text)), row.value) << row.text;
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

std::string passwordDatabaseHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "~";
}

TEST(HomeDirectory, ComesFromHomeElseFromThePasswordDatabase) {
    const struct {
        const char* home;  // null: unset
        std::string expected;
    } rows[] = {
        {"/home/somebody", "/home/somebody"},
        {nullptr, passwordDatabaseHome()},
        {"", passwordDatabaseHome()},
    };
    for (const auto& row : rows) {
        ScopedEnv env("HOME", row.home);
        const std::string label = row.home != nullptr ? row.home : "(unset)";
        EXPECT_STREQ(getHomeDirectory().c_str(), row.expected.c_str()) << label;
        EXPECT_STREQ(getZorvanSettingsBaseDir().c_str(), (row.expected + "/.Zorvan").c_str())
            << label;
        EXPECT_STREQ(getMyDocumentsDirectory().c_str(), (row.expected + "/Documents").c_str())
            << label;
    }
    EXPECT_TRUE(getEditionName().isEmpty());
}

// What the version functions answer, collected in a child process so that each case
// starts with an empty version cache.
struct VersionAnswers {
    int known, major, minor, patch, tiger, leopard, snow, lion;
    char text[32];
};

VersionAnswers askInChild(int packedVersion, bool failFirst) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        VersionAnswers a{};
        Platform::setSystemVersionForTest(packedVersion);
        if (failFirst) {
            // While the query fails nothing is cached; the first working query counts.
            Platform::setVersionQueryFailsForTest(true);
            if (needPlatform() != 0 || getOSVersionMajor() != 0 || isTiger() != 0 ||
                std::string(getOSVersionString().c_str()) != "(unknown OSX version)")
                ::_exit(3);
            Platform::setVersionQueryFailsForTest(false);
        }
        a.known = needPlatform();
        a.major = getOSVersionMajor();
        a.minor = getOSVersionMinor();
        a.patch = getOSVersionMinorMinor();
        a.tiger = isTiger();
        a.leopard = isLeopard();
        a.snow = isSnowleopard();
        a.lion = isLion();
        snprintf(a.text, sizeof a.text, "%s", getOSVersionString().c_str());
        const bool written = ::write(fds[1], &a, sizeof a) == static_cast<ssize_t>(sizeof a);
        ::_exit(written ? 0 : 4);
    }
    ::close(fds[1]);
    VersionAnswers a{};
    EXPECT_EQ(::read(fds[0], &a, sizeof a), static_cast<ssize_t>(sizeof a));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return a;
}

TEST(OSVersion, AnswersFromThePackedVersionCode) {
    const struct {
        int packed;
        bool failFirst;
        VersionAnswers expected;
    } rows[] = {
        {Platform::kDefaultSystemVersion, false, {1, 10, 6, 8, 1, 1, 1, 0, "10.6.8"}},
        {0x1058, false, {1, 10, 5, 8, 1, 1, 0, 0, "10.5.8"}},
        {0x1039, false, {1, 10, 3, 9, 0, 0, 0, 0, "10.3.9"}},
        {0x1070, true, {1, 10, 7, 0, 1, 1, 1, 1, "10.7.0"}},
        {0x0922, false, {1, 9, 2, 2, 0, 0, 0, 0, "9.2.2"}},
        {0x1100, false, {1, 11, 0, 0, 1, 1, 1, 1, "11.0.0"}},
    };
    for (const auto& row : rows) {
        const VersionAnswers a = askInChild(row.packed, row.failFirst);
        const VersionAnswers& e = row.expected;
        const auto label = std::to_string(row.packed);
        EXPECT_EQ(a.known, e.known) << label;
        EXPECT_EQ(a.major, e.major) << label;
        EXPECT_EQ(a.minor, e.minor) << label;
        EXPECT_EQ(a.patch, e.patch) << label;
        EXPECT_EQ(a.tiger, e.tiger) << label;
        EXPECT_EQ(a.leopard, e.leopard) << label;
        EXPECT_EQ(a.snow, e.snow) << label;
        EXPECT_EQ(a.lion, e.lion) << label;
        EXPECT_STREQ(a.text, e.text) << label;
    }
}

TEST(ExecuteFile, HandsTheOpenerOnePercentEncodedFileUrl) {
    TestSupport::RecordingOpener opener;
    const struct {
        const char* file;
        const char* url;
    } rows[] = {
        {"/a b/x'y.txt", "file:///a%20b/x%27y.txt"},
        {"/tmp/my \"doc\" 100% #1?.txt", "file:///tmp/my%20%22doc%22%20100%25%20%231%3F.txt"},
        {"/m\xC3\xBCsic/caf\xC3\xA9.mp3", "file:///m%C3%BCsic/caf%C3%A9.mp3"},
        {"/ok/A-z_0.9~", "file:///ok/A-z_0.9~"},
        {"/$(touch x);`id` & |\\", "file:///%24%28touch%20x%29%3B%60id%60%20%26%20%7C%5C"},
        {"-n", "file:///-n"},
    };
    int starts = 0;
    for (const auto& row : rows) {
        EXPECT_EQ(ExecuteFile(row.file, "ignored params", "/ignored/folder"), 1) << row.file;
        EXPECT_EQ(opener.starts(), ++starts) << row.file;
        EXPECT_EQ(opener.lastArguments(), std::vector<std::string>{row.url}) << row.file;
    }
}

TEST(ExecuteFile, ReportsTheOpenersFailure) {
    TestSupport::RecordingOpener opener;
    opener.setExitStatus(3);
    EXPECT_EQ(ExecuteFile("/a.txt", nullptr, nullptr), 0);
    EXPECT_EQ(opener.starts(), 1);
    opener.setExitStatus(0);
    EXPECT_EQ(ExecuteFile("/a.txt", nullptr, nullptr), 1);
    opener.removeFromPath();
    EXPECT_EQ(ExecuteFile("/a.txt", nullptr, nullptr), 0);
    EXPECT_EQ(opener.starts(), 2);
    EXPECT_EQ(ExecuteFile(nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace Tr
