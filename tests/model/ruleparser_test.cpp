#include "model/ruleparser.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/containers/tstringlist.h"
#include "model/ttransstepmath.h"

namespace Tr {
namespace {

std::string S(const BString& s) {
    return std::string(s.c_str());
}

// Every field the reader fills, for comparing two entries.
std::string Fields(const TTransStepMathEntry& e) {
    std::string s = std::to_string(e.action) + "|" + std::to_string(e.comparator) + "|" + S(e.name);
    for (const TVarOrNumber& v : e.values)
        s += "|" + std::to_string(v.isVar()) + ":" + std::to_string(v.getNumberOrVarIndex());
    for (const TVarOrNumber& v : e.comparands)
        s += "|" + std::to_string(v.isVar()) + ":" + std::to_string(v.getNumberOrVarIndex());
    return s;
}

TEST(TTransStepMathEntryParseText, ReadsLinesOrTellsWhyNot) {
    struct Row {
        const char* line;
        const char* stored;  // the entry's stored form when the line reads
        const char* error;   // the parse error when it does not
    } rows[] = {
        {"if pp==1 then qq=qq+5", "if(pp==1)qq=qq+5", ""},
        {"IF PP==1 THEN QQ=QQ+5", "if(pp==1)qq=qq+5", ""},
        {"Goto \"end\"", "goto0003end", ""},
        {"goto end", nullptr, "double quote expected"},
        {"goto \"a\\\"b\"", "goto0004a\\\"b", ""},
        {"goto \"abc", nullptr, "unterminated string"},
        {"label \"x y \"", "label0004x y ", ""},
        {"Label \"  x\"", "label0001x", ""},
        {"if = 5", "if=5", ""},
        {"if pp==1 qq=2", nullptr, "erroneous 'if' statement."},
        {"if pp then qq=1", nullptr, "condition expected"},
        {"if <= 1 then qq=1", nullptr, "variable or number expected"},
        {"if == 1 then qq=1", nullptr, "syntax error"},
        {"if pp == then qq=1", nullptr, "variable or number expected"},
        {"if pp==1 then goto x", nullptr, "double quote expected"},
        {"if ga <= -3 then skip next rule", "if(ga<=-3)skip", ""},
        {"if pp>qq then exit rules, skip Outgoing Action", "if(pp>qq)noexecute", ""},
        {"5 = pp", nullptr, "syntax error"},
        {"if pp==1 then 5=qq", nullptr, "syntax error"},
        {"pp", nullptr, "syntax error"},
        {"pp qq", nullptr, "syntax error"},
        {"= 5", nullptr, "syntax error"},
        {"", nullptr, "syntax error"},
        {"pp = qq +", nullptr, "second operand expected"},
        {"pp = qq zz", nullptr, "unknown text at end of line"},
        {"skip next rule", "skip", ""},
        {"SKIP NEXT 2 RULES", "sk2ip", ""},
        {"exit rules, execute Outgoing Action", "execute", ""},
        {"exit rules, skip Outgoing Action", "noexecute", ""},
        {"skip next rule now", nullptr, "unknown text at end of line"},
        {"  pp  =  $10  ", "pp=16", ""},
        {"pp = 0x10 / rr", "pp=16/rr", ""},
        {"pp=qq*-3", "pp=qq*-3", ""},
        {"pp=-2147483648", "pp=-2147483648", ""},
        {"pp=1 \xC3\xA9", nullptr, "unknown text at end of line"},
        {"pp=1\t", "pp=1", ""},
    };
    for (const Row& row : rows) {
        TTransStepMathEntry e;
        const bool ok = e.ParseText(BString(row.line));
        EXPECT_EQ(ok, row.stored != nullptr) << row.line;
        EXPECT_EQ(S(e.GetParseError()), row.error) << row.line;
        if (row.stored != nullptr) {
            EXPECT_EQ(S(e.ExportToString()), row.stored) << row.line;
        }
    }
}

TEST(TTransStepMathEntryParseText, KeepsWhatWasReadOnlyForEarlyFailures) {
    TTransStepMathEntry early;
    EXPECT_FALSE(early.ParseText(BString("rr = qq +")));
    EXPECT_EQ(early.action, smAdd);
    EXPECT_EQ(early.values[0].getNumberOrVarIndex(), 3);
    EXPECT_EQ(early.values[1].getNumberOrVarIndex(), 2);

    // A failure found at the end of the line resets the entry.
    TTransStepMathEntry late;
    EXPECT_FALSE(late.ParseText(BString("if qq==2 then rr = qq zz")));
    EXPECT_EQ(late.action, smAssign);
    EXPECT_EQ(late.comparator, scNone);
    EXPECT_EQ(late.values[0].getNumberOrVarIndex(), 1);
    EXPECT_EQ(late.values[1].getNumberOrVarIndex(), 0);
}

TEST(RuleParser, MatchesKeywordsReadsValuesAndLabels) {
    RuleParser p(BString("THEN  pp  \"a\\\"b\"  tail"));
    EXPECT_FALSE(p.equalSubString(BString()));
    EXPECT_FALSE(p.equalSubString(BString("thenx")));
    EXPECT_TRUE(p.equalSubString(BString("then")));
    EXPECT_EQ(p.position, 6);
    TVarOrNumber v;
    EXPECT_TRUE(p.ReadVar(v, true));
    EXPECT_TRUE(v.isVar());
    BString name;
    EXPECT_TRUE(p.ReadLabel(name));
    EXPECT_EQ(S(name), "a\\\"b");
    EXPECT_FALSE(p.ReadLabel(name));
    EXPECT_EQ(S(p.error), "double quote expected");

    RuleParser n(BString("12"));
    EXPECT_FALSE(n.ReadVar(v, true));
    EXPECT_EQ(S(n.error), "variable expected");
    EXPECT_EQ(n.position, 0);
}

TEST(TTransStepMathParseCode, ReadsABlockAndNumbersTheBadLines) {
    TStringList lines;
    for (const char* l : {"// comment", "", "pp=1", "bad", "  // indented comment", "  qq = 2  "})
        lines.Add(BString(l));
    TTransStepMath rules;
    rules.SetDescription(BString("kept"));
    TStringList errors;
    errors.Add(BString("old"));
    EXPECT_FALSE(rules.SetCode(lines, &errors));
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(S(errors.GetString(0)), "Line 4: parse error: syntax error");
    EXPECT_EQ(S(rules.ExportToString()), "StMa0004kept0002pp=1qq=2");

    EXPECT_TRUE(rules.SetCode(BString("if pp==1 then goto \"a\"\nlabel \"a\"\r\n"), nullptr));
    EXPECT_EQ(S(rules.ExportToString()), "StMa0004kept0002if(pp==1)goto0001alabel0001a");

    TStringList none;
    EXPECT_TRUE(rules.ParseCode(none, &errors));
    EXPECT_EQ(rules.GetCount(), 0);
    EXPECT_EQ(errors.Count(), 0);
}

// Every entry's display text reads back into an equal entry (label names without a double
// quote, a trailing backslash or a leading blank; variable targets).
TEST(TTransStepMathEntryParseText, ReadsBackEveryDisplayText) {
    const TVarOrNumber values[] = {
        TVarOrNumber(1, 0),  TVarOrNumber(1, 87),      TVarOrNumber(1, 369),    TVarOrNumber(0, 0),
        TVarOrNumber(0, -7), TVarOrNumber(0, INT_MIN), TVarOrNumber(0, INT_MAX)};
    const char* names[] = {"a", "end", "with blank", "", "x\\y", "\xC3\xA9t\xC3\xA9", "tail "};
    for (int action = smAssign; action <= smDontExecute; ++action) {
        for (int comp = scLessEqual; comp <= scNone; ++comp) {
            for (size_t k = 0; k < sizeof values / sizeof values[0]; ++k) {
                TTransStepMathEntry e;
                e.action = action;
                e.comparator = comp;
                e.values[0] = k % 2 ? TVarOrNumber(1, 9) : TVarOrNumber(1, 200);
                e.values[1] = values[k];
                e.values[2] = values[(k + 3) % 7];
                if (comp != scNone) {
                    e.comparands[0] = values[(k + 1) % 7];
                    e.comparands[1] = values[(k + 5) % 7];
                }
                if (action == smGoto || action == smLabel)
                    e.name = BString(names[k]);
                TTransStepMathEntry back;
                const BString display = e.GetDisplayText();
                ASSERT_TRUE(back.ParseText(display))
                    << display.c_str() << ": " << back.GetParseError().c_str();
                if (action < smAdd)
                    e.values[2] = TVarOrNumber();
                if (action >= smGoto) {
                    e.values[0] = TVarOrNumber(1, 1);
                    e.values[1] = e.values[2] = TVarOrNumber();
                }
                if (action != smGoto && action != smLabel)
                    back.name = e.name;
                EXPECT_EQ(Fields(back), Fields(e)) << display.c_str();
            }
        }
    }
}

}  // namespace
}  // namespace Tr
