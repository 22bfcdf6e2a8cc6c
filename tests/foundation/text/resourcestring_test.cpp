#include "foundation/text/ustring.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace Tr {
namespace {

using Texts = std::vector<std::string>;

// Starts the probe in the folder and returns what it printed for each English text.
Texts localisedInFolder(const std::string& folder, const Texts& english) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(2);
        std::vector<char*> argv{const_cast<char*>(TR_RESOURCE_PROBE)};
        for (const std::string& text : english)
            argv.push_back(const_cast<char*>(text.c_str()));
        argv.push_back(nullptr);
        ::execv(TR_RESOURCE_PROBE, argv.data());
        ::_exit(3);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;
    Texts result;
    for (std::string::size_type start = 0, end;
         (end = output.find('\0', start)) != std::string::npos; start = end + 1)
        result.push_back(output.substr(start, end - start));
    return result;
}

const std::string kLanguageIni =
    "[strings]\n"
    "Hello=Hallo\n"
    "Port %s is busy=Port %s ist belegt\n"
    "Width %5.2f of %d=Breite %5.2f von %d\n"
    "\"Two\\nlines\"=\"Zwei\\nZeilen\"\n"
    "100%% done=100%% fertig\n"
    "Open %s=%s %s \xC3\xB6"
    "ffnen\n"
    "Count %d=%n Zahl\n"
    "Order %d %s=Folge %s %d\n"
    "Plain=%s\n"
    "Long %ld=Lang %d\n"
    "Tail %s=Ende %\n"
    "Star %*d=Stern %d\n"
    "[other]\n"
    "Missing=Elsewhere\n";

TEST(ResourceString, UsesTranslationsWhoseConversionsMatch) {
    const struct {
        std::string english;
        std::string localised;
    } rows[] = {
        {"Hello", "Hallo"},
        {"Port %s is busy", "Port %s ist belegt"},
        {"Width %5.2f of %d", "Breite %5.2f von %d"},
        {"Two\nlines", "Zwei\nZeilen"},
        {"100%% done", "100%% fertig"},
        // Conversions that differ from the English text's would read arguments that were
        // never passed: the English text is used.
        {"Open %s", "Open %s"},
        {"Count %d", "Count %d"},
        {"Order %d %s", "Order %d %s"},
        {"Plain", "Plain"},
        {"Long %ld", "Long %ld"},
        {"Tail %s", "Tail %s"},
        {"Star %*d", "Star %*d"},
        {"Missing", "Missing"},
        {"", ""},
    };
    TestSupport::TempFolder folder;
    folder.write("Language.ini", kLanguageIni);
    Texts english;
    Texts expected;
    for (const auto& row : rows) {
        english.push_back(row.english);
        expected.push_back(row.localised);
    }
    EXPECT_EQ(localisedInFolder(folder.path(), english), expected);

    // An editor's byte-order mark does not hide the first section.
    TestSupport::TempFolder withMark;
    withMark.write("Language.ini", "\xEF\xBB\xBF" + kLanguageIni);
    EXPECT_EQ(localisedInFolder(withMark.path(), english), expected);
}

TEST(ResourceString, WithoutLanguageFileEveryTextStaysEnglish) {
    TestSupport::TempFolder folder;
    const Texts english = {"Hello", "Port %s is busy", "Two\nlines"};
    EXPECT_EQ(localisedInFolder(folder.path(), english), english);
    EXPECT_STREQ(UString::ResourceString("Hello").c_str(), "Hello");
}

}  // namespace
}  // namespace Tr
