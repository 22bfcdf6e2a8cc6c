#include "model/ttransstepmath.h"

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/containers/tstringlist.h"
#include "model/tglobaltranslateparams.h"
#include "model/tloglistener.h"
#include "model/ttranstype.h"

namespace Tr {
namespace {

std::string S(const BString& s) {
    return std::string(s.c_str());
}

// A rules block of the given stored entries, without description.
BString Block(const std::vector<const char*>& entries) {
    BString s("StMa0000");
    s += IntToHex(static_cast<int>(entries.size()), 4);
    for (const char* e : entries)
        s += e;
    return s;
}

struct LogLine {
    int rule;
    int preset;
    int translator;
    std::string text;
    bool operator==(const LogLine& o) const {
        return rule == o.rule && preset == o.preset && translator == o.translator && text == o.text;
    }
};

void PrintTo(const LogLine& l, std::ostream* os) {
    *os << "{" << l.rule << ", " << l.preset << ", " << l.translator << ", \"" << l.text << "\"}";
}

class RecordingLog : public TLogListener {
public:
    std::vector<LogLine> rules;
    int others = 0;

    virtual ~RecordingLog() = default;

    void OnLogMsg(const BString&) override { ++others; }
    void OnLogInAction(const BString&, TTransType, TPresetHandler*, int, int) override { ++others; }
    void OnLogOutAction(const BString&, TTransType, TPresetHandler*, int, int) override {
        ++others;
    }
    void OnLogRule(const BString& text, TPresetHandler*, int preset, int translator,
                   int rule) override {
        rules.push_back({rule, preset, translator, S(text)});
    }
};

// Runs rules on an event whose locals qq and rr are given; the engine parameters carry the
// globals.
struct RuleRun {
    TGlobalTranslateParams params;
    TIncomingActionParams event;
    int result = 0;

