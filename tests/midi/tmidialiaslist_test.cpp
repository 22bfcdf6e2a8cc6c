#include "midi/tmidialiaslist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/text/exception.h"
#include "midi/tmidialiasmanager.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace {

using Test::MidiSingletonsTest;

std::vector<std::string> namesOf(const TMidiAliasList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.count; ++i)
        names.emplace_back(list.GetAlias(i)->name.c_str());
    return names;
}

TMidiAlias* alias(const char* name, TAliasType type)
{
    return TMidiAliasManager::instance()->GetAliasByName(name, type, 1);
}

using AliasLists = MidiSingletonsTest;

TEST_F(AliasLists, ExportWritesTheCountAndTheNamesOfOneType)
{
    TMidiAliasList list;
    list.Add(alias("A", atMidiOut));
    list.Add(alias("In 1", atMidiIn));
    list.Add(alias("Out 2", atMidiOut));

    EXPECT_STREQ(list.ExportToString(atMidiOut).c_str(), "MIDA00020001A0005Out 2");
    EXPECT_STREQ(list.ExportToString(atMidiIn).c_str(), "MIDA00010004In 1");
    EXPECT_STREQ(list.ExportToString(atSerialPort).c_str(), "MIDA0000");
    EXPECT_STREQ(TMidiAliasList().ExportToString(atMidiOut).c_str(), "MIDA0000");
}

TEST(AliasListExport, WritesNoMoreNamesThanTheCountCanSay)
{
    // Aliases of our own, added without the duplicate test, so that the list is quick to make.
    std::vector<std::unique_ptr<TMidiAlias>> owned;
    TMidiAliasList list;
    for (int i = 0; i < 65537; ++i) {
        owned.emplace_back(new TMidiAlias("n", "", atMidiOut));
        list.add(owned.back().get());
    }
    const BString text = list.ExportToString(atMidiOut);
    EXPECT_STREQ(text.substr(0, 8).c_str(), "MIDAFFFF");
    EXPECT_EQ(text.length(), 8 + 65535 * 5);
}

TEST_F(AliasLists, ImportReadsTheBlockAtThePosition)
{
    const struct {
        const char* text;
        int position;
        int consumed;
        std::vector<std::string> names;
    } rows[] = {
        {"MIDA0000", 0, 8, {}},
        {"xxMIDA00010001A", 2, 13, {"A"}},
        {"MIDA00020001A0005Out 2tail", 0, 22, {"A", "Out 2"}},
        // Count 3, two names: reading stops at the end of the text.
        {"MIDA00030001A0001B", 0, 18, {"A", "B"}},
        // Count 1 of two: the rest is the caller's text.
        {"MIDA00010001A0001B", 0, 13, {"A"}},
        {"MIDA000a0001A", 0, 13, {"A"}},
        {"MIDA00020001A0001A", 0, 18, {"A"}},
        {"MIDA00zz0001A", 0, 8, {}},
        {"MIDA0001", 0, 8, {}},
        {"MIDA", 0, 8, {}},
        {"MIDA01", 0, 8, {}},
        {"mida00010001A", 0, 0, {}},
        {"MID", 0, 0, {}},
        {"", 0, 0, {}},
        {"MIDA00010001A", 1, 0, {}},
        {"MIDA00010001A", 14, 0, {}},
        {"MIDA00010001A", -1, 0, {}},
        {"MIDA00010001A", 13, 0, {}},
    };
    for (const auto& row : rows) {
        TMidiAliasList list;
        list.Add(alias("stale", atMidiOut));
        EXPECT_EQ(list.ImportFromString(row.text, row.position, atMidiOut), row.consumed)
            << row.text << " @" << row.position;
        EXPECT_EQ(namesOf(list), row.names) << row.text << " @" << row.position;
        for (int i = 0; i < list.count; ++i)
            EXPECT_EQ(list.GetAlias(i)->type.load(), atMidiOut) << row.text;
    }
}

TEST_F(AliasLists, ImportOfAMalformedNameThrowsAndKeepsTheNamesBeforeIt)
{
    const struct {
        const char* text;
        std::vector<std::string> kept;
    } rows[] = {
        {"MIDA00010005AB", {}},          // cut inside a name's bytes
        {"MIDA0001000", {}},             // ends within a length field
        {"MIDA00020001A00zzB", {"A"}},   // length field not hexadecimal
        {"MIDA00020001AFFFFxyz", {"A"}}, // announces more bytes than are left
    };
    for (const auto& row : rows) {
        TMidiAliasList list;
        try {
            list.ImportFromString(row.text, 0, atMidiIn);
            ADD_FAILURE() << "no exception for " << row.text;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "illegal ini format") << row.text;
        }
        EXPECT_EQ(namesOf(list), row.kept) << row.text;
    }
}

TEST_F(AliasLists, ImportResolvesNamesThroughTheAliasManager)
{
    TMidiAliasManager* manager = TMidiAliasManager::instance();
    TMidiAlias* known = manager->AddAlias("Known", "Port 1", atMidiIn) >= 0
                            ? manager->GetAliasByName("Known", atMidiIn, 0)
                            : nullptr;
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->flags, 0u);

    TMidiAliasList list;
    EXPECT_EQ(list.ImportFromString("MIDA00020005Known0003New", 0, atMidiIn), 24);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.GetAlias(0), known);
    EXPECT_EQ(known->flags & 1u, 1u);
    TMidiAlias* fresh = list.GetAlias(1);
    EXPECT_EQ(fresh, manager->GetAliasByName("New", atMidiIn, 0));
    EXPECT_EQ(fresh->type.load(), atMidiIn);
    EXPECT_TRUE(fresh->deviceName.isEmpty());
    EXPECT_EQ(fresh->flags & 1u, 1u);
    EXPECT_EQ(fresh->devIndex.load(), -1);
    // The same name for the other type is another alias.
    EXPECT_EQ(manager->GetAliasByName("New", atMidiOut, 0), nullptr);
}

