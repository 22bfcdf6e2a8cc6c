#include "runtime/keys/keytable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace Tr {
namespace {

constexpr uint32_t kFn = 0x00800000;
constexpr uint32_t kNumpad = 0x00200000;
constexpr uint32_t kHelp = 0x00400000;

struct Row {
    unsigned winVK = 0;
    unsigned scan = 0;
    int ext = 0;
    std::string name;
    unsigned ch = 0;
    unsigned key = 0xFFFF;
    uint32_t flags = 0;
};

std::vector<unsigned> hexList(const char* text)
{
    std::vector<unsigned> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(static_cast<unsigned>(std::stoul(word, nullptr, 16)));
    return out;
}

// The key table as the keyboard documentation lists it: rules for the letters, digits,
// function keys and keypad digits, one line per other key, and empty rows for the rest.
std::map<unsigned, Row> expectedTable()
{
    std::map<unsigned, Row> rows;
    const auto letterScan = hexList("1E 30 2E 20 12 21 22 23 17 24 25 26 32 31 18 19 10 13 1F 14 16 2F 11 2D 15 2C");
    const auto letterKey = hexList("00 0B 08 02 0E 03 05 04 22 26 28 25 2E 2D 1F 23 0C 0F 01 11 20 09 0D 07 10 06");
    for (unsigned i = 0; i < 26; ++i)
        rows[0x41 + i] = {0x41 + i, letterScan[i], 0, std::string(1, char('A' + i)),
                          unsigned('a' + i), letterKey[i], 0};
    const auto digitScan = hexList("0B 02 03 04 05 06 07 08 09 0A");
    const auto digitKey = hexList("1D 12 13 14 15 17 16 1A 1C 19");
    for (unsigned i = 0; i < 10; ++i)
        rows[0x30 + i] = {0x30 + i, digitScan[i], 0, std::string(1, char('0' + i)),
                          unsigned('0' + i), digitKey[i], 0};
    const auto fScan = hexList("3B 3C 3D 3E 3F 40 41 42 43 44 57 58 7C 7D 7E 7F 80 81 82 83 84 85 86 87");
    const auto fKey = hexList("7A 78 63 76 60 61 62 64 65 6D 67 6F 69 6B 71 6A 40 4F 50");
    for (unsigned i = 0; i < 24; ++i)
        rows[0x70 + i] = {0x70 + i, fScan[i], 0, "F" + std::to_string(i + 1),
                          i < 19 ? 0x10u : 0u, i < 19 ? fKey[i] : 0xFFFFu, 0};
    const auto padScan = hexList("52 4F 50 51 4B 4C 4D 47 48 49");
    const auto padKey = hexList("52 53 54 55 56 57 58 59 5B 5C");
    for (unsigned i = 0; i < 10; ++i)
        rows[0x60 + i] = {0x60 + i, padScan[i], 0, "Num " + std::to_string(i),
                          unsigned('0' + i), padKey[i], kNumpad};

    // vk | name | scan | ext | char | key | flags ("-" = none)
    const char* lines[] = {
        "08|Backspace|0E|0|0008|33|-", "09|Tab|0F|0|0009|30|-", "0C|clear|-|0|F739|47|fn",
        "0D|Return|1C|0|000D|24|-", "10|Shift|2A|0|-|-|-", "11|Ctrl|1D|0|-|-|-",
        "12|Option|38|0|-|-|-", "13|Pause|45|0|-|-|-", "14|Caps Lock|3A|0|-|-|-",
        "15|Kana|-|0|-|-|-", "17|Junja|-|0|-|-|-", "18|Final|-|0|-|-|-", "19|Kanji|-|0|-|-|-",
        "1B|Esc|01|0|001B|35|-", "1C|Convert|-|0|-|-|-", "1D|Non Convert|-|0|-|-|-",
        "1E|Accept|-|0|-|-|-", "1F|Mode Change|-|0|-|-|-", "20|Space|39|0|0020|31|-",
        "21|Page Up|49|1|F72C|74|fn", "22|Page Down|51|1|F72D|79|fn", "23|End|4F|1|F72B|77|fn",
        "24|Home|47|1|F729|73|fn", "25|Left|4B|1|F702|7B|numpad fn",
        "26|Up|48|1|F700|7E|numpad fn", "27|Right|4D|1|F703|7C|numpad fn",
        "28|Down|50|1|F701|7D|numpad fn", "29|Select|-|0|-|-|-", "2A|Print|-|0|-|-|-",
        "2B|Execute|-|0|-|-|-", "2C|Snapshot|37|1|-|-|-",
        "2D|Insert|52|1|-|-|-",  // no key code: 0x53 is keypad 1's
        "2E|Delete|53|1|F728|75|fn", "2F|Help|-|0|F746|72|help fn",
        "5B|Command|5B|1|-|-|-", "5C|Right Command|5C|1|-|-|-", "5D|Apps|5D|1|-|-|-",
        "5F|Sleep|5F|1|-|-|-", "6A|Num *|37|0|002A|43|numpad", "6B|Num +|4E|0|002B|45|numpad",
        "6C|Separator|-|0|-|-|-", "6D|Num -|4A|0|002D|4E|numpad", "6E|Num .|53|0|002E|41|numpad",
        "6F|Num /|35|1|002F|4B|numpad", "90|Num Lock|45|1|-|-|-", "91|Scroll Lock|46|0|-|-|-",
        "92|Num =|-|0|003D|51|numpad", "A0|Left Shift|2A|0|-|-|-", "A1|Right Shift|36|0|-|-|-",
        "A2|Left Ctrl|1D|0|-|-|-", "A3|Right Ctrl|1D|1|-|-|-", "A4|Left Option|38|0|-|-|-",
        "A5|Right Option|38|1|-|-|-", "A6|Browser Back|-|1|-|-|-",
        "A7|Browser Forward|-|1|-|-|-", "A8|Browser Refresh|-|1|-|-|-",
        "A9|Browser Stop|-|1|-|-|-", "AA|Search|65|1|-|-|-", "AB|Browser Favorites|66|1|-|-|-",
        "AC|Browser Home|32|1|-|-|-", "AD|Mute|20|1|-|-|-", "AE|Volume -|2E|1|-|-|-",
        "AF|Volume +|30|1|-|-|-", "B0|Next Track|19|1|-|-|-", "B1|Prev Track|10|1|-|-|-",
        "B2|Stop|24|1|-|-|-", "B3|Play/Pause|22|1|-|-|-", "B4|Start Mail|6C|1|-|-|-",
        "B5|Start Media|-|1|-|-|-", "B6|Start App 1|-|1|-|-|-", "B7|Start App 2|-|1|-|-|-",
        "BA|;|27|0|003B|29|-", "BB|=|0D|0|003D|18|-", "BC|,|33|0|002C|2B|-",
        "BD|-|0C|0|002D|1B|-", "BE|.|34|0|002E|2F|-", "BF|/|35|0|002F|2C|-",
        "C0|`|29|0|0060|32|-", "DB|[|1A|0|005B|21|-", "DC|\\|2B|0|005C|2A|-",
        "DD|]|1B|0|005D|1E|-", "DE|'|28|0|0027|27|-", "E1|AX|-|0|-|-|-", "E2|<|56|0|005C|2A|-",
        "EE||5A|0|-|-|-", "F9||5D|0|-|-|-",
    };
    for (const char* line : lines) {
        std::vector<std::string> f;
        std::string part;
        std::istringstream in(line);
        while (std::getline(in, part, '|'))
            f.push_back(part);
        Row r;
        r.winVK = static_cast<unsigned>(std::stoul(f[0], nullptr, 16));
        r.name = f[1];
        r.scan = f[2] == "-" ? 0 : static_cast<unsigned>(std::stoul(f[2], nullptr, 16));
        r.ext = std::stoi(f[3]);
        r.ch = f[4] == "-" ? 0 : static_cast<unsigned>(std::stoul(f[4], nullptr, 16));
        r.key = f[5] == "-" ? 0xFFFF : static_cast<unsigned>(std::stoul(f[5], nullptr, 16));
        if (f[6].find("fn") != std::string::npos)
            r.flags |= kFn;
        if (f[6].find("numpad") != std::string::npos)
            r.flags |= kNumpad;
        if (f[6].find("help") != std::string::npos)
            r.flags |= kHelp;
        rows[r.winVK] = r;
    }
    for (unsigned vk = 0; vk < 256; ++vk) {
        if (rows.count(vk) == 0)
            rows[vk] = {vk, 0, 0, "", 0, 0xFFFF, 0};
    }
    rows[256] = {0x0D, 0x1C, 1, "Num Enter", 0x0003, 0x4C, 0};
    return rows;
}

TEST(KeyMapTable, HoldsEveryRowAsTheKeyboardDocumentationListsIt)
{
    const auto expected = expectedTable();
    ASSERT_EQ(expected.size(), 257u);
    for (const auto& item : expected) {
        const unsigned i = item.first;
        const Row& want = item.second;
        const TKeyTableEntryTag& got = KeyMapTable[i];
        char label[16];
        std::snprintf(label, sizeof label, "row 0x%02X", i);
        ASSERT_NE(got.name, nullptr) << label;
        EXPECT_EQ(got.winVK, want.winVK) << label;
        EXPECT_EQ(got.winScanCode, want.scan) << label;
        EXPECT_EQ(got.extended, want.ext) << label;
        EXPECT_EQ(std::string(got.name), want.name) << label;
        EXPECT_EQ(got.macCharCode, want.ch) << label;
        EXPECT_EQ(got.macKeyCode, want.key) << label;
        EXPECT_EQ(got.macFlags, want.flags) << label;
    }
}

TEST(KeyTableLookups, SearchRowsInOrderAndTakeTheFirstMatch)
{
    EXPECT_EQ(getKeyTableEntry(0), &KeyMapTable[0]);
    EXPECT_EQ(getKeyTableEntry(256), &KeyMapTable[256]);
    EXPECT_EQ(getKeyTableEntry(257), nullptr);
    EXPECT_EQ(getKeyTableEntry(-1), nullptr);

    const TKeyTableEntryTag* row = nullptr;
    EXPECT_EQ(getKeyTableEntryByWinVK(256, &row), 1);
    EXPECT_EQ(row, &KeyMapTable[256]);
    row = nullptr;
    EXPECT_EQ(getKeyTableEntryByWinVK(257, &row), 0);
    EXPECT_EQ(row, nullptr);

    const struct {
        unsigned scan;
        int ext;
        int index;
    } byScan[] = {
        {0x2A, 0, 0x10},   // Shift before Left Shift
        {0x1D, 0, 0x11},   {0x1D, 1, 0xA3},
        {0x1C, 0, 0x0D},   {0x1C, 1, 256},   // the keypad Enter key
        {0x1C, 7, 256},    // any non-zero extended flag
        {0x4B, 0, 0x64},   {0x4B, 1, 0x25},
        {0x5D, 0, 0xF9},   {0x5D, 1, 0x5D},
        {0x00, 0, 0x00},   {0x00, 1, 0xA6},  // rows without a scan code match scan 0
        {0x99, 0, -1},     {256, 0, -1},     {0x1E, 1, -1},
    };
    for (const auto& r : byScan) {
        EXPECT_EQ(getKeyTableIndexByWinScanCode(r.scan, r.ext), r.index)
            << std::hex << r.scan << " ext " << r.ext;
        row = nullptr;
        EXPECT_EQ(getKeyTableEntryByWinScanCode(r.scan, r.ext, &row), r.index >= 0 ? 1 : 0);
        EXPECT_EQ(row, r.index >= 0 ? &KeyMapTable[r.index] : nullptr);
    }

    const struct {
        unsigned short ch;
        int index;
    } byChar[] = {
        {'a', 0x41}, {'0', 0x30}, {0x10, 0x70},
        {'=', 0xBB},  // the keypad's "=" carries a flag
        {'*', -1},    {0xF702, -1}, {0x5C, 0xDC}, {3, 256}, {0, -1},
    };
    for (const auto& r : byChar)
        EXPECT_EQ(getKeyTableIndexByMacCharCode(r.ch), r.index) << std::hex << r.ch;

    const struct {
        unsigned key;
        int index;
    } byKey[] = {
        {0x2A, 0xDC},  // not "<", which carries the same code further down
        {0x53, 0x61},  // keypad 1, not Insert
        {0x00, 0x41},  {0x4C, 256}, {0x7B, 0x25}, {0x1234, -1},
    };
    for (const auto& r : byKey)
        EXPECT_EQ(getKeyTableIndexByMacKeyCode(r.key), r.index) << std::hex << r.key;
}

TEST(KeyTableLookups, GiveNamesOnlyForRowsThatHaveOne)
{
    EXPECT_STREQ(GetVKKeyNameText(0x41), "A");
    EXPECT_STREQ(GetVKKeyNameText(0xDC), "\\");
    EXPECT_STREQ(GetVKKeyNameText(256), "Num Enter");
    EXPECT_EQ(GetVKKeyNameText(0x00), nullptr);
    EXPECT_EQ(GetVKKeyNameText(0xEE), nullptr);
    EXPECT_EQ(GetVKKeyNameText(257), nullptr);

    EXPECT_STREQ(GetScanCodeKeyNameText(0x2A, 0), "Shift");
    EXPECT_STREQ(GetScanCodeKeyNameText(0x1C, 1), "Num Enter");
    EXPECT_STREQ(GetScanCodeKeyNameText(0x5D, 1), "Apps");
    // The first match has no name, and the search stops there.
    EXPECT_EQ(GetScanCodeKeyNameText(0x5D, 0), nullptr);
    EXPECT_EQ(GetScanCodeKeyNameText(0x00, 0), nullptr);
    EXPECT_EQ(GetScanCodeKeyNameText(0x99, 0), nullptr);
    EXPECT_EQ(GetScanCodeKeyNameText(300, 0), nullptr);

    EXPECT_EQ(IsExtendedBitSetForWinVK(0x25), 1);
    EXPECT_EQ(IsExtendedBitSetForWinVK(0x41), 0);
    EXPECT_EQ(IsExtendedBitSetForWinVK(256), 1);
    EXPECT_EQ(IsExtendedBitSetForWinVK(257), 0);
}

TEST(FixUpCustomVKCode, ReplacesOnlyTheKeypadEnterKey)
{
    unsigned short vk = 256, scan = 0;
    int ext = 0;
    EXPECT_EQ(FixUpCustomVKCode(&vk, &scan, &ext, 0), 1);
    EXPECT_EQ(vk, 256);
    EXPECT_EQ(scan, 0x1C);
    EXPECT_EQ(ext, 1);
    EXPECT_EQ(FixUpCustomVKCode(&vk, &scan, &ext, 1), 1);
    EXPECT_EQ(vk, 0x0D);

    vk = 0x41;
    scan = 7;
    ext = 5;
    EXPECT_EQ(FixUpCustomVKCode(&vk, &scan, &ext, 1), 0);
    EXPECT_EQ(vk, 0x41);
    EXPECT_EQ(scan, 7);
    EXPECT_EQ(ext, 5);
}

TEST(MapVirtualKey, MapsBothWaysThroughTheTable)
{
    const struct {
        unsigned code;
        unsigned type;
        unsigned result;
    } rows[] = {
        {0x25, 0, 0x14B}, {0x41, 0, 0x1E},  {256, 0, 0x11C}, {257, 0, 0},   {0x07, 0, 0},
        {0x11D, 1, 0xA3}, {0x1D, 1, 0x11},  {0x11C, 1, 0x0D},  // row 256's winVK
        {0x1E, 1, 0x41},  {0x1FF, 1, 0},    {0x200, 1, 0},   {0x99, 1, 0},
        {0x25, 2, 0},     {0x25, 3, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(MapVirtualKey(r.code, r.type), r.result)
            << std::hex << r.code << " type " << r.type;
}

TEST(GetKeyNameText, CopiesTheNameAndEndsItWhenThereIsRoom)
{
    const struct {
        unsigned lParam;
        int size;
        int result;
        const char* buffer;  // the whole buffer afterwards, '#' where nothing was written
    } rows[] = {
        {0x2A0000, 8, 5, "Shift\0##"},
        {0x2A0000, 5, 5, "Shift###"},  // no room for the zero
        {0x2A0000, 3, 3, "Shi#####"},
        {0x2AFFFF, 8, 5, "Shift\0##"},     // the low bits are not looked at
        {0x11D0000, 8, 8, "Right Ct"},  // extended flag in bit 24
        {0x1C0000 | 0x1000000, 8, 8, "Num Ente"},
        {0x2000000 | 0x2A0000, 8, 0, "########"},  // bits above 24
        {0x990000, 8, 0, "########"},
        {0x5A0000, 8, 0, "\0#######"},  // a row without a name: an empty text
        {0x2A0000, 0, 0, "########"},
        {0x2A0000, -1, 0, "########"},
    };
    for (const auto& r : rows) {
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(GetKeyNameText(r.lParam, buffer, r.size), r.result) << std::hex << r.lParam;
        EXPECT_EQ(std::string(buffer, 8), std::string(r.buffer, 8)) << std::hex << r.lParam;
    }
    EXPECT_EQ(GetKeyNameText(0x2A0000, nullptr, 8), 0);
}

TEST(GetMacCharCode, FindsTheRowByKeyOrByScanCode)
{
    const struct {
        unsigned vk, scan;
        int ext;
        int result;
        bool written;
        unsigned short ch, key;
        unsigned long flags;
    } rows[] = {
        {0x41, 0, 0, 1, true, 'a', 0x00, 0},
        {0x25, 0, 0, 1, true, 0xF702, 0x7B, kNumpad | kFn},
        {0x10, 0, 0, 0, true, 0, 0xFFFF, 0},  // written, but no character
        {0x00, 0x1C, 1, 1, true, 3, 0x4C, 0},
        {0xFF, 0x1E, 0, 1, true, 'a', 0x00, 0},
        {256, 0, 0, 1, true, 3, 0x4C, 0},
        {257, 0, 0, 0, false, 0, 0, 0},
        {0x00, 0, 0, 0, false, 0, 0, 0},
        {0x00, 256, 0, 0, false, 0, 0, 0},
        {0x00, 0x99, 0, 0, false, 0, 0, 0},
    };
    for (const auto& r : rows) {
        unsigned short ch = 0x7777, key = 0x7777;
        unsigned long flags = 0x7777;
        EXPECT_EQ(GetMacCharCode(r.vk, r.scan, r.ext, &ch, &key, &flags), r.result)
            << std::hex << r.vk << " " << r.scan;
        if (r.written) {
            EXPECT_EQ(ch, r.ch) << std::hex << r.vk << " " << r.scan;
            EXPECT_EQ(key, r.key) << std::hex << r.vk << " " << r.scan;
            EXPECT_EQ(flags, r.flags) << std::hex << r.vk << " " << r.scan;
        } else {
            EXPECT_EQ(ch, 0x7777) << std::hex << r.vk << " " << r.scan;
            EXPECT_EQ(key, 0x7777);
            EXPECT_EQ(flags, 0x7777u);
        }
    }
}

}  // namespace
}  // namespace Tr