    RuleRun() { event.params = &params; }
    int& local(const char* name) { return event.locals[name[0] - 'o']; }
    int go(const TTransStepMath& rules) {
        result = rules.Execute(event);
        return result;
    }
};

// Rules read from their stored form.
struct ReadRules : TTransStepMath {
    explicit ReadRules(const BString& text) { ImportFromString(text); }
};

// --- Stored form ---------------------------------------------------------------------------

TEST(TTransStepMathStoredForm, ReadsAndWritesTheBlock) {
    struct Row {
        const char* text;
        const char* written;  // null: written back byte for byte
        int used;             // -1: the whole text
        int entries;
    } rows[] = {
        {"StMa00000002if(pp==1)qq=qq+5goto0003end", nullptr, -1, 2},
        {"StMa00000000", nullptr, 12, 0},
        {"StMa00000001if=5", nullptr, -1, 1},
        {"StMa00000002pp=0xx=1", nullptr, -1, 2},
        {"StMa0004Desc0001pp=1", nullptr, -1, 1},
        {"StMa00000007pp=qq+1pp=qq-1pp=qq*1pp=qq/1pp=qq|1pp=qq&1pp=qq^1", nullptr, -1, 7},
        {"StMa00000006if(pp<=1)skipif(pp==1)skipif(pp!=1)skipif(pp>=1)skipif(pp<1)skipif(pp>1)skip",
         nullptr, -1, 6},
        {"StMa00000005label0001ask2ipexecutenoexecutegoto0000", nullptr, -1, 5},
        {"StMa00000001pp=-5--3", nullptr, -1, 1},
        {"StMa000000015=pp", nullptr, -1, 1},
        {"StMa00000001pp=-2147483648", nullptr, -1, 1},
        // Read correctly, written in the writer's own form.
        {"stma00000000", "StMa00000000", 12, 0},
        {"StMa00000001ifpp<3sn", "StMa00000001if(pp<3)skip", -1, 1},
        {"StMa00000001ifpp<3no", "StMa00000001if(pp<3)noexecute", -1, 1},
        {"StMa00000001ifpp<3ex", "StMa00000001if(pp<3)execute", -1, 1},
        {"StMa00000001ifpp<3qq=1", "StMa00000001if(pp<3)qq=1", -1, 1},
        {"StMa00000001if(pp==1qq=2", "StMa00000001if(pp==1)qq=2", -1, 1},
        {"StMa00000001pp=$1F", "StMa00000001pp=31", -1, 1},
        {"StMa00000001GA=Z9+0x10", "StMa00000001ga=z9+16", -1, 1},
        {"StMa0000", "StMa00000000", 8, 0},
        {"StMa00000001pp=qq+5and more", "StMa00000001pp=qq+5", 19, 1},
        {"StMa000000", "StMa00000000", 10, 0},
    };
    for (const Row& row : rows) {
        TTransStepMath rules;
        const BString text(row.text);
        const int used = rules.ImportFromString(text);
        EXPECT_EQ(used, row.used < 0 ? text.length() : row.used) << row.text;
        EXPECT_EQ(rules.GetCount(), row.entries) << row.text;
        EXPECT_EQ(S(rules.ExportToString()), row.written ? row.written : row.text) << row.text;
    }
}

TEST(TTransStepMathStoredForm, ReadsTheFieldsOfEntries) {
    ReadRules rules("StMa00000003if=5if(pp==1qq=2ifpp<3sn");
    ASSERT_EQ(rules.GetCount(), 3);
    const TTransStepMathEntry* assignIf = rules.GetEntry(0);
    EXPECT_EQ(assignIf->action, smAssign);
    EXPECT_EQ(assignIf->comparator, scNone);
    EXPECT_TRUE(assignIf->values[0].isVar());
    EXPECT_EQ(assignIf->values[0].getNumberOrVarIndex(), 87);  // the global variable "if"
    EXPECT_EQ(assignIf->values[1].getNumberOrVarIndex(), 5);

    const TTransStepMathEntry* open = rules.GetEntry(1);
    EXPECT_EQ(open->comparator, scEqual);
    EXPECT_EQ(open->comparands[0].getNumberOrVarIndex(), 1);
    EXPECT_EQ(open->comparands[1].getNumberOrVarIndex(), 1);
    EXPECT_FALSE(open->comparands[1].isVar());
    EXPECT_EQ(open->values[0].getNumberOrVarIndex(), 2);

    const TTransStepMathEntry* legacy = rules.GetEntry(2);
    EXPECT_EQ(legacy->comparator, scLess);
    EXPECT_EQ(legacy->action, smSkipNext);
    EXPECT_EQ(legacy->GetLine(), -1);
}

TEST(TTransStepMathStoredForm, ThrowsAndKeepsWhatWasRead) {
    struct Row {
        const char* text;
        const char* message;
        int entriesKept;
        const char* description;
    } rows[] = {
        {"StMa000", "corrupt rule", 0, ""},
        {"", "corrupt rule", 0, ""},
        {"XXXX00000000", "corrupt rule", 0, ""},
        {"StMa0000000G", "corrupt rule", 0, ""},
        {"StMa00000002pp=1", "corrupt rule", 1, ""},
        {"StMa00000001pp", "corrupt rule", 0, ""},
        {"StMa00000001goto0009abc", "corrupt rule", 0, ""},
        {"StMa00000001pp=qq+", "corrupt rule", 0, ""},
        {"StMa0003abc0002pp=1qq", "corrupt rule", 1, "abc"},
        {"StMaZZZZ0000", "Wrong string format", 0, ""},
        {"StMa00100000", "Wrong string format", 0, ""},
    };
    for (const Row& row : rows) {
        TTransStepMath rules;
        rules.Add(new TTransStepMathEntry());  // deleted by the read
        std::string message = "(nothing thrown)";
        try {
            rules.ImportFromString(BString(row.text));
        } catch (const Exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, row.message) << row.text;
        EXPECT_EQ(rules.GetCount(), row.entriesKept) << row.text;
        EXPECT_EQ(S(rules.GetDescription()), row.description) << row.text;
    }
}

TEST(TTransStepMathStoredForm, EntryReaderReportsWhereItStops) {
    struct Row {
        const char* text;
        int position;
        int used;
    } rows[] = {
        {"pp=1", 1, 4},     {"xxpp=12yy", 3, 5}, {"pp=1", 0, 4},   {"pp=1", 9, 0},
        {"=1", 1, 0},       {"pp1", 1, 0},       {"if(", 1, 0},    {"ifpp<3", 1, 0},
        {"if(pp<3)", 1, 0}, {"labe", 1, 0},      {"goto00", 1, 0}, {"skipskip", 1, 4},
    };
    for (const Row& row : rows) {
        TTransStepMathEntry e;
        EXPECT_EQ(e.ImportFromString(BString(row.text), row.position), row.used)
            << row.text << " at " << row.position;
    }
}

TEST(TTransStepMathStoredForm, InvalidEntriesExportNothing) {
    TTransStepMathEntry badAction;
    badAction.action = 14;
    EXPECT_EQ(S(badAction.ExportToString()), "");
    EXPECT_EQ(S(badAction.GetDisplayText()), "invalid");
    TTransStepMathEntry badComp;
    badComp.comparator = 7;
    EXPECT_EQ(S(badComp.ExportToString()), "");
}

// --- Execution -----------------------------------------------------------------------------

TEST(TTransStepMathExecute, ComputesEveryActionAndCondition) {
    struct Row {
        std::vector<const char*> entries;
        int qq, rr;
        int pp;  // expected
        int result;
    } rows[] = {
        {{"pp=qq"}, 9, 0, 9, 0},
        {{"pp=qq+rr"}, 2, 3, 5, 0},
        {{"pp=qq+rr"}, INT_MAX, 1, INT_MIN, 0},
        {{"pp=qq-rr"}, INT_MIN, 1, INT_MAX, 0},
        {{"pp=qq-rr"}, 0, INT_MIN, INT_MIN, 0},
        {{"pp=qq*rr"}, 65536, 65536, 0, 0},
        {{"pp=qq*rr"}, INT_MIN, -1, INT_MIN, 0},
        {{"pp=qq*rr"}, -3, 7, -21, 0},
        {{"pp=qq/rr"}, 7, -2, -3, 0},
        {{"pp=qq/rr"}, -7, 2, -3, 0},
        {{"pp=qq/rr"}, 7, 0, 0, 0},
        {{"pp=qq/rr"}, INT_MIN, -1, INT_MIN, 0},
        {{"pp=qq/rr"}, INT_MIN, 1, INT_MIN, 0},
        {{"pp=qq/rr"}, 5, -1, -5, 0},
        {{"pp=qq|rr"}, 12, 3, 15, 0},
        {{"pp=qq&rr"}, 12, 10, 8, 0},
        {{"pp=qq^rr"}, 12, 10, 6, 0},
        {{"pp=qq/0"}, 5, 0, 0, 0},
        {{"if(qq<rr)pp=1"}, -1, 1, 1, 0},
        {{"if(qq<rr)pp=1"}, 1, -1, 0, 0},
        {{"if(qq<=rr)pp=1"}, 2, 2, 1, 0},
        {{"if(qq<=rr)pp=1"}, 3, 2, 0, 0},
        {{"if(qq==rr)pp=1"}, 3, 3, 1, 0},
        {{"if(qq!=rr)pp=1"}, 3, 3, 0, 0},
        {{"if(qq>=rr)pp=1"}, -2, -1, 0, 0},
        {{"if(qq>=rr)pp=1"}, -1, -1, 1, 0},
        {{"if(qq>rr)pp=1"}, 0, INT_MIN, 1, 0},
        {{"if(qq>rr)pp=1"}, INT_MIN, 0, 0, 0},
        {{"skip", "pp=1", "pp=pp+2"}, 0, 0, 2, 0},
        {{"sk2ip", "pp=1", "pp=pp+2", "pp=pp+4"}, 0, 0, 4, 0},
        {{"pp=1", "skip"}, 0, 0, 1, 0},
        {{"pp=1", "sk2ip", "pp=5"}, 0, 0, 1, 0},
        {{"pp=1", "execute", "pp=2"}, 0, 0, 1, 0},
        {{"pp=1", "noexecute", "pp=2"}, 0, 0, 1, 1},
        {{"if(qq==1)noexecute", "pp=7"}, 0, 0, 7, 0},
        {{"if(qq==1)noexecute", "pp=7"}, 1, 0, 0, 1},
        {{"if(qq==1)skip", "pp=pp+1", "pp=pp+2"}, 1, 0, 2, 0},
        {{"goto0001a", "pp=1", "label0001a", "pp=pp+2"}, 0, 0, 2, 0},
        {{"goto0001a", "label0001a", "pp=pp+1", "label0001a", "pp=pp+2"}, 0, 0, 2, 0},
        {{"pp=1", "goto0001b", "pp=5"}, 0, 0, 1, 0},
        {{"goto0001A", "label0001a", "pp=3"}, 0, 0, 0, 0},
        {{"label0001a", "pp=pp+1", "if(pp<10)goto0001a"}, 0, 0, 10, 0},
        {{"label0001a", "pp=pp+1", "goto0001a"}, 0, 0, 100001, 0},
        {{"label0001a", "pp=pp+1", "goto0001a", "noexecute"}, 0, 0, 100001, 0},
        {{"ga=qq", "z9=ga+1", "pp=z9"}, 5, 0, 6, 0},
    };
    for (const Row& row : rows) {
        const BString text = Block(row.entries);
        ReadRules rules(text);
        ASSERT_EQ(rules.GetCount(), static_cast<int>(row.entries.size())) << text.c_str();
        RuleRun run;
        run.local("qq") = row.qq;
        run.local("rr") = row.rr;
        EXPECT_EQ(run.go(rules), row.result) << text.c_str();
        EXPECT_EQ(run.local("pp"), row.pp) << text.c_str();
    }
}

TEST(TTransStepMathExecute, ANumberTargetWritesNoVariable) {
    const char* entries[] = {"5=qq",   "10=qq", "0=qq",           "369=qq",
                             "370=qq", "-1=qq", "-2147483648=qq", "2147483647=qq+1"};
    for (const char* entry : entries) {
        ReadRules rules(Block({entry}));
        ASSERT_EQ(rules.GetCount(), 1) << entry;
        RuleRun run;
        run.local("qq") = 77;
        int locals[10];
        std::memcpy(locals, run.event.locals, sizeof locals);
        EXPECT_EQ(run.go(rules), 0) << entry;
        EXPECT_EQ(std::memcmp(locals, run.event.locals, sizeof locals), 0) << entry;
        for (int g = 0; g < 360; ++g)
            ASSERT_EQ(run.params.globals[g], 0) << entry << " global " << g;
    }
}

TEST(TTransStepMathExecute, WithoutEngineParametersGlobalsReadZeroAndAreNotWritten) {
    ReadRules rules(Block({"ga=5", "pp=ga+1"}));
    TIncomingActionParams event;
    EXPECT_EQ(rules.Execute(event), 0);
    EXPECT_EQ(event.locals[1], 1);
}

TEST(TTransStepMathExecute, CombineAndMatchesAreTotal) {
    using namespace TTransStepMathEntry_Execute;
    EXPECT_EQ(Combine(smDivide, INT_MIN, -1), INT_MIN);
    EXPECT_EQ(Combine(smGoto, 1, 2), 0);
    EXPECT_EQ(Combine(99, 1, 2), 0);
    EXPECT_TRUE(matches(scNone, 1, 2));
    EXPECT_FALSE(matches(7, 1, 1));
    EXPECT_FALSE(matches(-1, 1, 1));
}

TEST(TTransStepMathExecute, ReadsTheCurrentValueOfEachSlot) {
    using namespace TTransStepMathEntry_Execute;
    TTransStepMathEntry e;
    ASSERT_GT(e.ImportFromString(BString("if(ga>=-3)qq=rr*ga"), 1), 0);
    TGlobalTranslateParams params;
    params.globals[0] = 7;
    TIncomingActionParams event;
    event.params = &params;
    event.locals[3] = 5;  // rr
    struct Row {
        int slot;
        int value, comparand;
    } rows[] = {{0, 0, 7}, {1, 5, -3}, {2, 7, 0}, {3, 0, 0}, {-1, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.value, GetValue(e, row.slot, event)) << row.slot;
        EXPECT_EQ(row.comparand, GetComparator(e, row.slot, event)) << row.slot;
    }
    event.params = nullptr;
    EXPECT_EQ(0, GetValue(e, 2, event));
    EXPECT_EQ(-3, GetComparator(e, 1, event));
}

TEST(TTransStepMathExecute, LogsTheExactRuleLines) {
    ReadRules rules(Block({"if(qq==1)pp=qq+1", "pp=5", "goto0001x", "label0001x", "if(qq==2)skip",
                           "skip", "pp=6", "if(qq==1)sk2ip", "pp=7", "pp=8", "execute"}));
    RecordingLog log;
    RuleRun run;
    run.params.logRules = 1;
    run.params.logListener = &log;
    run.event.presetIndex = 2;
    run.event.translatorIndex = 3;
    run.local("qq") = 1;
    EXPECT_EQ(run.go(rules), 0);
    const std::vector<LogLine> expected = {
        {-1, 2, 3, "condition satisfied: if qq==1 then pp=qq+1"},
        {-1, 2, 3, "expression: (if qq==1 then pp=qq+1) = 2"},
        {-1, 2, 3, "assignment: (pp=5) = 5"},
        {-1, 2, 3, "Goto \"x\""},
        {-1, 2, 3, "skip next rule"},
        {-1, 2, 3, "condition satisfied: if qq==1 then skip next 2 rules"},
        {-1, 2, 3, "exit rules, execute Outgoing Action"},
    };
    EXPECT_EQ(log.rules, expected);
    EXPECT_EQ(log.others, 0);
}

TEST(TTransStepMathExecute, LogsAMissingLabelAndTheLoopCap) {
    struct Row {
        std::vector<const char*> entries;
        std::vector<std::string> lastLines;
    } rows[] = {
        {{"goto0004nope", "pp=1"}, {"Error: Cannot find jump destination: \"nope\""}},
        {{"label0001a", "goto0001a"},
         {"Goto \"a\"", "Infinite Loop detected!", "Error: Cannot find jump destination: \"a\""}},
        // Every match past the cap in the last scan is dropped the same way.
        {{"label0001a", "label0001a", "goto0001a"},
         {"Goto \"a\"", "Infinite Loop detected!", "Infinite Loop detected!",
          "Error: Cannot find jump destination: \"a\""}},
    };
    for (const Row& row : rows) {
        const BString text = Block(row.entries);
        ReadRules rules(text);
        RecordingLog log;
        RuleRun run;
        run.params.logRules = 1;
        run.params.logListener = &log;
        EXPECT_EQ(run.go(rules), 0) << text.c_str();
        ASSERT_GE(log.rules.size(), row.lastLines.size()) << text.c_str();
        std::vector<std::string> last;
        for (size_t i = log.rules.size() - row.lastLines.size(); i < log.rules.size(); ++i)
            last.push_back(log.rules[i].text);
        EXPECT_EQ(last, row.lastLines) << text.c_str();
    }
}

TEST(TTransStepMathExecute, LogsNothingWhileRuleLoggingIsOff) {
    ReadRules rules(Block({"if(qq==0)pp=1", "goto0001z", "label0001z", "execute"}));
    RecordingLog log;
    RuleRun run;
    run.params.logListener = &log;
    run.params.logGeneral = 1;
    run.go(rules);
    EXPECT_TRUE(log.rules.empty());
}

TEST(TTransStepMathExecute, SeveralThreadsRunOneRulesObjectOnSharedGlobals) {
    // The engine runs a translator's rules on every thread that delivers an event; the globals
    // are shared without a lock (updates may be lost, but no access is torn).
    ReadRules rules(Block({"ga=ga+1", "if(ga<0)gb=1", "pp=ga"}));
    TGlobalTranslateParams params;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&rules, &params] {
            for (int k = 0; k < 5000; ++k) {
                TIncomingActionParams event;
                event.params = &params;
                rules.Execute(event);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_GE(params.globals[0], 5000);
    EXPECT_LE(params.globals[0], 20000);
    EXPECT_EQ(params.globals[1], 0);
}

// --- Display and editing -------------------------------------------------------------------

TEST(TTransStepMathDisplay, ShowsEntriesAsTheSourceTextWritesThem) {
    struct Row {
        const char* entry;
        const char* display;
    } rows[] = {
        {"if(pp==1)qq=qq+5", "if pp==1 then qq=qq+5"},
        {"goto0003end", "Goto \"end\""},
        {"label0001a", "Label \"a\""},
        {"skip", "skip next rule"},
        {"sk2ip", "skip next 2 rules"},
        {"execute", "exit rules, execute Outgoing Action"},
        {"if(ga>=-3)noexecute", "if ga>=-3 then exit rules, skip Outgoing Action"},
        {"pp=-5", "pp=-5"},
        {"z9=z9^$FF", "z9=z9^255"},
    };
    for (const Row& row : rows) {
        TTransStepMathEntry e;
        ASSERT_GT(e.ImportFromString(BString(row.entry), 1), 0) << row.entry;
        EXPECT_EQ(S(e.GetDisplayText()), row.display) << row.entry;
    }
    EXPECT_EQ(S(OpToDisplayString(14)), "invalid");
    EXPECT_EQ(S(OpToDisplayString(8)), "Goto");
    EXPECT_EQ(S(OpToString(8)), "");
    EXPECT_EQ(S(CompToDisplayString(6)), "");
}

TEST(TTransStepMathDisplay, ListsRulesWithAndWithoutHeading) {
    struct Row {
        const char* block;
        int heading;
        const char* indent;
        std::vector<std::string> lines;
    } rows[] = {
        {"StMa00000002pp=1qq=2", 0, "> ", {"> pp=1", "> qq=2"}},
        {"StMa00000001pp=1", 1, "", {"Rules: pp=1"}},
        {"StMa00000002pp=1qq=2", 1, "", {"Rules:", "  pp=1", "  qq=2"}},
        {"StMa00000000", 1, "", {"Rules:"}},
        {"StMa000A my rules 0001pp=1", 1, "    ", {"Rules: 'my rules'", "    pp=1"}},
    };
    for (const Row& row : rows) {
        ReadRules rules(BString(row.block));
        TStringList lines;
        rules.DisplayToStrings(lines, row.heading, BString(row.indent));
        std::vector<std::string> got;
        for (int i = 0; i < lines.Count(); ++i)
            got.push_back(S(lines.GetString(i)));
        EXPECT_EQ(got, row.lines) << row.block;
    }
    EXPECT_EQ(S(ReadRules("StMa00000002pp=1qq=2").GetDisplayText()), "2 rules");
    EXPECT_EQ(S(ReadRules("StMa0002hi0001pp=1").GetDisplayText()), "hi");
}

TEST(TTransStepMathEditing, InsertsDeletesMovesAndCopies) {
    auto entry = [](const char* text) {
        auto* e = new TTransStepMathEntry();
        e->ImportFromString(BString(text), 1);
        return e;
    };
    TTransStepMath rules;
    rules.SetDescription(BString("d"));
    rules.Add(entry("pp=1"));
    rules.Add(-5, entry("pp=0"));
    rules.Add(99, entry("pp=3"));
    rules.Add(2, entry("pp=2"));
    rules.Add(nullptr);
    EXPECT_EQ(S(rules.ExportToString()), "StMa0001d0004pp=0pp=1pp=2pp=3");
    rules.Move(0, 3);
    rules.Move(0, 4);
    rules.Delete(1);
    rules.Delete(7);
    EXPECT_EQ(S(rules.ExportToString()), "StMa0001d0003pp=3pp=2pp=0");
    EXPECT_EQ(rules.GetEntry(3), nullptr);
    EXPECT_EQ(rules.GetEntry(-1), nullptr);

    TTransStepMath* copy = rules.Clone();
    rules.Assign(rules);
    EXPECT_EQ(S(copy->ExportToString()), S(rules.ExportToString()));
    EXPECT_NE(copy->GetEntry(0), rules.GetEntry(0));
    delete copy;
    rules.Clear();
    EXPECT_EQ(S(rules.ExportToString()), "StMa0001d0000");
}

}  // namespace
}  // namespace Tr