TEST_F(AliasLists, ExportedTextReadsBackByteForByte)
{
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"A"},
        {"Out", "out", "Deck, left", "Tr\xc3\xa4ger", "with \"quote\"", ""},
        {"MIDA0001", "0000", "a\r\nb"},
    };
    for (const auto& names : lists) {
        TMidiAliasList list;
        for (const auto& n : names)
            list.Add(alias(n.c_str(), atMidiOut));
        const BString text = list.ExportToString(atMidiOut);
        const BString framed = BString("ab") + text + "rest";

        TMidiAliasList back;
        EXPECT_EQ(back.ImportFromString(framed, 2, atMidiOut), text.length()) << text.c_str();
        EXPECT_EQ(namesOf(back), names) << text.c_str();
        EXPECT_STREQ(back.ExportToString(atMidiOut).c_str(), text.c_str());
    }
}

TEST_F(AliasLists, DisplayFormSeparatesByCommaQuotesCommasAndSkipsRemovedAliases)
{
    TMidiAliasManager* manager = TMidiAliasManager::instance();
    TMidiAlias* a = alias("A", atMidiOut);
    TMidiAlias* b = alias("B", atMidiOut);
    TMidiAlias* comma = alias("Deck, left", atMidiIn);
    TMidiAlias* removed = alias("Gone", atMidiOut);
    manager->RemoveAlias(manager->IndexOfByRef(removed));

    const struct {
        std::vector<TMidiAlias*> items;
        const char* text;
    } rows[] = {
        {{}, ""},
        {{a, b}, "A, B"},
        {{a, removed}, "A"},
        {{removed}, ""},
        {{comma, a}, "\"Deck, left\", A"},
        {{removed, b, comma}, "B, \"Deck, left\""},
    };
    for (const auto& row : rows) {
        TMidiAliasList list;
        for (TMidiAlias* item : row.items)
            list.Add(item);
        EXPECT_STREQ(list.getCommaSeparatedString().c_str(), row.text) << row.text;
    }
}

TEST_F(AliasLists, AddSkipsNullAndDuplicatesAndAssignFromReplaces)
{
    TMidiAlias* a = alias("A", atMidiOut);
    TMidiAlias* b = alias("B", atMidiOut);
    TMidiAlias* c = alias("C", atMidiOut);

    TMidiAliasList list;
    list.Add(static_cast<TMidiAlias*>(nullptr));
    list.Add(a);
    list.Add(a);
    list.Add(b);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"A", "B"}));

    TMidiAliasList other;
    other.Add(c);
    other.Add(a);
    list.Add(&other);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"A", "B", "C"}));
    list.Add(static_cast<const TMidiAliasList*>(nullptr));
    EXPECT_EQ(list.count, 3);

    list.AssignFrom(&other);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"C", "A"}));
    list.AssignFrom(&list);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"C", "A"}));
    list.AssignFrom(nullptr);
    EXPECT_EQ(list.count, 0);
}

TEST_F(AliasLists, QueriesCompareNamesExactly)
{
    TMidiAlias* upper = alias("Out", atMidiOut);
    TMidiAlias* lower = alias("out", atMidiOut);
    TMidiAlias* input = alias("Out", atMidiIn);
    ASSERT_NE(upper, lower);
    ASSERT_NE(upper, input);

    TMidiAliasList list;
    list.Add(input);
    list.Add(upper);
    list.Add(lower);
    EXPECT_EQ(list.GetAliasByName("Out"), input);
    EXPECT_EQ(list.GetAliasByName("out"), lower);
    EXPECT_EQ(list.GetAliasByName("OUT"), nullptr);
    EXPECT_EQ(list.GetAliasByNameAndType("Out", atMidiOut), upper);
    EXPECT_EQ(list.GetAliasByNameAndType("out", atMidiIn), nullptr);
    EXPECT_EQ(list.Exists("out", atMidiOut), 1);
    EXPECT_EQ(list.Exists("Out ", atMidiOut), 0);
    EXPECT_EQ(list.GetCountOfType(atMidiOut), 2);
    EXPECT_EQ(list.GetCountOfType(atSerialPort), 0);
}

TEST_F(AliasLists, DeviceIndexAndTypeQueriesSeeTheBinding)
{
    TMidiAlias* bound = alias("Bound", atMidiOut);
    TMidiAlias* unbound = alias("Unbound", atMidiOut);
    bound->devIndex = 3;
    bound->devType = 0x4944494Du;

    TMidiAliasList empty;
    EXPECT_EQ(empty.ContainsMidiManagerDevIndex(-1), 0);

    TMidiAliasList list;
    list.Add(bound);
    EXPECT_EQ(list.ContainsMidiManagerDevIndex(3), 1);
    EXPECT_EQ(list.ContainsMidiManagerDevIndex(-1), 0);
    EXPECT_EQ(list.ContainsMidiManagerDevType(0x4944494Du), 1);
    EXPECT_EQ(list.ContainsMidiManagerDevType(0), 0);
    // -1 stands for "not bound", so it matches any unbound entry.
    list.Add(unbound);
    EXPECT_EQ(list.ContainsMidiManagerDevIndex(-1), 1);
    EXPECT_EQ(list.ContainsMidiManagerDevType(0), 1);
    EXPECT_EQ(list.ContainsMidiManagerDevIndex(4), 0);
}

} // namespace
} // namespace Tr
