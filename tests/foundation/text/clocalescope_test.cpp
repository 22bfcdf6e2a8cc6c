#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/text/bstring.h"
#include "foundation/text/clocalescope.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"

extern char** environ;

using Tr::BString;

namespace {

std::string str(BString const& s) { return std::string(s.c_str()); }

std::string printed(locale_t loc, double v) {
    locale_t const old = uselocale(loc);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.1f", v);
    uselocale(old);
    return buf;
}

bool hasDecimalComma(char const* name) {
    locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) {
        return false;
    }
    bool const comma = printed(l, 1.5) == "1,5";
    freelocale(l);
    return comma;
}

// The name of a locale whose decimal point is a comma. Machines often have none installed,
// so one is compiled from a few lines with localedef into a folder of the test's own, which
// LOCPATH then points at.
std::string commaLocale(std::string& madeFolder) {
    for (char const* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (hasDecimalComma(name)) {
            return name;
        }
    }
    char folder[] = "/tmp/tr_locale_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return "";
    }
    std::string const source = std::string(folder) + "/comma.def";
    std::ofstream(source) << "LC_NUMERIC\n"
                             "decimal_point \"<U002C>\"\n"
                             "thousands_sep \"<U002E>\"\n"
                             "grouping 3\n"
                             "END LC_NUMERIC\n";
    std::string const target = std::string(folder) + "/xx_XX";
    char const* argv[] = {"localedef", "-c", "-i", source.c_str(), target.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int const rc = posix_spawnp(&pid, "localedef", &actions, nullptr,
                                const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return "";
    }
    int status = 0;
    waitpid(pid, &status, 0);  // localedef warns about the categories it was not given
    madeFolder = folder;
    setenv("LOCPATH", folder, 1);
    // Not tried with newlocale here: with LOCPATH set, glibc's newlocale leaks its copy of the
    // path. The test checks that the switch took effect.
    return WIFEXITED(status) ? "xx_XX" : "";
}

// Signals between the thread that switches the process locale and the one that formats.
struct Latch {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
    void open() {
        std::lock_guard<std::mutex> g(m);
        set = true;
        cv.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(60), [this] { return set; });
    }
};

}  // namespace

TEST(CLocaleScope, FormattingAndParsingIgnoreALocaleSwitchedOnAnotherThread) {
    std::string folder;
    std::string const name = commaLocale(folder);
    ASSERT_FALSE(name.empty()) << "no locale with a decimal comma could be found or made";

    Latch switched;
    Latch done;
    std::thread toolkit([&] {
        // What the GUI toolkit does around its key handling, on its own thread.
        setlocale(LC_ALL, name.c_str());
        switched.open();
        done.wait();
        setlocale(LC_ALL, "C");
    });
    ASSERT_TRUE(switched.wait());

    char plain[32];
    std::snprintf(plain, sizeof(plain), "%.1f", 1.5);
    EXPECT_STREQ(plain, "1,5") << "the switch reaches this thread";

    EXPECT_EQ(str(Tr::FtoStr(1.5, 3, 1)), "1.5");
    EXPECT_EQ(str(BString::fromDouble(2.25, 1, 2)), "2.25");
    EXPECT_EQ(str(BString::format("%.1f|%d", 1.5, 1000)), "1.5|1000");
    EXPECT_EQ(str(Tr::Format("%.3f", 0.125)), "0.125");
    EXPECT_EQ(str(Tr::UString::FormatS1(BString("%s"), BString("1.5"))), "1.5");
    EXPECT_EQ(BString("-1234").parseInt(), -1234);
    EXPECT_EQ(Tr::StrToIntDef(BString("1000"), 0), 1000);
    EXPECT_EQ(str(BString("i\xC4\xB0z").toUpper()), "I\xC4\xB0Z");
    EXPECT_EQ(str(BString("I").toLower()), "i");
    {
        Tr::CLocaleScope c;
        std::snprintf(plain, sizeof(plain), "%.1f", 1.5);
        EXPECT_STREQ(plain, "1.5") << "inside the scope";
        {
            Tr::CLocaleScope nested;
        }
        std::snprintf(plain, sizeof(plain), "%.1f", 1.5);
        EXPECT_STREQ(plain, "1.5") << "a nested scope puts back the outer one";
    }
    std::snprintf(plain, sizeof(plain), "%.1f", 1.5);
    EXPECT_STREQ(plain, "1,5") << "the scope puts back what was in force";

    done.open();
    toolkit.join();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}
