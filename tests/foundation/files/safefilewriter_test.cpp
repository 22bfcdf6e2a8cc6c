#include "foundation/files/safefilewriter.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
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

}  // namespace
}  // namespace Tr
