#include "foundation/containers/tstringlist.h"

#include "foundation/containers/thashstringset.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>
#include <vector>

namespace Tr {
namespace {

using Lines = std::vector<std::string>;

Lines linesOf(const TStringList& list) {
    Lines lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.emplace_back(list.GetString(i).c_str());
    return lines;
}

TStringList listOf(const Lines& lines) {
    TStringList list;
    for (const std::string& line : lines)
        list.Add(BString(line.c_str()));
    return list;
}

TEST(TStringListValues, ParseNamesAndValuesLineByLine) {
    const std::string longValue(20000, 'v');
    const std::string longQuoted = std::string(9000, 'q') + "\\\"" + std::string(9000, 'r');
    const struct {
        std::string line;
        std::string name;
        bool exists;
        std::string value;
    } rows[] = {
        {"x = 1  ", "x", true, "1  "},
        {"\tb\t=\t2", "b", true, "2"},
        {"empty=", "empty", true, ""},
        {"=start", "", false, ""},
        {"no equals sign", "no equals sign", false, ""},
        {";c=1", ";c", false, ""},
        {"  ;d=1", ";d", false, ""},
        {"\"q = n\" ignored = v", "q = n", true, "v"},
        {"\"\\a\\b\\n\\r\\t\\q\\\\\\\"\"=e", "\a\b\n\r\tq\\\"", true, "e"},
        {"t=\"a\\tb\" after", "t", true, "a\tb"},
        {"u=  \"  kept  \"", "u", true, "  kept  "},
        {"\"open=1", "\"open", false, ""},
        {"\"open2=1", "open2", false, ""},
        {"\"ends\\", "ends", false, ""},
        {"\"noeq\" x", "noeq", false, ""},
        {"w=\"unterminated", "w", false, ""},
        {"y=\"ends\\", "y", false, ""},
        {"\"\"=nameless", "", false, ""},
        {"plain\"quote=in\"side", "plain\"quote", true, "in\"side"},
        // Long lines are read whole, however long.
        {"long=" + longValue, "long", true, longValue},
        {"lq=\"" + longQuoted + "\"", "lq", true,
         std::string(9000, 'q') + "\"" + std::string(9000, 'r')},
    };
    Lines lines;
    for (const auto& row : rows)
        lines.push_back(row.line);
    const TStringList list = listOf(lines);
    for (const auto& row : rows) {
        const std::string label = row.line.substr(0, 40);
        EXPECT_EQ(list.KeyExists(BString(row.name.c_str())), row.exists ? 1 : 0) << label;
        EXPECT_EQ(std::string(list.GetValue(BString(row.name.c_str())).c_str()), row.value)
            << label;
    }
}

TEST(TStringListValues, LastDuplicateGivesTheValueWhileDeleteKeyRemovesTheFirst) {
    TStringList list = listOf({"x=1", "y=0", "x=2"});
    EXPECT_STREQ(list.GetValue(BString("x")).c_str(), "2");
    const BString x("x");
    EXPECT_EQ(list.ParseValues(&x), 0);
    EXPECT_EQ(list.DeleteKey(BString("x")), 1);
    EXPECT_EQ(linesOf(list), (Lines{"y=0", "x=2"}));
    EXPECT_STREQ(list.GetValue(BString("x")).c_str(), "2");
    EXPECT_EQ(list.DeleteKey(BString("x")), 1);
    EXPECT_EQ(list.KeyExists(BString("x")), 0);
    EXPECT_EQ(list.DeleteKey(BString("x")), 0);
    EXPECT_EQ(list.DeleteKey(BString("missing")), 0);
    EXPECT_EQ(linesOf(list), (Lines{"y=0"}));
}

TEST(TStringListValues, ParseValuesGivesTheFirstLineOfTheName) {
    TStringList list = listOf({"; x=0", "a=1", " x =2", "x=3"});
    const BString x("x");
    EXPECT_EQ(list.ParseValues(&x), 2);
    EXPECT_EQ(list.ParseValues(nullptr), -1);
    const BString none("none");
    EXPECT_EQ(list.ParseValues(&none), -1);
}

TEST(TStringListValues, SetValueMovesTheLineToTheEnd) {
    TStringList list = listOf({"a=1", "; note", "b=2", "a=old twin"});
    list.SetValue(BString("a"), BString("9"));
    EXPECT_EQ(linesOf(list), (Lines{"; note", "b=2", "a=old twin", "a=9"}));
    EXPECT_STREQ(list.GetValue(BString("a")).c_str(), "9");
    list.SetValue(BString("new"), BString("n"));
    EXPECT_EQ(linesOf(list), (Lines{"; note", "b=2", "a=old twin", "a=9", "new=n"}));
    EXPECT_STREQ(list.GetValue(BString("b")).c_str(), "2");
}

// A value or name that the reader would change is written so that it reads back exactly;
// everything else is written as it is.
TEST(TStringListValues, SetValueWritesWhatReadsBackUnchanged) {
    const struct {
        std::string name;
        std::string value;
        std::string line;  // the stored line
    } rows[] = {
        {"k", "plain value", "k=plain value"},
        {"k", "trailing  ", "k=trailing  "},
        {"k", "", "k="},
        {"k", "in\"side", "k=in\"side"},
        {"k", " leading blank", "k=\" leading blank\""},
        {"k", "\tleading tab", "k=\"\tleading tab\""},
        {"k", "\"quoted\"", "k=\"\\\"quoted\\\"\""},
        {"k", "\"unterminated", "k=\"\\\"unterminated\""},
        {"k", "two\nlines\r\nand \\ more", "k=\"two\\nlines\\r\\nand \\\\ more\""},
        {"a=b", "v", "\"a=b\"=v"},
        {" spaced ", "v", "\" spaced \"=v"},
        {";comment", "v", "\";comment\"=v"},
        {"[section", "v]", "\"[section\"=v]"},
        {"quote\"in", "v", "quote\"in=v"},
    };
    for (const auto& row : rows) {
        TStringList list;
        list.SetValue(BString(row.name.c_str()), BString(row.value.c_str()));
        EXPECT_EQ(linesOf(list), Lines{row.line}) << row.name << "=" << row.value;
        const TStringList reread(list.GetText());
        EXPECT_EQ(std::string(reread.GetValue(BString(row.name.c_str())).c_str()), row.value)
            << row.line;
        // Setting it again replaces the one line.
        list.SetValue(BString(row.name.c_str()), BString("2"));
        EXPECT_EQ(list.Count(), 1) << row.line;
    }
}

TEST(TStringListValues, LookupsFollowEveryKindOfChange) {
    TStringList list = listOf({"a=1"});
    EXPECT_EQ(list.KeyExists(BString("a")), 1);
    list.Add(BString("b=2"));
    EXPECT_STREQ(list.GetValue(BString("b")).c_str(), "2");
    list.SetString(0, BString("c=3"));
    EXPECT_EQ(list.KeyExists(BString("a")), 0);
    EXPECT_STREQ(list.GetValue(BString("c")).c_str(), "3");
    list.Delete(0);
    EXPECT_EQ(list.KeyExists(BString("c")), 0);
    list.Add(listOf({"d=4", "b=5"}));
    EXPECT_STREQ(list.GetValue(BString("b")).c_str(), "5");
    list.SetText(BString("e=6\n"));
    EXPECT_EQ(list.KeyExists(BString("b")), 0);
    EXPECT_STREQ(list.GetValue(BString("e")).c_str(), "6");
    list.Clear();
    EXPECT_EQ(list.KeyExists(BString("e")), 0);
}

TEST(TStringListKeys, GetKeyIsTheTrimmedTextBeforeTheFirstEquals) {
    const TStringList list = listOf({" k =v", "; note", "", "raw line", "\"q=x\"=y"});
    const Lines expected = {"k", "; note", "", "raw line", "\"q"};
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_STREQ(list.GetKey(i).c_str(), expected[static_cast<size_t>(i)].c_str()) << i;
}

TEST(TStringListText, SplitsAtEveryKindOfLineEnd) {
    const struct {
        std::string text;
        int len;  // -2: the BString form
        Lines lines;
    } rows[] = {
        {"p\r\nq\rr\n", -2, {"p", "q", "r"}},
        {"x", -2, {"x"}},
        {"", -2, {}},
        {"a\n\nb", -2, {"a", "", "b"}},
        {"\n", -2, {""}},
        {"\r\r\n\n", -2, {"", "", ""}},
        {"abc\ndef", 5, {"abc", "d"}},
        {"a\r\nb", 2, {"a"}},
        {"a\r\nb", 3, {"a"}},
        {"abc", 0, {}},
        {"abc", -1, {"abc"}},
        {std::string("ab\0cd", 5), 5, {"ab"}},
        {std::string("\0cd", 3), 3, {}},
    };
    for (const auto& row : rows) {
        TStringList list = listOf({"old"});
        if (row.len == -2)
            list.SetText(BString(row.text.c_str()));
        else
            list.SetText(row.text.c_str(), row.len);
        EXPECT_EQ(linesOf(list), row.lines) << row.text << " / " << row.len;
    }
}

TEST(TStringListText, GetTextEndsEveryLineAndCopiesKeepTheirLineEnd) {
    TStringList list = listOf({"a", "", "bc"});
    EXPECT_STREQ(list.GetText().c_str(), "a\n\nbc\n");
    EXPECT_EQ(list.GetTextLen(2), 9);
    EXPECT_EQ(TStringList().GetTextLen(2), 0);
    EXPECT_TRUE(TStringList().GetText().isEmpty());

    list.SetLineEnd(BString("\r\n"));
    const TStringList copy(list);
    EXPECT_STREQ(copy.GetText().c_str(), "a\r\n\r\nbc\r\n");
    TStringList assigned;
    assigned = list;
    EXPECT_STREQ(assigned.GetText().c_str(), "a\n\nbc\n");
    assigned = assigned;
    EXPECT_EQ(assigned.Count(), 3);
    assigned.Add(assigned);
    EXPECT_EQ(linesOf(assigned), (Lines{"a", "", "bc", "a", "", "bc"}));
}

TEST(TStringListCommandLine, SplitsAtBlanksOutsideQuotes) {
    const struct {
        std::string text;
        Lines args;
    } rows[] = {
        {"   ", {}},
        {"", {}},
        {"a\tb\nc", {"a", "b", "c"}},
        {"  -p   x  ", {"-p", "x"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {}},
        {"a \"\" b", {"a", "b"}},
        {"\"unterminated tail", {"unterminated tail"}},
        {"back\\slash \\\"q", {"back\\slash", "\\q"}},
        {"-open \"/My Files/set.qrxp\" -close", {"-open", "/My Files/set.qrxp", "-close"}},
    };
    for (const auto& row : rows) {
        TStringList list = listOf({"old"});
        list.ParseCommandLine(BString(row.text.c_str()));
        EXPECT_EQ(linesOf(list), row.args) << row.text;
    }
}

TEST(TStringListOrder, SortIsByteOrderAndObjectsTravelWithTheirLines) {
    int objects[5] = {};
    const char* texts[5] = {"b", "a", "B", "\xC3\xA9", "a b"};
    TStringList list;
    for (int i = 0; i < 5; ++i)
        list.Add(BString(texts[i]), &objects[i]);
    list.Sort();
    EXPECT_EQ(linesOf(list), (Lines{"B", "a", "a b", "b", "\xC3\xA9"}));
    for (int i = 0; i < list.Count(); ++i) {
        const int original = static_cast<int>(static_cast<int*>(list.GetObject(i)) - objects);
        EXPECT_STREQ(list.GetString(i).c_str(), texts[original]) << i;
    }
}

TEST(TStringListSearch, FindsLinesExactlyOrIgnoringCase) {
    TStringList list = listOf({"Alpha", "beta", "alpha"});
    EXPECT_EQ(list.IndexOf(BString("alpha")), 2);
    EXPECT_EQ(list.IndexOfIgnoreCase(BString("ALPHA")), 0);
    EXPECT_EQ(list.IndexOf(BString("gamma")), -1);
    EXPECT_EQ(list.AddIfNotExists(BString("BETA"), 1), 0);
    EXPECT_EQ(list.AddIfNotExists(BString("BETA"), 0), 1);
    EXPECT_EQ(list.AddIfNotExists(BString("BETA"), 0), 0);
    EXPECT_EQ(linesOf(list), (Lines{"Alpha", "beta", "alpha", "BETA"}));
    list.SetCapacity(100);
    EXPECT_GE(list.GetCapacity(), 100);
    list.SetCapacity(1);
    EXPECT_GE(list.GetCapacity(), 100);
}

TEST(TStringListFiles, SaveAndLoadKeepTheLines) {
    TestSupport::TempFolder folder;
    const BString name(folder.file("list.txt").c_str());
    TStringList list = listOf({"one", "", "x=\"y\"", "\xC3\xA9"});
    ASSERT_EQ(list.SaveToFile(name), 1);
    EXPECT_EQ(folder.readFile("list.txt"), "one\n\nx=\"y\"\n\xC3\xA9\n");
    EXPECT_EQ(folder.names(), Lines{"list.txt"});  // no temporary file left behind

    TStringList loaded;
    ASSERT_EQ(loaded.LoadFromFile(name), 1);
    EXPECT_EQ(linesOf(loaded), linesOf(list));

    folder.write("bom.txt", "\xEF\xBB\xBF[strings]\r\nk=v\r\n");
    ASSERT_EQ(loaded.LoadFromFile(BString(folder.file("bom.txt").c_str())), 1);
    EXPECT_EQ(linesOf(loaded), (Lines{"[strings]", "k=v"}));

    folder.write("empty.txt", "");
    ASSERT_EQ(loaded.LoadFromFile(BString(folder.file("empty.txt").c_str())), 1);
    EXPECT_EQ(loaded.Count(), 0);
}

TEST(TStringListFiles, FailuresReportZeroAndChangeNothing) {
    TestSupport::TempFolder folder;
    TStringList list = listOf({"kept"});
    EXPECT_EQ(list.LoadFromFile(BString(folder.file("missing.txt").c_str())), 0);
    EXPECT_EQ(linesOf(list), Lines{"kept"});
    EXPECT_EQ(list.LoadFromFile(BString(folder.path().c_str())), 0);
    EXPECT_EQ(linesOf(list), Lines{"kept"});

    EXPECT_EQ(list.SaveToFile(BString(folder.file("no/such/folder.txt").c_str())), 0);
    ::mkdir(folder.file("dir").c_str(), 0700);
    folder.write("dir/inside", "x");
    EXPECT_EQ(list.SaveToFile(BString(folder.file("dir").c_str())), 0);
    EXPECT_EQ(folder.readFile("dir/inside"), "x");
    EXPECT_EQ(folder.names(), Lines{"dir"});
}

TEST(THashStringSet, GivesProcessWideIdsIgnoringCase) {
    THashStringSet set;
    const int first = set.getID(BString("Timer"), 1);
    EXPECT_GE(first, 1);
    EXPECT_EQ(set.getID(BString("TIMER"), 0), first);
    EXPECT_EQ(set.getID(BString("timer"), 1), first);
    EXPECT_EQ(set.getID(BString("other"), 0), 0);
    const int second = set.getID(BString("other"), 1);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(THashStringSet::IDCounter, second + 1);

    set.Clear();
    EXPECT_EQ(set.getID(BString("timer"), 0), 0);
    EXPECT_EQ(set.getID(BString("timer"), 1), second + 1);
    THashStringSet another;
    EXPECT_EQ(another.getID(BString("timer"), 1), second + 2);
}

}  // namespace
}  // namespace Tr
