#include "model/variables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/exception.h"
#include "foundation/containers/tstringlist.h"
#include "model/tglobaltranslateparams.h"
#include "model/tvarornumber.h"

namespace Tr {
namespace {

std::vector<std::string> linesOf(const TStringList& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.GetString(i).c_str());
    return lines;
}

TEST(VariableNames, EveryIndexRoundTripsThroughItsLowerCaseName)
{
    for (int index = 0; index < VarCount; ++index) {
        const BString name = getVariableFromIndex(index);
        ASSERT_EQ(name.length(), 2) << index;
        for (const char* p = name.c_str(); *p; ++p)
            EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << index;
        EXPECT_EQ(getVariableIndex(name), index) << name.c_str();
        const std::string upper = {static_cast<char>(toupper(name[0])),
                                   static_cast<char>(toupper(name[1]))};
        EXPECT_EQ(getVariableIndex(BString(upper.c_str())), index) << upper;
    }
}

TEST(VariableNames, NamesAndTheirIndexes)
{
    const struct {
        const char* text;
        int index;
    } rows[] = {
        {"oo", 0}, {"pp", 1}, {"PP", 1}, {"pP", 1}, {"xx", 9}, {"ga", 10}, {"gz", 35},
        {"g0", 36}, {"g9", 45}, {"ha", 46}, {"n9", 297}, {"ya", 298}, {"y0", 324},
        {"za", 334}, {"zz", 359}, {"z9", 369}, {"ppx", 1}, {"ga5", 10},
        // Two different letters from o to x, a first letter outside the set, a bad second one.
        {"ox", -1}, {"xo", -1}, {"op", -1}, {"aa", -1}, {"fa", -1}, {"g-", -1}, {"g", -1},
        {"", -1}, {"12", -1}, {" pp", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(getVariableIndex(BString(row.text)), row.index) << row.text;
}

TEST(VariableNames, PositionsCountFromOneAndTwoCharactersMustBeThere)
{
    const BString text("a=pp+Z9");
    const struct {
        int pos;
        int index;
    } rows[] = {{3, 1}, {6, 369}, {7, -1}, {8, -1}, {0, -1}, {-5, -1}, {100, -1},
                  {2147483647, -1}, {-2147483647 - 1, -1}};
    for (const auto& row : rows)
        EXPECT_EQ(getVariableIndexStr(text, row.pos), row.index) << row.pos;
    TVarOrNumber v;
    EXPECT_LE(parseVarOrNumber(text, 2147483647, v), 0);
    EXPECT_EQ(getVariableIndexImpl('p', 'p'), 1);
    EXPECT_EQ(getVariableIndexImpl('P', 'P'), -1); // no case folding in the raw form
}

TEST(VariableNames, InvalidIndexesHaveNoNameAndKindsFollowTheIndex)
{
    for (int index : {-1, 370, 1000, -2147483647 - 1})
        EXPECT_TRUE(getVariableFromIndex(index).isEmpty()) << index;
    EXPECT_TRUE(isLocalVariable(BString("xx")));
    EXPECT_FALSE(isLocalVariable(BString("ga")));
    EXPECT_TRUE(isGlobalVariable(BString("Z9")));
    EXPECT_FALSE(isGlobalVariable(BString("ox")));
    EXPECT_TRUE(isValidVariableIndex(369));
    EXPECT_FALSE(isValidVariableIndex(370));
    EXPECT_FALSE(isGlobalVariableIndex(9));
}

TEST(Variables, ReadAndWriteAddressLocalsAndGlobals)
{
    int locals[10] = {};
    int globals[360] = {};
    SetVariable(1, 11, locals, globals);
    SetVariable(10, 22, locals, globals);
    SetVariable(369, 33, locals, globals);
    EXPECT_EQ(locals[1], 11);
    EXPECT_EQ(globals[0], 22);
    EXPECT_EQ(globals[359], 33);
    EXPECT_EQ(GetVariable(1, locals, globals), 11);
    EXPECT_EQ(GetVariable(369, &locals, &globals), 33);
}

TEST(Variables, IndexesOutsideTheVariablesReadZeroAndWriteNothing)
{
    // Guard words around the arrays show any write beside them.
    struct {
        int before[4];
        int locals[10];
        int globals[360];
        int after[4];
    } mem = {};
    for (int index : {-1, -11, 370, 371, 100000}) {
        SetVariable(index, 7, mem.locals, mem.globals);
        SetVariable(index, 7, &mem.locals, &mem.globals);
        EXPECT_EQ(GetVariable(index, mem.locals, mem.globals), 0) << index;
    }
    for (int v : mem.before)
        EXPECT_EQ(v, 0);
    for (int v : mem.after)
        EXPECT_EQ(v, 0);
    for (int v : mem.locals)
        EXPECT_EQ(v, 0);
    for (int v : mem.globals)
        EXPECT_EQ(v, 0);
}

TEST(Variables, AMissingArrayReadsZeroAndTakesNoWrite)
{
    int locals[10] = {};
    int globals[360] = {};
    globals[5] = 9;
    EXPECT_EQ(GetVariable(3, nullptr, &globals), 0);
    EXPECT_EQ(GetVariable(15, &locals, nullptr), 0);
    EXPECT_EQ(GetVariable(15, nullptr, &globals), 9);
    SetVariable(3, 1, nullptr, &globals);
    SetVariable(15, 1, &locals, nullptr);
    EXPECT_EQ(globals[5], 9);
    for (int v : locals)
        EXPECT_EQ(v, 0);
}

struct FormatRow {
    const char* format;
    const char* result;
    std::vector<std::string> errors;
};

TEST(FormatVariables, SubstitutesSectionsAndReportsEachProblem)
{
    int locals[10] = {};
    int globals[360] = {};
    locals[1] = 5;      // pp
    locals[2] = 10;     // qq
    locals[3] = 255;    // rr
    locals[4] = 65;     // ss
    locals[5] = 0;      // tt
    locals[6] = 256;    // uu
    locals[7] = -1;     // vv
    globals[0] = 1234;  // ga
    globals[314] = 77;  // y0
    const std::string range0 = "ANSI value out of range: tt=0. Using ?.";
    const std::string unterminated =
        "unterminated % section. Specify %% for a single percent character.";
    const FormatRow rows[] = {
        {"key %pp%", "key 5", {}},
        {"%03d pp%", "005", {}},
        {"%X rr%", "FF", {}},
        {"%x rr%", "ff", {}},
        {"%4x qq%", "   a", {}},
        {"%04X qq%", "000A", {}},
        {"%10d ga%", "      1234", {}},
        {"%d ga%/%y0%", "1234/77", {}},
        {"%GA%", "1234", {}},
        {"100%%", "100%", {}},
        {"no sections", "no sections", {}},
        {"", "", {}},
        {"%c ss%", "A", {}},
        {"%c tt%", "?", {range0}},
        {"%c uu%", "?", {"ANSI value out of range: uu=256. Using ?."}},
        {"%c vv%", "?", {"ANSI value out of range: vv=-1. Using ?."}},
        {"%x vv%", "ffffffff", {}},
        {"%d vv%", "-1", {}},
        {"%ppx%", "5", {}}, // only two characters name the variable
        {"%42%", "42", {}}, // a number stands for itself
        {"%$1F%", "31", {}},
        {"%d 0x10%", "16", {}},
        {"%qz%", "0", {"not a variable: 'qz'"}},
        // A blank before the closing '%' makes "pp" the format and leaves the name empty.
        {"%pp %", "", {"not a variable: ''", "Unknown format specifier: pp"}},
        {"%5q pp%", "", {"Unknown format specifier: 5q"}},
        {"%0x pp%", "5", {"Warning: malformed format: length 0 is ignored."}},
        {"%-4d pp%", "5", {"Unknown extra format specifiers: -4d"}},
        {"%d pp qq%", "5", {"syntax error: 'qq'"}},
        {"%d pp qq rr%", "5", {"syntax error: 'qq rr'"}},
        {"50% off", "50", {unterminated}},
        {"tail%", "tail", {unterminated}},
        {"a %pp% b %qq", "a 5 b ", {unterminated}},
        {"%qz% and %c tt%", "0 and ?", {"not a variable: 'qz'", range0}},
    };
    for (const FormatRow& row : rows) {
        TStringList errors;
        const BString result = FormatVariables(BString(row.format), locals, globals, &errors);
        EXPECT_STREQ(result.c_str(), row.result) << row.format;
        EXPECT_EQ(linesOf(errors), row.errors) << row.format;
        // Without a list the text is the same.
        EXPECT_STREQ(FormatVariables(BString(row.format), locals, globals, nullptr).c_str(),
                     row.result)
            << row.format;
    }
}

TEST(FormatVariables, AHugeWidthIsRefusedInsteadOfAllocated)
{
    int locals[10] = {};
    int globals[360] = {};
    locals[1] = 5;
    const struct {
        const char* format;
        const char* result;
        const char* error;
    } rows[] = {
        {"%1024d pp%", nullptr, nullptr},
        {"%1025d pp%", "5", "Unknown extra format specifiers: 1025d"},
        {"%999999999d pp%", "5", "Unknown extra format specifiers: 999999999d"},
        {"%99999999999999999999x pp%", "5",
         "Unknown extra format specifiers: 99999999999999999999x"},
    };
    for (const auto& row : rows) {
        TStringList errors;
        const BString result = FormatVariables(BString(row.format), locals, globals, &errors);
        if (!row.result) {
            EXPECT_EQ(result.length(), MaxFormatWidth) << row.format;
            EXPECT_EQ(errors.Count(), 0) << row.format;
            continue;
        }
        EXPECT_STREQ(result.c_str(), row.result) << row.format;
        EXPECT_EQ(linesOf(errors), std::vector<std::string>{row.error}) << row.format;
    }
}

TEST(TVarOrNumber, ValuesComeFromTheNumberOrTheVariable)
{
    TGlobalTranslateParams params;
    int locals[10] = {};
    locals[2] = 7;
    params.globals[1] = 8; // gb
    _TOutgoingActionParams out;
    out.params = &params;
    out.locals = &locals;

    const TVarOrNumber number(0, -3), local(1, 2), global(5, 11), invalid(1, 400);
    EXPECT_EQ(number.getValue(out), -3);
    EXPECT_EQ(local.getValue(out), 7);
    EXPECT_EQ(global.getValue(out), 8);
    EXPECT_EQ(invalid.getValue(out), 0);
    EXPECT_EQ(GetVariableOrNumber(local, locals, params.globals), 7);
    EXPECT_TRUE(global.isVar()); // any non-zero kind is a variable
    EXPECT_FALSE(TVarOrNumber::empty.isVar());
    EXPECT_EQ(TVarOrNumber::empty.getNumberOrVarIndex(), 0);

    _TOutgoingActionParams bare; // neither locals nor parameters
    EXPECT_EQ(local.getValue(bare), 0);
    EXPECT_EQ(global.getValue(bare), 0);

    EXPECT_STREQ(number.toString(nullptr).c_str(), "-3");
    EXPECT_STREQ(local.toString(nullptr).c_str(), "qq");
    EXPECT_STREQ(local.toString(&out).c_str(), "7");
    EXPECT_STREQ(invalid.toString(nullptr).c_str(), "");
    EXPECT_STREQ(varOrNumberToString(global).c_str(), "gb");
    EXPECT_STREQ(varOrNumberToString(number).c_str(), "-3");

    TVarOrNumber v(1, 3);
    v.clear();
    EXPECT_TRUE(v.isNumber());
    EXPECT_EQ(v.getNumberOrVarIndex(), 0);
}

TEST(TVarOrNumber, ParseReadsAVariableOrANumberAtAOneBasedPosition)
{
    const struct {
        const char* text;
        int pos;
        int result;
        bool isVar;
        int value;
    } rows[] = {
        {"pp", 1, 2, true, 1},     {"x=Z9", 3, 2, true, 369}, {"ppx", 1, 2, true, 1},
        {"12", 1, 2, false, 12},   {"a-12", 2, 3, false, -12}, {"$1F", 1, 3, false, 31},
        {"0x10", 1, 4, false, 16}, {"12ab", 1, 2, false, 12}, {"12", 0, 2, false, 12},
    };
    for (const auto& row : rows) {
        TVarOrNumber v;
        EXPECT_EQ(parseVarOrNumber(BString(row.text), row.pos, v), row.result) << row.text;
        EXPECT_EQ(v.isVar(), row.isVar) << row.text;
        EXPECT_EQ(v.getNumberOrVarIndex(), row.value) << row.text;
    }
    for (const char* text : {"", "-", "qz", "ox"}) {
        TVarOrNumber v(1, 4);
        EXPECT_LE(parseVarOrNumber(BString(text), 1, v), 0) << text;
        EXPECT_TRUE(v.isVar()) << text; // left as it was
        EXPECT_EQ(v.getNumberOrVarIndex(), 4) << text;
    }
}

TEST(TVarOrNumber, ReadingAtAKnownLengthReadsWhatTheWholeTextGives)
{
    // The reader of long stored texts looks only at the bytes a value can consist of.
    const char* texts[] = {
        "pp=qq+5", "x=Z9*-12", "0xx=1", "0x1Fg", "$-1F)", "-$10", "+-5", "--5", "12ab", "ppx",
        "XX", "x", "5g", "ga=0x", "$", "0", "-2147483648=", "99999999999", "if(pp<=$ff)",
    };
    for (const char* t : texts) {
        const BString text(t);
        const int length = text.length();
        for (int index = 0; index <= length; ++index) {
            TVarOrNumber whole(1, 4), window(1, 4);
            EXPECT_EQ(parseVarOrNumberAt(t, length, index, window),
                      parseVarOrNumber(text, index + 1, whole))
                << t << " at " << index;
            EXPECT_EQ(window.isVar(), whole.isVar()) << t << " at " << index;
            EXPECT_EQ(window.getNumberOrVarIndex(), whole.getNumberOrVarIndex())
                << t << " at " << index;
        }
    }
    TVarOrNumber v;
    EXPECT_EQ(parseVarOrNumberAt("12", 2, -1, v), 0);
    EXPECT_EQ(parseVarOrNumberAt("12", 1, 0, v), 1); // only the given length counts
}

TEST(TVarOrNumber, EncodeWritesFixedHexDigitsOrTheName)
{
    const struct {
        TVarOrNumber value;
        int digits;
        const char* text;
    } rows[] = {
        {TVarOrNumber(0, 0x1A), 4, "001A"}, {TVarOrNumber(0, 0x12345), 4, "2345"},
        {TVarOrNumber(0, -1), 2, "FF"},     {TVarOrNumber(0, -1), 8, "FFFFFFFF"},
        {TVarOrNumber(0, 5), 0, ""},        {TVarOrNumber(1, 10), 4, "ga"},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(EncodeVarOrNumber(row.value, row.digits).c_str(), row.text) << row.text;
}

TEST(TVarOrNumber, DecodeReadsAtAZeroBasedPositionWithOptionalSign)
{
    const struct {
        const char* text;
        int position;
        int digits;
        int isSigned;
        int result;
        bool isVar;
        int value;
    } rows[] = {
        {"pp", 0, 4, 0, 2, true, 1},         {"..PP", 2, 4, 0, 2, true, 1},
        {"001A", 0, 4, 0, 4, false, 0x1A},   {"x00ff", 1, 4, 0, 4, false, 255},
        {"FF", 0, 2, 1, 2, false, -1},       {"FF", 0, 2, 0, 2, false, 255},
        {"7F", 0, 2, 1, 2, false, 127},      {"FFFFFFFF", 0, 8, 1, 8, false, -1},
        {"80000000", 0, 8, 0, 8, false, -2147483647 - 1},
        {"FFFFFFF", 0, 7, 1, 7, false, -1},
    };
    for (const auto& row : rows) {
        TVarOrNumber v;
        EXPECT_EQ(DecodeVarOrNumber(BString(row.text), row.position, v, row.digits, row.isSigned),
                  row.result)
            << row.text;
        EXPECT_EQ(v.isVar(), row.isVar) << row.text;
        EXPECT_EQ(v.getNumberOrVarIndex(), row.value) << row.text;
    }
    const struct {
        const char* text;
        int position;
        int digits;
    } bad[] = {
        {"0", 0, 1}, {"", 0, 2}, {"12", 1, 1}, {"12", 2, 2}, {"123", 0, 4},
        {"12", -1, 2}, {"1G", 0, 2}, {"12", 0, 0},
    };
    for (const auto& row : bad) {
        TVarOrNumber v;
        try {
            DecodeVarOrNumber(BString(row.text), row.position, v, row.digits, 0);
            ADD_FAILURE() << row.text << " at " << row.position << " did not throw";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Wrong number format") << row.text;
        }
    }
}

} // namespace
} // namespace Tr
