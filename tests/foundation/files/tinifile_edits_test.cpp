// Edits of INI files: overwriting keys keeps every other line where it was, and the index of
// section names follows sections as they come and go, in copies too.

#include "foundation/files/tinifile.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Tr {
namespace {

using Lines = std::vector<std::string>;
using TestSupport::TempFolder;

Lines sectionLines(const TIniFile& ini, const char* section) {
    TStringList list;
    ini.ReadSectionEntries(BString(section), list);
    Lines lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.emplace_back(list.GetString(i).c_str());
    return lines;
}

BString S(const std::string& text) {
    return BString(text.c_str());
}

TEST(TIniFileEdits, OverwritingKeysKeepsCommentsAndOtherLinesInOrder) {
    TempFolder folder;
    folder.write("s.ini",
                 "[Settings]\n"
                 "; window\n"
                 "Left=1\n"
                 "Top=2\n"
                 "not a key\n"
                 "; sizes\n"
                 "Width=3\n"
                 "Left=second\n"
                 "Height=4\n"
                 "[Other]\n"
                 "Left=untouched\n");
    TIniFile ini(S(folder.file("s.ini")));
    ASSERT_EQ(ini.ReadFromFileNoException(), 1);
    const BString section("Settings");
    ini.WriteString(section, BString("Width"), BString("30"));
    EXPECT_EQ(ini.ReadInteger(section, BString("Width"), 0), 30);
    ini.WriteString(section, BString("Left"), BString("10"));
    ini.WriteInteger(section, BString("Top"), 20);
    EXPECT_STREQ(ini.ReadString(section, BString("Left"), BString()).c_str(), "10");
    // The first of the two Left lines goes; the value still comes from the last one.
    ini.WriteString(section, BString("Left"), BString("11"));
    ini.WriteBool(section, BString("New"), 1);
    EXPECT_EQ(ini.DeleteKey(section, BString("Height")), 1);
    EXPECT_EQ(ini.DeleteKey(section, BString("Height")), 0);

    EXPECT_EQ(sectionLines(ini, "Settings"),
              (Lines{"; window", "not a key", "; sizes", "Width=30", "Left=10", "Top=20",
                     "Left=11", "New=1"}));
    EXPECT_EQ(sectionLines(ini, "Other"), (Lines{"Left=untouched"}));
    ASSERT_EQ(ini.WriteToFile(), 1);
    EXPECT_EQ(folder.readFile("s.ini"),
              "[Other]\nLeft=untouched\n\n"
              "[Settings]\n; window\nnot a key\n; sizes\nWidth=30\nLeft=10\nTop=20\nLeft=11\nNew=1\n\n");

    TIniFile again(S(folder.file("s.ini")));
    ASSERT_EQ(again.ReadFromFileNoException(), 1);
    EXPECT_STREQ(again.ReadString(section, BString("Left"), BString()).c_str(), "11");
    EXPECT_EQ(again.ValueExists(section, BString("Height")), 0);
}

// Overwriting every key of a large section, in several orders, leaves one line per key, in
// the order of the last writes, with the section's comment first.
TEST(TIniFileEdits, OverwritingEveryKeyOfALargeSectionInAnyOrder) {
    TIniFile ini;
    const BString section("Preset.0");
    constexpr int kKeys = 3000;
    std::vector<BString> keys;
    TStringList lines;
    lines.Add(BString("[Preset.0]"));
    lines.Add(BString("; the preset"));
    for (int k = 0; k < kKeys; ++k) {
        keys.push_back(S("Options" + std::to_string(k)));
        lines.Add(S("Options" + std::to_string(k) + "=0"));
    }
    ini.ParseStrings(lines);
    for (int k = kKeys - 1; k >= 0; --k)  // backwards
        ini.WriteInteger(section, keys[static_cast<size_t>(k)], 1);
    for (int k = 0; k < kKeys; k += 2)  // every other one
        ini.WriteInteger(section, keys[static_cast<size_t>(k)], 2);
    const Lines got = sectionLines(ini, "Preset.0");
    ASSERT_EQ(got.size(), static_cast<size_t>(kKeys + 1));
    EXPECT_EQ(got[0], "; the preset");
    size_t at = 1;
    for (int k = kKeys - 1; k >= 0; --k) {
        if (k % 2 == 0)
            continue;
        ASSERT_EQ(got[at++], "Options" + std::to_string(k) + "=1");
    }
    for (int k = 0; k < kKeys; k += 2)
        ASSERT_EQ(got[at++], "Options" + std::to_string(k) + "=2");
    for (int k = 0; k < kKeys; ++k)
        ASSERT_EQ(ini.ReadInteger(section, keys[static_cast<size_t>(k)], -1), k % 2 == 0 ? 2 : 1);
}

TEST(TIniFileEdits, SectionLookupsFollowSectionsAsTheyComeAndGo) {
    TIniFile ini;
    EXPECT_EQ(ini.SectionExists(BString("a")), 0);  // the index is built on an empty file
    ini.WriteString(BString("a"), BString("k"), BString("1"));
    ini.WriteString(BString("bb"), BString("k"), BString("2"));
    EXPECT_STREQ(ini.ReadString(BString("a"), BString("k"), BString()).c_str(), "1");
    EXPECT_EQ(ini.EraseSection(BString("a")), 1);
    EXPECT_EQ(ini.EraseSection(BString("a")), 0);
    EXPECT_EQ(ini.SectionExists(BString("a")), 0);
    EXPECT_STREQ(ini.ReadString(BString("a"), BString("k"), BString("gone")).c_str(), "gone");
    EXPECT_STREQ(ini.ReadString(BString("bb"), BString("k"), BString()).c_str(), "2");
    ini.WriteString(BString("a"), BString("k"), BString("3"));
    EXPECT_STREQ(ini.ReadString(BString("a"), BString("k"), BString()).c_str(), "3");

    // A section with an empty name is found too (it can only come from WriteString).
    ini.WriteString(BString(), BString("k"), BString("e"));
    EXPECT_EQ(ini.SectionExists(BString()), 1);
    EXPECT_STREQ(ini.ReadString(BString(), BString("k"), BString()).c_str(), "e");
    bool found = false;
    EXPECT_EQ(ini.GetSection(BString(), &found)->Count(), 1);
    EXPECT_TRUE(found);
    EXPECT_EQ(ini.EraseSection(BString()), 1);
    EXPECT_EQ(ini.SectionExists(BString()), 0);

    // Reading new lines replaces the sections and their index.
    TStringList lines;
    lines.Add(BString("[cc]"));
    lines.Add(BString("k=4"));
    ini.ParseStrings(lines);
    EXPECT_EQ(ini.SectionExists(BString("a")), 0);
    EXPECT_EQ(ini.SectionExists(BString("bb")), 0);
    EXPECT_STREQ(ini.ReadString(BString("cc"), BString("k"), BString()).c_str(), "4");

    TempFolder folder;
    TIniFile missing(S(folder.file("missing.ini")));
    missing.WriteString(BString("x"), BString("k"), BString("1"));
    EXPECT_EQ(missing.ReadFromFileNoException(), 0);
    EXPECT_EQ(missing.SectionExists(BString("x")), 0);
    missing.WriteString(BString("x"), BString("k"), BString("2"));
    EXPECT_STREQ(missing.ReadString(BString("x"), BString("k"), BString()).c_str(), "2");
}

// A copy has sections and an index of its own: changing or destroying the original leaves
// it as it was (the address sanitizer catches an index that points into the original).
TEST(TIniFileEdits, CopiesKeepTheirOwnSections) {
    auto original = std::make_unique<TIniFile>(BString("/tmp/not-written.ini"));
    original->WriteString(BString("s"), BString("k"), BString("1"));
    EXPECT_EQ(original->SectionExists(BString("s")), 1);
    TIniFile copy(*original);
    TIniFile assigned;
    assigned.WriteString(BString("old"), BString("k"), BString("0"));
    EXPECT_EQ(assigned.SectionExists(BString("old")), 1);
    assigned = *original;
    original->WriteString(BString("s"), BString("k"), BString("2"));
    original->EraseSection(BString("s"));
    original.reset();
    for (TIniFile* ini : {&copy, &assigned}) {
        EXPECT_STREQ(ini->GetFileName().c_str(), "/tmp/not-written.ini");
        EXPECT_STREQ(ini->ReadString(BString("s"), BString("k"), BString()).c_str(), "1");
        EXPECT_EQ(ini->SectionExists(BString("old")), 0);
        ini->WriteString(BString("s"), BString("k"), BString("3"));
        EXPECT_STREQ(ini->ReadString(BString("s"), BString("k"), BString()).c_str(), "3");
    }
}

}  // namespace
}  // namespace Tr
