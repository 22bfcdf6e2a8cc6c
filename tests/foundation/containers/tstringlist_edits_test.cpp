// Edits of name=value lists and command lines against models of their rules: the line that
// DeleteKey and SetValue take out is only marked and closed up later, which no reader may
// ever see.

#include "foundation/containers/tstringlist.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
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

// The name of a line of the simple kinds the model uses (no quotes): leading blanks skipped,
// ";" a comment, the text before the first "=" without its trailing blanks.
std::string modelName(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == ';')
        return "";
    const size_t eq = line.find('=', i);
    if (eq == std::string::npos)
        return "";
    size_t end = eq;
    while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    return line.substr(i, end - i);
}

std::string modelValue(const Lines& lines, const std::string& name) {
    std::string value;
    for (const std::string& line : lines) {
        if (!name.empty() && modelName(line) == name)
            value = line.substr(line.find('=') + 1);
    }
    return value;
}

bool modelHas(const Lines& lines, const std::string& name) {
    for (const std::string& line : lines) {
        if (modelName(line) == name)
            return true;
    }
    return false;
}

// Random edits and reads of one list, each step checked against the model: the lines in
// order with their objects, the values, the first line of a name.
TEST(TStringListEdits, RandomEditsAndReadsMatchAModel) {
    std::mt19937 rng(4711);
    // Lines of each kind, around a key number: plain, blank-padded, comment, empty, raw, and
    // a second line of a name.
    const auto lineOfKind = [](unsigned kind, int k) -> std::string {
        const std::string n = std::to_string(k);
        switch (kind) {
            case 0:
                return "k" + n + "=v";
            case 1:
                return " k" + n + " =spaced";
            case 2:
                return "; k" + n + "=comment";
            case 3:
                return "";
            case 4:
                return "raw " + n;
            default:
                return "k" + n + "=twin";
        }
    };
    TStringList list;
    Lines model;
    std::vector<void*> objects;  // the model of the object pointers
    int serial = 0;
    for (int step = 0; step < 6000; ++step) {
        const std::string name = "k" + std::to_string(rng() % 24);
        const std::string label = "step " + std::to_string(step);
        switch (rng() % 10) {
            case 0:
            case 1:
            case 2: {
                const std::string value = "v" + std::to_string(++serial);
                list.SetValue(BString(name.c_str()), BString(value.c_str()));
                const size_t at = [&] {
                    for (size_t i = 0; i < model.size(); ++i)
                        if (modelName(model[i]) == name)
                            return i;
                    return model.size();
                }();
                if (at < model.size()) {
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(at));
                }
                model.push_back(name + "=" + value);
                objects.push_back(nullptr);
                break;
            }
            case 3: {
                const bool had = modelHas(model, name);
                ASSERT_EQ(list.DeleteKey(BString(name.c_str())), had ? 1 : 0) << label;
                for (size_t i = 0; i < model.size(); ++i) {
                    if (modelName(model[i]) == name) {
                        model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
                }
                break;
            }
            case 4: {
                const std::string line = lineOfKind(rng() % 6, static_cast<int>(rng() % 24));
                void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(step + 1));
                list.Add(BString(line.c_str()), object);
                model.emplace_back(line);
                objects.push_back(object);
                break;
            }
            case 5:
                if (!model.empty()) {
                    const int i = static_cast<int>(rng() % model.size());
                    list.Delete(i);
                    model.erase(model.begin() + i);
                    objects.erase(objects.begin() + i);
                }
                break;
            case 6: {
                const BString key(name.c_str());
                ASSERT_EQ(list.KeyExists(key), modelHas(model, name) ? 1 : 0) << label;
                ASSERT_EQ(std::string(list.GetValue(key).c_str()), modelValue(model, name))
                    << label;
                break;
            }
            case 7: {
                const BString key(name.c_str());
                int first = -1;
                for (size_t i = 0; i < model.size() && first < 0; ++i)
                    if (modelName(model[i]) == name)
                        first = static_cast<int>(i);
                ASSERT_EQ(list.ParseValues(&key), first) << label;
                break;
            }
            case 8: {
                // A copy taken between edits carries the same lines and goes its own way.
                TStringList copy(list);
                ASSERT_EQ(linesOf(copy), model) << label;
                copy.SetValue(BString(name.c_str()), BString("copy only"));
                ASSERT_EQ(std::string(copy.GetValue(BString(name.c_str())).c_str()),
                          "copy only")
                    << label;
                break;
            }
            case 9:
                ASSERT_EQ(list.Count(), static_cast<int>(model.size())) << label;
                break;
        }
        if (step % 50 == 0 || step > 5900) {
            ASSERT_EQ(linesOf(list), model) << label;
            for (int i = 0; i < list.Count(); ++i)
                ASSERT_EQ(list.GetObject(i), objects[static_cast<size_t>(i)]) << label;
        }
    }
}

