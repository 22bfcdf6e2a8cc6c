#include "foundation/files/tinifile.h"

#include "foundation/text/exception.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <string>
#include <vector>

namespace Tr {
namespace {

using Lines = std::vector<std::string>;
using TestSupport::TempFolder;

Lines linesOf(const TStringList& list) {
    Lines lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.emplace_back(list.GetString(i).c_str());
    return lines;
}

Lines sectionLines(const TIniFile& ini, const char* section) {
    TStringList list;
    ini.ReadSectionEntries(BString(section), list);
    return linesOf(list);
}

BString S(const std::string& text) {
    return BString(text.c_str());
}

TEST(TIniFileDisk, ReadsSectionsOfRawLinesAndWritesThemBackSorted) {
    TempFolder folder;
    folder.write("p.ini",
                 "orphan=1\n"
                 "; before any section\n"
                 "[zeta]\r\n"
                 "k=v\r\n"
                 "\r\n"
                 "; comment\r\n"
                 "[a]\n"
                 "raw line\n"
                 "[ab]\n"
                 "x=1\n"
                 "[nothing under it]\n"
                 "[zeta]\n"
                 "more=2\n"
                 " [not a header]\n"
                 "[ab] \n");
    TIniFile ini(S(folder.file("p.ini")));
    ASSERT_EQ(ini.ReadFromFileNoException(), 1);

    EXPECT_EQ(ini.SectionExists(BString("zeta")), 1);
    EXPECT_EQ(ini.SectionExists(BString("ab")), 1);
    EXPECT_EQ(ini.SectionExists(BString("a")), 0);
    EXPECT_EQ(ini.SectionExists(BString("nothing under it")), 0);
    EXPECT_EQ(ini.GetSections().size(), 2u);
    EXPECT_EQ(sectionLines(ini, "zeta"), (Lines{"k=v", "", "; comment", "[a]", "raw line", "more=2",
                                                " [not a header]", "[ab] "}));
    EXPECT_EQ(sectionLines(ini, "ab"), Lines{"x=1"});

    ASSERT_EQ(ini.WriteToFile(), 1);
    const std::string written =
        "[ab]\nx=1\n\n"
        "[zeta]\nk=v\n; comment\n[a]\nraw line\nmore=2\n [not a header]\n[ab] \n\n";
    EXPECT_EQ(folder.readFile("p.ini"), written);

    // Read back, every section ends with the one empty separator line, and the next save
    // writes the same bytes.
    TIniFile again(S(folder.file("p.ini")));
    ASSERT_EQ(again.ReadFromFileNoException(), 1);
    EXPECT_EQ(sectionLines(again, "ab"), (Lines{"x=1", ""}));
    ASSERT_EQ(again.WriteToFile(), 1);
    EXPECT_EQ(folder.readFile("p.ini"), written);
    EXPECT_EQ(folder.names(), Lines{"p.ini"});
}

TEST(TIniFileDisk, WritesSectionsInByteOrderAndMakesTheFolder) {
    TempFolder folder;
    TIniFile ini(S(folder.file("new/sub/settings.ini")));
    ini.WriteString(BString("b"), BString("k"), BString("1"));
    ini.WriteString(BString("a"), BString("k"), BString("2"));
    ini.WriteString(BString("B"), BString("k"), BString("3"));
    ini.WriteString(BString("a"), BString("empty"), BString());
    ASSERT_EQ(ini.WriteToFile(), 1);
    EXPECT_EQ(folder.readFile("new/sub/settings.ini"),
              "[B]\nk=3\n\n[a]\nk=2\nempty=\n\n[b]\nk=1\n\n");
}

TEST(TIniFileDisk, MissingFileLeavesNoSections) {
    TempFolder folder;
    TIniFile ini(S(folder.file("p.ini")));
    ini.WriteString(BString("s"), BString("k"), BString("v"));
    EXPECT_EQ(ini.ReadFromFileNoException(), 0);
    EXPECT_EQ(ini.GetSections().size(), 0u);
    TIniFile unnamed;
    EXPECT_EQ(unnamed.ReadFromFileNoException(), 0);
    EXPECT_EQ(unnamed.WriteToFile(), 0);
}

TEST(TIniFileDisk, ByteOrderMarkDoesNotCostTheFirstSection) {
    TempFolder folder;
    folder.write("bom.ini", "\xEF\xBB\xBF[first]\nk=v\n[second]\nk=w\n");
    TIniFile ini(S(folder.file("bom.ini")));
    ASSERT_EQ(ini.ReadFromFileNoException(), 1);
    EXPECT_STREQ(ini.ReadString(BString("first"), BString("k"), BString("-")).c_str(), "v");
    EXPECT_STREQ(ini.ReadString(BString("second"), BString("k"), BString("-")).c_str(), "w");
}

TEST(TIniFileDisk, ValuesReadBackExactlyAsWritten) {
    const std::string rows[] = {
        "plain",
        " leading blank",
        "\t\tleading tabs",
        "\"starts with a quote",
        "\"fully quoted\"",
        "line\nbreaks\r\nof\revery kind",
        "back\\slash at the end\\",
        "trailing blanks  ",
        "; not a comment",
        "[not a header]",
        "",
        std::string(20000, 'x') + " long",
    };
    TempFolder folder;
    TIniFile ini(S(folder.file("v.ini")));
    for (size_t i = 0; i < std::size(rows); ++i)
        ini.WriteString(BString("values"), S("k" + std::to_string(i)), S(rows[i]));
    ini.WriteString(BString("values"), BString(" odd = key "), BString("odd"));
    ASSERT_EQ(ini.WriteToFile(), 1);

    TIniFile again(S(folder.file("v.ini")));
    ASSERT_EQ(again.ReadFromFileNoException(), 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const BString key = S("k" + std::to_string(i));
        EXPECT_EQ(again.ValueExists(BString("values"), key), 1) << rows[i].substr(0, 30);
        EXPECT_EQ(std::string(again.ReadString(BString("values"), key, BString("missing")).c_str()),
                  rows[i])
            << rows[i].substr(0, 30);
    }
    EXPECT_STREQ(again.ReadString(BString("values"), BString(" odd = key "), BString()).c_str(),
                 "odd");

    // A second save changes nothing.
    const std::string first = folder.readFile("v.ini");
    ASSERT_EQ(again.WriteToFile(), 1);
    EXPECT_EQ(folder.readFile("v.ini"), first);
}

int writeUnderFileSizeLimit(void* context) {
    const TIniFile& ini = *static_cast<const TIniFile*>(context);
    // Past the limit the write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    return ini.WriteToFile();
}

TEST(TIniFileDisk, FailedWritesReportZeroAndKeepTheOldFile) {
    TempFolder folder;
    const std::string old = "[keep]\nk=old\n\n";
    folder.write("p.ini", old);
    folder.write("plainfile", "x");
    ::mkdir(folder.file("dir.ini").c_str(), 0700);
    folder.write("dir.ini/inside", "y");

    TIniFile big(S(folder.file("p.ini")));
    for (int i = 0; i < 2000; ++i)
        big.WriteString(BString("big"), S("key" + std::to_string(i)),
                        BString("some value to fill the file"));
    EXPECT_EQ(TestSupport::runInChild(writeUnderFileSizeLimit, &big), 0);
    EXPECT_EQ(folder.readFile("p.ini"), old);

    const struct {
        std::string target;
        const char* why;
    } rows[] = {
        {folder.file("plainfile/cannot/be/made.ini"), "a folder under a file"},
        {"no-such-relative-folder-for-tests/p.ini", "a relative missing folder"},
        {folder.file("dir.ini"), "a folder where the file should be"},
    };
    for (const auto& row : rows) {
        TIniFile ini(S(row.target));
        ini.WriteString(BString("s"), BString("k"), BString("v"));
        EXPECT_EQ(ini.WriteToFile(), 0) << row.why;
    }
    EXPECT_EQ(folder.readFile("dir.ini/inside"), "y");
    EXPECT_EQ(folder.names(), (Lines{"dir.ini", "p.ini", "plainfile"}));
}

TEST(TIniFileValues, TypedReadsFollowTheValueText) {
    TIniFile ini;
    TStringList lines;
    lines.SetText(
        BString("[sec]\n"
                "yes=yes\nY=Y\ntrue=true\none=1\nno=no\nzero=0\nfalse=false\nx=x\nempty=\n"
                "n12=12abc\nabc=abc\nneg= -42\nplus=+8\nspace=  5 6\nhuge=99999999999\n"));
    ini.ParseStrings(lines);
    const BString s("sec");
    const struct {
        const char* key;
        int asBool;  // with default 7
        int asInt;   // with default 7
    } rows[] = {
        {"yes", 1, 0},   {"Y", 1, 0},
        {"true", 1, 0},  {"one", 1, 1},
        {"no", 0, 0},    {"zero", 0, 0},
        {"false", 0, 0}, {"x", 0, 0},
        {"empty", 7, 7}, {"missing", 7, 7},
        {"n12", 1, 12},  {"abc", 0, 0},
        {"neg", 0, -42}, {"plus", 0, 8},
        {"space", 0, 5}, {"huge", 0, static_cast<int>(99999999999LL & 0xFFFFFFFF)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ini.ReadBool(s, BString(row.key), 7), row.asBool) << row.key;
        EXPECT_EQ(ini.ReadInteger(s, BString(row.key), 7), row.asInt) << row.key;
    }
    EXPECT_EQ(ini.ReadInteger(BString("other"), BString("n12"), 3), 3);
    EXPECT_STREQ(ini.ReadString(s, BString("neg"), BString("d")).c_str(), "-42");
    EXPECT_STREQ(ini.ReadString(s, BString("missing"), BString("d")).c_str(), "d");
    EXPECT_STREQ(ini.ReadString(BString("other"), BString("neg"), BString("d")).c_str(), "d");
    EXPECT_EQ(ini.ValueExists(s, BString("empty")), 1);
    EXPECT_EQ(ini.ValueExists(s, BString("missing")), 0);
    EXPECT_EQ(ini.ValueExists(BString("other"), BString("yes")), 0);
}

TEST(TIniFileValues, TypedWritesStoreTheirText) {
    TIniFile ini;
    const BString s("s");
    ini.WriteBool(s, BString("on"), 5);
    ini.WriteBool(s, BString("off"), 0);
    ini.WriteInteger(s, BString("n"), -2147483647 - 1);
    ini.WriteString(s, BString("t"), BString("text"));
    ini.WriteString(s, BString("on"), BString("again"));
    EXPECT_EQ(sectionLines(ini, "s"), (Lines{"off=0", "n=-2147483648", "t=text", "on=again"}));
    EXPECT_EQ(ini.ReadInteger(s, BString("n"), 0), -2147483647 - 1);
}

TEST(TIniFileSections, ChangeAndListSections) {
    TIniFile ini;
    TStringList lines;
    lines.SetText(BString("[Preset]\nName=A\n; note\n\nraw\n x = 1\n[Other]\nk=v\n[other]\nk=w\n"));
    ini.ParseStrings(lines);

    TStringList keys;
    keys.Add(BString("stale"));
    EXPECT_EQ(ini.ReadSectionKeys(BString("Preset"), keys), 1);
    EXPECT_EQ(linesOf(keys), (Lines{"Name", "; note", "", "raw", "x"}));
    EXPECT_EQ(ini.ReadSectionKeys(BString("missing"), keys), 0);
    EXPECT_EQ(keys.Count(), 0);

    bool found = false;
    EXPECT_EQ(ini.GetSection(BString("Other"), &found)->Count(), 1);
    EXPECT_TRUE(found);
    const TStringList* none = ini.GetSection(BString("missing"), &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(none->Count(), 0);
    EXPECT_EQ(none->KeyExists(BString("k")), 0);
    EXPECT_EQ(ini.SectionExists(BString("missing")), 0);

    TStringList all;
    all.Add(BString("kept"));
    ini.GetStrings(all, BString("OTHER"));
    EXPECT_EQ(linesOf(all), (Lines{"kept", "[Preset]", "Name=A", "; note", "", "raw", " x = 1"}));
    all.Clear();
    ini.GetStrings(all);
    EXPECT_EQ(all.Count(), 10);

    EXPECT_EQ(ini.DeleteKey(BString("Preset"), BString("x")), 1);
    EXPECT_EQ(ini.DeleteKey(BString("Preset"), BString("x")), 0);
    EXPECT_EQ(ini.DeleteKey(BString("missing"), BString("x")), 0);
    EXPECT_EQ(ini.EraseSection(BString("Other")), 1);
    EXPECT_EQ(ini.EraseSection(BString("Other")), 0);
    EXPECT_EQ(ini.SectionExists(BString("other")), 1);

    ini.WriteString(BString("Preset"), BString("Name"), BString("B"));
    EXPECT_EQ(sectionLines(ini, "Preset"), (Lines{"; note", "", "raw", "Name=B"}));

    TMemIniFile mem(BString("/nowhere/x.qrxp"));
    mem.ParseStrings(lines);
    EXPECT_STREQ(mem.ReadString(BString("other"), BString("k"), BString()).c_str(), "w");
    EXPECT_STREQ(mem.GetFileName().c_str(), "/nowhere/x.qrxp");
}

TEST(IniValueEncoding, FramesTextsWithTheirLength) {
    const std::string seventyK(70000, 'z');
    const struct {
        std::string text;
        std::string encoded;
    } rows[] = {
        {"", "0000"},
        {"abcdefghijklmnopqrstuvwxyz", "001Aabcdefghijklmnopqrstuvwxyz"},
        {seventyK, "FFFF" + std::string(65535, 'z')},
    };
    for (const auto& row : rows) {
        const BString encoded = EncodeStringForIniFile(S(row.text));
        EXPECT_EQ(std::string(encoded.c_str()), row.encoded) << row.text.size();
        BString out;
        EXPECT_EQ(DecodeStringFromIniFile(encoded, 0, out), static_cast<int>(row.encoded.size()))
            << row.text.size();
        EXPECT_EQ(std::string(out.c_str()), row.encoded.substr(4)) << row.text.size();
    }

    const BString two =
        EncodeStringForIniFile(BString("ab")) + EncodeStringForIniFile(BString("xyz"));
    BString out;
    EXPECT_EQ(DecodeStringFromIniFile(two, 6, out), 7);
    EXPECT_STREQ(out.c_str(), "xyz");
}

TEST(IniValueEncoding, DecodingRejectsWhatDoesNotFit) {
    const struct {
        const char* text;
        int pos;
        int result;  // 0: throws
        const char* out;
    } rows[] = {
        {"0002abX", 0, 6, "ab"}, {"0002abX", 1, 0, ""},
        {"x0001q", 1, 5, "q"},   {"000a0123456789", 0, 14, "0123456789"},
        {"0003ab", 0, 0, ""},    {"001g", 0, 0, ""},
        {"-001a", 0, 0, ""},     {"000", 0, 0, ""},
        {"0000", 0, 4, ""},      {"0000", 1, 0, ""},
        {"0000", -1, 0, ""},     {"", 0, 0, ""},
    };
    for (const auto& row : rows) {
        BString out("unchanged");
        if (row.result == 0) {
            try {
                DecodeStringFromIniFile(BString(row.text), row.pos, out);
                ADD_FAILURE() << row.text << " at " << row.pos << " did not throw";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "illegal ini format") << row.text;
            }
            EXPECT_STREQ(out.c_str(), "unchanged") << row.text;
        } else {
            EXPECT_EQ(DecodeStringFromIniFile(BString(row.text), row.pos, out), row.result)
                << row.text;
            EXPECT_STREQ(out.c_str(), row.out) << row.text;
        }
    }
}

}  // namespace
}  // namespace Tr
