#include "foundation/files/fileutils.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <string>
#include <vector>

namespace Tr {
namespace {

using TestSupport::TempFolder;

BString S(const std::string& text) {
    return BString(text.c_str());
}

TEST(MemoryMappedFile, ReadsTheWholeFileOrSaysWhy) {
    TempFolder folder;
    folder.write("data.bin", std::string("ab\0cd", 5));
    folder.write("empty", "");
    ::mkdir(folder.file("dir").c_str(), 0700);

    int size = -7;
    BString error("none");
    void* block = getMemoryMappedFile(S(folder.file("data.bin")), size, &error);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(block, "ab\0cd", 5), 0);
    EXPECT_STREQ(error.c_str(), "none");
    freeMemoryMappedFile(block);

    block = getMemoryMappedFile(S(folder.file("empty")), size, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    freeMemoryMappedFile(block);
    freeMemoryMappedFile(nullptr);

    for (const std::string& name : {folder.file("missing"), folder.file("dir")}) {
        size = -7;
        EXPECT_EQ(getMemoryMappedFile(S(name), size, &error), nullptr) << name;
        EXPECT_EQ(size, -7) << name;
        EXPECT_EQ(std::string(error.c_str()), "error opening file: : " + name);
        EXPECT_EQ(getMemoryMappedFile(S(name), size, nullptr), nullptr) << name;
    }
}

TEST(FileFunctions, AnswerForFilesFoldersAndMissingPaths) {
    TempFolder folder;
    folder.write("f", "12345");
    ::mkdir(folder.file("d").c_str(), 0700);
    const struct {
        std::string path;
        int size, any, file, dir, readOnly;
    } rows[] = {
        {folder.file("f"), 5, 1, 1, 0, 0},
        {folder.file("d"), -1, 1, 0, 1, 0},
        {folder.file("missing"), -1, 0, 0, 0, 1},
    };
    for (const auto& row : rows) {
        const BString path = S(row.path);
        if (row.size >= 0) {
            EXPECT_EQ(getFileSize(row.path.c_str()), row.size) << row.path;
            EXPECT_EQ(getFileSize(path), row.size) << row.path;
        } else if (row.any == 0) {
            EXPECT_EQ(getFileSize(path), -1) << row.path;
        }
        EXPECT_EQ(dirOrFileExists(row.path.c_str()), row.any) << row.path;
        EXPECT_EQ(DirOrFileExists(path), row.any) << row.path;
        EXPECT_EQ(fileExists(row.path.c_str()), row.file) << row.path;
        EXPECT_EQ(FileExists(path), row.file) << row.path;
        EXPECT_EQ(dirExists(row.path.c_str()), row.dir) << row.path;
        EXPECT_EQ(DirExists(path), row.dir) << row.path;
        EXPECT_EQ(fileIsReadOnly(row.path.c_str()), row.readOnly) << row.path;
        EXPECT_EQ(FileIsReadOnly(path), row.readOnly) << row.path;
    }
    EXPECT_EQ(fileExists(nullptr), 0);
    EXPECT_TRUE(isFileSystemRoot("/"));
    EXPECT_FALSE(isFileSystemRoot("//"));
    EXPECT_FALSE(isFileSystemRoot(nullptr));

    EXPECT_EQ(TruncateFile(S(folder.file("f"))), 0);
    EXPECT_EQ(getFileSize(S(folder.file("f"))), 0);
    EXPECT_EQ(truncateFile(folder.file("new").c_str()), 0);
    EXPECT_EQ(FileExists(S(folder.file("new"))), 1);
    EXPECT_NE(TruncateFile(S(folder.file("missing/x"))), 0);

    EXPECT_EQ(FileRename(S(folder.file("new")), S(folder.file("renamed"))), 1);
    EXPECT_EQ(fileRename(folder.file("new").c_str(), folder.file("again").c_str()), 0);
    EXPECT_EQ(FileDelete(S(folder.file("renamed"))), 1);
    EXPECT_EQ(fileDelete(folder.file("renamed").c_str()), 0);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"d", "f"}));
}

TEST(ForceDirectories, MakesAbsoluteFoldersWithTheirParents) {
    TempFolder folder;
    folder.write("file", "x");
    const struct {
        std::string path;
        int result;
        bool existsAfter;
    } rows[] = {
        {folder.file("a/b/c"), 1, true},
        {folder.file("a/b/c"), 1, true},
        {folder.file("a"), 1, true},
        {folder.file("t/u/"), 0, true},
        {folder.file("file/sub"), 0, false},
        {"/", 1, true},
        {"", 0, false},
        {"relative-name-that-does-not-exist", 0, false},
        {"/tr-no-such-folder-below-the-root", 0, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ForceDirectories(S(row.path)), row.result) << row.path;
        if (!row.path.empty()) {
            EXPECT_EQ(dirExists(row.path.c_str()) == 1, row.existsAfter) << row.path;
        }
    }
    EXPECT_EQ(forceDirectories(nullptr), 0);
}

TEST(FileNames, AbsoluteAndCombinedNames) {
    const struct {
        const char* name;
        int absolute;
    } absolutes[] = {
        {"/a", 1}, {"/", 0}, {"\"/x", 1}, {" \t\"\"/x", 1}, {"a/b", 0}, {"", 0}, {"\" /", 0},
    };
    for (const auto& row : absolutes)
        EXPECT_EQ(IsAbsoluteFilename(BString(row.name)), row.absolute) << row.name;

    const struct {
        const char* name;
        const char* folder;
        const char* result;
    } combined[] = {
        {"a", "/base", "/base/a"}, {"a", "/base/", "/base/a"},      {"/abs", "/anything", "/abs"},
        {"/", "/base", "/base/"},  {"sub/x.txt", "", "/sub/x.txt"}, {"\"/q", "/base", "\"/q"},
    };
    for (const auto& row : combined)
        EXPECT_STREQ(MakeAbsoluteFilename(BString(row.name), BString(row.folder)).c_str(),
                     row.result)
            << row.name << " in " << row.folder;
}

TEST(FileNames, TempFilenameTakesTheFirstFreeNumber) {
    TempFolder folder;
    const BString hint = S(folder.path());
    EXPECT_EQ(std::string(GetTempFilename(hint).c_str()), folder.file("temp1.tmp"));
    folder.write("temp1.tmp", "");
    EXPECT_EQ(std::string(GetTempFilename(hint).c_str()), folder.file("temp2.tmp"));
    ::mkdir(folder.file("temp2.tmp").c_str(), 0700);  // a folder does not count as taken
    EXPECT_EQ(std::string(GetTempFilename(hint).c_str()), folder.file("temp2.tmp"));

    folder.write("song.mid", "");
    EXPECT_EQ(std::string(GetTempFilename(S(folder.file("song.mid"))).c_str()),
              folder.file("song.mid1.mid"));
    folder.write("noext", "");
    EXPECT_EQ(std::string(GetTempFilename(S(folder.file("noext"))).c_str()),
              folder.file("noext1.tmp"));

    const std::string inTmp = GetTempFilename(BString()).c_str();
    EXPECT_EQ(inTmp.rfind("/tmp/temp", 0), 0u) << inTmp;
    EXPECT_EQ(fileExists(inTmp.c_str()), 0) << inTmp;
}

}  // namespace
}  // namespace Tr