// Every reader sees the list without the lines taken out, however many are waiting.
TEST(TStringListEdits, ReadersNeverSeeTakenOutLines) {
    const Lines start = {"; head", "a=1", "b=2", "", "c=3", "a=dup", "d=4"};
    auto fresh = [&] {
        TStringList list;
        for (const std::string& line : start)
            list.Add(BString(line.c_str()));
        list.DeleteKey(BString("a"));  // the first a=
        list.DeleteKey(BString("c"));
        list.SetValue(BString("b"), BString("20"));
        return list;
    };
    const Lines expected = {"; head", "", "a=dup", "d=4", "b=20"};
    {
        const TStringList list = fresh();
        EXPECT_EQ(list.Count(), 5);
        EXPECT_STREQ(list.GetText().c_str(), "; head\n\na=dup\nd=4\nb=20\n");
    }
    {
        const TStringList list = fresh();
        EXPECT_EQ(list.GetTextLen(1), 23);
    }
    {
        const TStringList list = fresh();
        EXPECT_EQ(list.IndexOf(BString("d=4")), 3);
        EXPECT_EQ(list.IndexOfIgnoreCase(BString("A=DUP")), 2);
    }
    {
        const TStringList list = fresh();
        EXPECT_STREQ(list.GetKey(4).c_str(), "b");
        EXPECT_EQ(linesOf(list), expected);
    }
    {
        TStringList list = fresh();
        list.Sort();
        EXPECT_EQ(linesOf(list), (Lines{"", "; head", "a=dup", "b=20", "d=4"}));
    }
    {
        TStringList list = fresh();
        list.SetString(1, BString("e=5"));
        list.SetObject(1, &list);
        EXPECT_EQ(linesOf(list), (Lines{"; head", "e=5", "a=dup", "d=4", "b=20"}));
        EXPECT_EQ(list.GetObject(1), &list);
        EXPECT_STREQ(list.GetValue(BString("e")).c_str(), "5");
    }
    {
        TStringList list = fresh();
        list.Add(list);
        EXPECT_EQ(list.Count(), 10);
        TStringList other;
        other = list;
        EXPECT_EQ(linesOf(other).size(), 10u);
        EXPECT_EQ(linesOf(other)[9], "b=20");
    }
    {
        TStringList list = fresh();
        list.Delete(0);
        EXPECT_EQ(linesOf(list), (Lines{"", "a=dup", "d=4", "b=20"}));
        EXPECT_EQ(list.AddIfNotExists(BString("a=dup"), 0), 0);
    }
    {
        TestSupport::TempFolder folder;
        const TStringList list = fresh();
        ASSERT_EQ(list.SaveToFile(BString(folder.file("l.txt").c_str())), 1);
        EXPECT_EQ(folder.readFile("l.txt"), "; head\n\na=dup\nd=4\nb=20\n");
    }
}

// Overwriting every key many times over without reading keeps the lines and the memory in
// bounds (taken-out lines are closed up once they are half the list).
TEST(TStringListEdits, ManyOverwritesKeepOneLinePerKey) {
    TStringList list;
    list.Add(BString("; keep me"));
    for (int round = 0; round < 50; ++round) {
        for (int k = 0; k < 200; ++k)
            list.SetValue(BString(("k" + std::to_string(k)).c_str()),
                          BString(std::to_string(round).c_str()));
    }
    EXPECT_EQ(list.Count(), 201);
    EXPECT_LE(list.GetCapacity(), 1024);
    EXPECT_STREQ(list.GetString(0).c_str(), "; keep me");
    EXPECT_STREQ(list.GetString(1).c_str(), "k0=49");
    EXPECT_STREQ(list.GetString(200).c_str(), "k199=49");
    EXPECT_STREQ(list.GetValue(BString("k7")).c_str(), "49");
}

// Splitting a command line against a model of its rule: quotes toggle and vanish, bytes of
// code 32 or below separate arguments outside quotes, no escapes.
TEST(TStringListEdits, CommandLinesSplitAsTheRuleSays) {
    const std::string longWord(200000, 'w');
    const std::string longQuoted = std::string(70000, 'x') + " \t" + std::string(70000, 'y');
    const struct {
        std::string text;
        Lines args;
    } rows[] = {
        {"a\"\"b", {"ab"}},
        {"\"\"\"\"", {}},
        {"\" \"", {" "}},
        {"\"a\tb\r\nc\"", {"a\tb\r\nc"}},
        {"one\x01two\x1Fthree four", {"one", "two", "three", "four"}},
        {"\x7F \x80\xFF", {"\x7F", "\x80\xFF"}},
        {"\xC3\xA9t\xC3\xA9 \"\xE2\x82\xAC 5\"", {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC 5"}},
        {"a\" b \"c d", {"a b c", "d"}},
        {"x \"", {"x"}},
        {"\"open", {"open"}},
        {"-\"\"-", {"--"}},
        {"\\\"a b\\\"", {"\\a b\\"}},
        {longWord, {longWord}},
        {"p \"" + longQuoted + "\" q", {"p", longQuoted, "q"}},
        {"  " + longWord + "  " + longWord + "\n", {longWord, longWord}},
    };
    for (const auto& row : rows) {
        TStringList list;
        list.Add(BString("old"));
        list.ParseCommandLine(BString(row.text.c_str()));
        const Lines args = linesOf(list);
        EXPECT_EQ(args, row.args) << row.text.substr(0, 40);
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_EQ(list.GetString(i).getCapacity(), list.GetString(i).length())
                << row.text.substr(0, 40);
            EXPECT_EQ(list.GetObject(i), nullptr);
        }
        EXPECT_GE(list.GetCapacity(), 20);
    }
}

}  // namespace
}  // namespace Tr
