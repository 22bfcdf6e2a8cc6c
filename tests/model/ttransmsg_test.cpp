#include "model/ttransmsg.h"

#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/containers/tstringlist.h"
#include "model/tglobaltranslateparams.h"
#include "model/tloadingtranslisterrorhandler.h"
#include "model/ttransaction.h"
#include "model/ttranslist.h"
#include "model/ttransstepmath.h"
#include "model/variables.h"
#include "tests/model/transtestaction.h"

namespace Tr {
namespace {

using test::NewTestAction;

std::string S(const BString& s) {
    return std::string(s.c_str());
}

struct Report {
    void* sender;
    int type;
    std::string text;
    bool operator==(const Report& o) const {
        return sender == o.sender && type == o.type && text == o.text;
    }
};

void PrintTo(const Report& r, std::ostream* os) {
    *os << "{" << r.sender << ", " << r.type << ", \"" << r.text << "\"}";
}

class RecordingErrors : public ErrorMessageCallback {
public:
    std::vector<Report> reports;
    void OnErrorMessage(void* sender, ErrorMessageType type, const BString& text) override {
        reports.push_back({sender, type, S(text)});
    }
};

// --- The options string --------------------------------------------------------------------

TEST(TTransMsgOptions, ReadsAndWritesTheOptionsString) {
    struct Row {
        const char* outgoing;
        const char* options;
        int active, stop, outputOriginal;
        const char* unknown;
        const char* written;
        std::vector<std::pair<int, std::string>> reports;
    } rows[] = {
        {"", "Actv01Stop00OutO01", 1, 0, 1, "", "Actv01Stop00OutO01", {}},
        {"", "Actv00Stop01OutO00", 0, 1, 0, "", "Actv00Stop01OutO00", {}},
        {"", "", 1, 0, 1, "", "Actv01Stop00OutO01", {}},
        {"", "ActvFF", 1, 0, 1, "", "Actv01Stop00OutO01", {}},
        {"", "Stop0a", 1, 1, 1, "", "Actv01Stop01OutO01", {}},
        {"",
         "Actv0G",
         0,
         0,
         1,
         "Actv0G",
         "Actv00Stop00OutO01Actv0G",
         {{1, "corrupt options: Actv0G"}}},
        {"", "Actv1", 0, 0, 1, "Actv1", "Actv00Stop00OutO01Actv1", {{1, "corrupt options: Actv1"}}},
        {"",
         "Actv01Stop01XyzwABC",
         1,
         1,
         1,
         "XyzwABC",
         "Actv01Stop01OutO01XyzwABC",
         {{1, "corrupt options: XyzwABC"}}},
        {"",
         "Actv01Stop00OutO01Abc",
         1,
         0,
         1,
         "OutO01Abc",
         "Actv01Stop00OutO01OutO01Abc",
         {{1, "corrupt options: OutO01Abc"}}},
        {"",
         "Actv00Stop",
         0,
         0,
         1,
         "Actv00Stop",
         "Actv00Stop00OutO01Actv00Stop",
         {{1, "corrupt options: Actv00Stop"}}},
        {"", "Abc", 1, 0, 1, "Abc", "Actv01Stop00OutO01Abc", {{1, "corrupt options: Abc"}}},
        {"", "Actv", 1, 0, 1, "Actv", "Actv01Stop00OutO01Actv", {{1, "corrupt options: Actv"}}},
        {"TsT11x",
         "Actv01Stop00OutO00Dlay500:Millis",
         1,
         0,
         0,
         "",
         "Actv01Stop00OutO00Dlay500:Millis",
         {}},
        {"TsT11x", "Dlay2:Seconds", 1, 0, 1, "", "Actv01Stop00OutO01Dlay2:Seconds", {}},
        {"TsT11x", "Dlayzz:SecondsStop01", 1, 1, 1, "", "Actv01Stop01OutO01Dlayzz:Seconds", {}},
        {"TsT11x", "Dlay$10:Millis", 1, 0, 1, "", "Actv01Stop00OutO01Dlay16:Millis", {}},
        {"TsT11x",
         "Dlay1:Second",
         1,
         0,
         1,
         "Dlay1:Second",
         "Actv01Stop00OutO01Dlay1:Second",
         {{1, "corrupt options: Dlay1:Second"}}},
        {"TsT11x",
         "Dlay:Seconds",
         1,
         0,
         1,
         "Dlay:Seconds",
         "Actv01Stop00OutO01Dlay:Seconds",
         {{1, "corrupt options: Dlay:Seconds"}}},
        {"TsT11x",
         "Dlay1:Sec",
         1,
         0,
         1,
         "Dlay1:Sec",
         "Actv01Stop00OutO01Dlay1:Sec",
         {{1, "corrupt options: Dlay1:Sec"}}},
        {"",
         "Actv00Dlay500:Millis",
         0,
         0,
         1,
         "Dlay500:Millis",
         "Actv00Stop00OutO01Dlay500:Millis",
         {{1, "[internal error] cannot specify delay if no outgoing action is defined."}}},
        {"", "Actv01StMa00000001pp=1Stop01", 1, 1, 1, "", "Actv01Stop01OutO01StMa00000001pp=1", {}},
        {"", "StMa00000000Stop01", 1, 1, 1, "", "Actv01Stop01OutO01", {}},
        {"",
         "Actv00StMa00000002pp=1Stop01",
         0,
         0,
         1,
         "StMa00000002pp=1Stop01",
         "Actv00Stop00OutO01StMa00000001pp=1StMa00000002pp=1Stop01",
         {{0, "corrupt options: corrupt rule"}}},
        {"",
         "StMaZZZZ0000",
         1,
         0,
         1,
         "StMaZZZZ0000",
         "Actv01Stop00OutO01StMaZZZZ0000",
         {{0, "corrupt options: Wrong string format"}}},
        {"",
         "Actv01StMa0",
         1,
         0,
         1,
         "StMa0",
         "Actv01Stop00OutO01StMa0",
         {{0, "corrupt options: corrupt rule"}}},
        {"",
         "actv01",
         1,
         0,
         1,
         "actv01",
         "Actv01Stop00OutO01actv01",
         {{1, "corrupt options: actv01"}}},
    };
    for (const Row& row : rows) {
        TTransMsg t;
        RecordingErrors errors;
        t.CreateOptionErrors(BString(), BString(row.outgoing), BString("Stop01OutO00junk"),
                             nullptr);
        t.ImportOptions(BString(row.options), &errors);
        EXPECT_EQ(t.IsActive(), row.active) << row.options;
        EXPECT_EQ(t.IsStop(), row.stop) << row.options;
        EXPECT_EQ(t.GetOutputOriginal(), row.outputOriginal) << row.options;
        EXPECT_EQ(S(t.GetUnknownOptions()), row.unknown) << row.options;
        EXPECT_EQ(S(t.GetOptionsExportString()), row.written) << row.options;
        std::vector<Report> expected;
        for (const auto& r : row.reports)
            expected.push_back({&t, r.first, r.second});
        EXPECT_EQ(errors.reports, expected) << row.options;

        // Reading what was written and writing it again reaches a fixed point at once, or
        // after the one repeated tag of a cut-short rest.
        TTransMsg again;
        again.CreateOption(BString(), BString(row.outgoing), t.GetOptionsExportString());
        const BString second = again.GetOptionsExportString();
        again.CreateOption(BString(), BString(row.outgoing), second);
        EXPECT_EQ(S(again.GetOptionsExportString()), S(second)) << row.options;
    }
}

TEST(TTransMsgOptions, KeepsTheDelayValueWhenTheUnitIsCorrupt) {
    TTransMsg t;
    t.CreateOption(BString(), BString("TsT11x"), BString("Dlay12345678"));
    ASSERT_NE(t.GetOutAction(), nullptr);
    EXPECT_EQ(t.GetOutAction()->delay.getNumberOrVarIndex(), 12345678);
    EXPECT_EQ(t.GetOutAction()->delayUnit, 0);

    // A unit read earlier stays when a later unit is corrupt.
    t.ImportOptions(BString("Dlay3:MillisDlay9:Minute"), nullptr);
    EXPECT_EQ(t.GetOutAction()->delay.getNumberOrVarIndex(), 9);
    EXPECT_EQ(t.GetOutAction()->delayUnit, 2);
}

TEST(TTransMsgOptions, RulesReadBeforeAFailureStay) {
    TTransMsg t;
    t.CreateOption(BString(), BString(), BString("StMa00000003pp=1qq=2rr"));
    ASSERT_NE(t.GetStepMath(), nullptr);
    EXPECT_EQ(t.GetStepMath()->GetCount(), 2);
    EXPECT_EQ(S(t.GetUnknownOptions()), "StMa00000003pp=1qq=2rr");
}

// --- Delay ---------------------------------------------------------------------------------

TEST(TTransMsgDelay, ComputesMillisecondsWideAndClamped) {
    struct Row {
        const char* options;
        int zz;  // the global variable zz
        int pp;  // the local variable pp
        int millis;
    } rows[] = {
        {"Dlay2:Seconds", 0, 0, 2000},
        {"Dlay250:Millis", 0, 0, 250},
        {"Dlay-3:Seconds", 0, 0, -3000},
        {"Dlayzz:Seconds", 3, 0, 3000},
        {"Dlayzz:Millis", 7, 0, 7},
        {"Dlaypp:Seconds", 0, 5, 5000},
        {"Dlayzz:Seconds", INT_MAX, 0, INT_MAX},
        {"Dlayzz:Seconds", 2147484, 0, INT_MAX},
        {"Dlayzz:Seconds", 2147483, 0, 2147483000},
        {"Dlayzz:Seconds", INT_MIN, 0, INT_MIN},
        {"Actv01", 9, 0, 0},
    };
    for (const Row& row : rows) {
        TTransMsg t;
        t.CreateOption(BString(), BString("TsT11x"), BString(row.options));
        TGlobalTranslateParams params;
        params.globals[getVariableIndex(BString("zz")) - 10] = row.zz;
        int locals[10] = {0, row.pp};
        _TOutgoingActionParams out;
        out.params = &params;
        out.locals = &locals;
        EXPECT_EQ(t.getOutActionDelayMillis(out), row.millis) << row.options << " zz=" << row.zz;
    }
    TTransMsg none;
    _TOutgoingActionParams out;
    EXPECT_EQ(none.getOutActionDelayMillis(out), 0);
}

// --- Actions from their texts --------------------------------------------------------------

TEST(TTransMsgActions, KeepsUnreadableActionTextsAndReportsThem) {
    struct Row {
        const char* incoming;
        const char* outgoing;
        int inType, outType;
        std::vector<std::pair<int, std::string>> reports;
    } rows[] = {
        {"TsT11ok", "TsT14ok", 1, 4, {}},
        {"", "", 0, 0, {}},
        {"XXXX0001", "", 0, 0, {{1, "Incoming Action corrupt or not supported: XXXX"}}},
        {"TsTo1abc",
         "TsTi1abc",
         0,
         0,
         {{1, "Incoming Action corrupt or not supported: TsTo"},
          {1, "Outgoing Action corrupt or not supported: TsTi"}}},
        {"TsTi1in", "TsTo2out", 1, 2, {}},
        {"TsT11!bad",
         "TsT1!",
         0,
         0,
         {{1, "Incoming Action corrupt or not supported: TsT1"},
          {1, "Outgoing Action corrupt or not supported: TsT1"}}},
        {"TsT10zero", "", 0, 0, {{1, "Incoming Action corrupt or not supported: TsT1"}}},
        {"AB", "TsT11ok", 0, 1, {{1, "Incoming Action corrupt or not supported: AB"}}},
        {"tst11ok",
         "XXXX",
         0,
         0,
         {{1, "Incoming Action corrupt or not supported: tst1"},
          {1, "Outgoing Action corrupt or not supported: XXXX"}}},
    };
    for (const Row& row : rows) {
        TTransMsg t;
        RecordingErrors errors;
        t.CreateOptionErrors(BString(row.incoming), BString(row.outgoing), BString(), &errors);
        EXPECT_EQ(t.GetTransInType(), row.inType) << row.incoming;
        EXPECT_EQ(t.GetTransOutType(), row.outType) << row.incoming;
        // Whatever was read is written back exactly.
        EXPECT_EQ(S(t.GetInExportString()), row.incoming) << row.incoming;
        EXPECT_EQ(S(t.GetOutExportString()), row.outgoing) << row.incoming;
        EXPECT_EQ(t.GetInAction() == nullptr, *row.incoming == 0) << row.incoming;
        EXPECT_EQ(t.GetOutAction() == nullptr, *row.outgoing == 0) << row.incoming;
        std::vector<Report> expected;
        for (const auto& r : row.reports)
            expected.push_back({&t, r.first, r.second});
        EXPECT_EQ(errors.reports, expected) << row.incoming;
    }
}

TEST(TTransMsgActions, AnUnknownActionNeverMatchesNorRuns) {
    TTransMsg t;
    t.Create(BString("XXXX0001"), BString("YYYY0002"));
    EXPECT_EQ(S(t.GetInDisplayString()), "Unknown Action: XXXX0001");
    EXPECT_EQ(t.GetInAction()->getProperties(), 3);
    EXPECT_EQ(t.GetInAction()->getOutgoingContext(), ecMainThread);
    EXPECT_EQ(t.IsEmpty(), 1);

    TIncomingActionParams event;
    event.type = ttUnknown;
    int volatile bits = 0;
    EXPECT_EQ(t.Matches(event, bits), 0);
    const int runs = test::testActionRuns;
    _TOutgoingActionParams out;
    t.doTrigger(out, bits);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(test::testActionRuns, runs);

    // The kept text and the delay survive a clone; the options write the delay back.
    t.ImportOptions(BString("Dlay7:Millis"), nullptr);
    TTransMsg* copy = t.Clone();
    EXPECT_EQ(S(copy->GetOutExportString()), "YYYY0002");
    EXPECT_EQ(S(copy->GetOptionsExportString()), "Actv01Stop00OutO01Dlay7:Millis");
    delete copy;
}

// --- Matching and triggering ---------------------------------------------------------------

TEST(TTransMsgEngine, MatchesAndTriggers) {
    struct Row {
        const char* incoming;
        const char* outgoing;
        int active;
        TTransType eventType;
        int matches;
        int matchBits;
        int runs;
        int triggerBits;
    } rows[] = {
        {"TsT11a", "TsT14b", 1, ttMidi, 1, esTranslating, 1, esTimerOutput},
        {"TsT11a", "TsT14b", 1, ttKeystroke, 0, 0, 1, esTimerOutput},
        {"TsT11a", "TsT14b", 0, ttMidi, 0, 0, 0, 0},
        {"TsT11n", "TsT11q", 1, ttMidi, 0, 0, 1, 0},
        {"", "TsT15b", 1, ttUnknown, 0, 0, 1, esOtherOut},
        {"TsT12a", "", 1, ttKeystroke, 1, esTranslating, 0, 0},
    };
    for (const Row& row : rows) {
        TTransMsg t;
        t.CreateOption(BString(row.incoming), BString(row.outgoing), BString("OutO00"));
        t.SetActive(row.active);
        TIncomingActionParams event;
        event.type = row.eventType;
        int volatile bits = 0;
        EXPECT_EQ(t.Matches(event, bits), row.matches) << row.incoming;
        EXPECT_EQ(bits, row.matchBits) << row.incoming;
        EXPECT_EQ(event.outputOriginal, row.matches ? 0 : 1) << row.incoming;

        const int before = test::testActionRuns;
        bits = 0;
        _TOutgoingActionParams out;
        t.doTrigger(out, bits);
        EXPECT_EQ(test::testActionRuns - before, row.runs) << row.incoming;
        EXPECT_EQ(bits, row.triggerBits) << row.incoming;
    }
}

// --- Usage counts --------------------------------------------------------------------------

std::string Usage(const TTransList& p) {
    std::string s;
    for (int t = 0; t < TransTypeCount; ++t) {
        if (int n = p.getInActionTypeUsage(static_cast<TTransType>(t)))
            s += " in" + std::to_string(t) + "=" + std::to_string(n);
    }
    for (int t = 0; t < TransTypeCount; ++t) {
        if (int n = p.getOutActionTypeUsage(static_cast<TTransType>(t)))
            s += " out" + std::to_string(t) + "=" + std::to_string(n);
    }
    return s;
}

TEST(TTransMsgUsage, CountsStayExactThroughEveryChange) {
    TTransList p(1), q(1);
    TTransMsg* t = new TTransMsg();
    TTransMsg* copy = nullptr;
    TTransAction* kept = NewTestAction(0, "TsT14b");
    struct Step {
        const char* what;
        std::function<void()> run;
        const char* p;
        const char* q;
    } steps[] = {
        {"owner", [&] { t->SetOwner(&p); }, "", ""},
        {"incoming", [&] { t->SetInActionDirect(NewTestAction(1, "TsT11a"), 0); }, " in1=1", ""},
        {"outgoing copy", [&] { t->SetOutAction(kept, 1); }, " in1=1 out4=1", ""},
        {"same incoming", [&] { t->SetInAction(t->GetInAction(), 1); }, " in1=1 out4=1", ""},
        {"same incoming direct", [&] { t->SetInActionDirect(t->GetInAction(), 1); },
         " in1=1 out4=1", ""},
        {"replace incoming", [&] { t->SetInActionDirect(NewTestAction(1, "TsT14c"), 0); },
         " in4=1 out4=1", ""},
        {"replace outgoing", [&] { t->SetOutActionDirect(NewTestAction(0, "TsT12c"), 0); },
         " in4=1 out2=1", ""},
        {"move", [&] { t->SetOwner(&q); }, "", " in4=1 out2=1"},
        {"same owner", [&] { t->SetOwner(&q); }, "", " in4=1 out2=1"},
        {"clone", [&] { copy = t->Clone(); }, "", " in4=2 out2=2"},
        {"free incoming", [&] { t->FreeInAction(0); }, "", " in4=1 out2=2"},
        {"free again", [&] { t->FreeInAction(1); }, "", " in4=1 out2=2"},
        {"delete clone", [&] { delete copy; }, "", " out2=1"},
        {"from texts", [&] { t->Create(BString("XXXX0001"), BString("TsT11x")); }, "",
         " in0=1 out1=1"},
        {"assign other",
         [&] {
             TTransMsg other;
             other.Create(BString("TsT13a"), BString());
             other.SetOwner(&p);
             t->Assign(&other, 0);
             other.SetOwner(nullptr);
         },
         " in3=1", ""},
        {"free outgoing", [&] { t->FreeOutAction(0); }, " in3=1", ""},
        {"assign null", [&] { t->Assign(nullptr, 0); }, "", ""},
        {"set in null", [&] { t->SetInAction(nullptr, 0); }, "", ""},
        {"reload", [&] { t->Create(BString("TsT11a"), BString("TsT11b")); }, " in1=1 out1=1", ""},
        {"detach", [&] { t->SetOwner(nullptr); }, "", ""},
        {"attach", [&] { t->SetOwner(&q); }, "", " in1=1 out1=1"},
        {"delete", [&] { delete t; }, "", ""},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(Usage(p), step.p) << step.what;
        EXPECT_EQ(Usage(q), step.q) << step.what;
    }
    delete kept;
}

// --- Reference counting --------------------------------------------------------------------

std::atomic<int> destroyed{0};

class CountedMsg : public TTransMsg {
public:
    ~CountedMsg() override { ++destroyed; }
};

TEST(TTransMsgReferences, TheLastHolderDeletesExactlyOnce) {
    CountedMsg* once = new CountedMsg();
    destroyed = 0;
    once->RemoveRef();
    EXPECT_EQ(destroyed, 1);

    CountedMsg* twice = new CountedMsg();
    twice->AddRef();
    twice->RemoveRef();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(twice->GetRefCount(), 0);
    twice->RemoveRef();
    EXPECT_EQ(destroyed, 2);
}

TEST(TTransMsgReferences, FourThreadsShareAndDropTheirHolds) {
    destroyed = 0;
    CountedMsg* t = new CountedMsg();
    t->Create(BString("TsT11a"), BString("TsT11b"));
    constexpr int Threads = 4;
    for (int i = 1; i < Threads; ++i)
        t->AddRef();  // one hold per thread; the count 0 stands for the first
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([t, &ready] {
            ++ready;
            while (ready < Threads)
                std::this_thread::yield();
            for (int k = 0; k < 20000; ++k) {
                t->AddRef();
                t->RemoveRef();
            }
            t->RemoveRef();  // the thread's own hold; the last one deletes
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(destroyed, 1);
}

// --- The four-line block -------------------------------------------------------------------

TEST(TTransMsgStrings, WritesAndReadsTheFourLineBlock) {
    TTransMsg t;
    t.CreateOption(BString("TsT11a"), BString("TsT14b"),
                   BString("Stop01Dlay2:SecondsStMa00000001pp=1"));
    t.SetName(BString("Bass = 1"));
    TStringList lines;
    lines.Add(BString("before"));
    t.ExportToStrings(lines);
    ASSERT_EQ(lines.Count(), 5);
    EXPECT_EQ(S(lines.GetString(1)), "Name=Bass = 1");
    EXPECT_EQ(S(lines.GetString(2)), "Incoming=TsT11a");
    EXPECT_EQ(S(lines.GetString(3)), "Outgoing=TsT14b");
    EXPECT_EQ(S(lines.GetString(4)), "Options=Actv01Stop01OutO01Dlay2:SecondsStMa00000001pp=1");

    TTransMsg back;
    int index = 1;
    EXPECT_EQ(back.ImportFromStrings(lines, index, nullptr), 1);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(S(back.GetName()), "Bass = 1");
    EXPECT_EQ(S(back.GetInExportString()), "TsT11a");
    EXPECT_EQ(S(back.GetOutExportString()), "TsT14b");
    EXPECT_EQ(S(back.GetOptionsExportString()), S(t.GetOptionsExportString()));
}

TEST(TTransMsgStrings, AcceptsOnlyFourKnownPrefixes) {
    struct Row {
        std::vector<const char*> lines;
        int start;
        int result;
        const char* name;
        const char* incoming;
        const char* options;
    } rows[] = {
        {{"Options=Stop01", "Outgoing=", "Incoming=TsT11a", "Name=x"},
         0,
         1,
         "x",
         "TsT11a",
         "Actv01Stop01OutO01"},
        {{"Name=a", "Name=b", "Name=c", "Name=d"}, 0, 1, "d", "", "Actv01Stop00OutO01"},
        {{"Name=a", "Incoming=TsT11a", "Outgoing=", "options=Stop01"},
         0,
         0,
         "old",
         "TsT12z",
         "Actv00Stop00OutO01"},
        {{"Name=a", "Incoming=TsT11a", "Outgoing=", "Options="},
         1,
         0,
         "old",
         "TsT12z",
         "Actv00Stop00OutO01"},
        {{"x", "Name=a", "Incoming=", "Outgoing=", "Options="},
         1,
         1,
         "a",
         "",
         "Actv01Stop00OutO01"},
        {{}, 0, 0, "old", "TsT12z", "Actv00Stop00OutO01"},
        {{"Name=a"}, -3, 0, "old", "TsT12z", "Actv00Stop00OutO01"},
    };
    for (const Row& row : rows) {
        TStringList lines;
        for (const char* l : row.lines)
            lines.Add(BString(l));
        TTransMsg t;
        t.CreateOption(BString("TsT12z"), BString(), BString("Actv00"));
        t.SetName(BString("old"));
        int index = row.start;
        EXPECT_EQ(t.ImportFromStrings(lines, index, nullptr), row.result) << row.start;
        EXPECT_EQ(index, row.start + 4);
        EXPECT_EQ(S(t.GetName()), row.name) << row.start;
        EXPECT_EQ(S(t.GetInExportString()), row.incoming) << row.start;
        EXPECT_EQ(S(t.GetOptionsExportString()), row.options) << row.start;
    }
}

// --- Display, copying, empty ---------------------------------------------------------------

TEST(TTransMsgDisplay, SummarisesTheOptions) {
    struct Row {
        const char* incoming;
        const char* options;
        int showDisabled, showRules;
        const char* summary;
    } rows[] = {
        {"TsT11a", "Actv01Stop00OutO01", 1, 1, ""},
        {"TsT11a", "Actv00Stop01OutO00StMa00000002pp=1qq=2", 1, 1, "stop,disabled,swallow,2 rules"},
        {"TsT11a", "Actv00Stop01OutO00StMa00000002pp=1qq=2", 0, 0, "stop,swallow"},
        {"TsT12a", "Actv01Stop00OutO00StMa0002hi0000", 1, 1, ""},
        {"TsT12a", "Actv00Stop00OutO00StMa0002hi0001pp=1", 1, 1, "disabled,hi"},
    };
    for (const Row& row : rows) {
        TTransMsg t;
        t.CreateOption(BString(row.incoming), BString(), BString(row.options));
        EXPECT_EQ(S(t.GetOptionsDisplayString(row.showDisabled, row.showRules)), row.summary)
            << row.options;
    }

    TTransMsg t;
    t.CreateOption(BString("TsT11a"), BString("TsT14b"), BString("StMa00000001pp=1Stop01"));
    t.SetName(BString("n"));
    TStringList lines;
    t.GetAllDisplayStrings(lines);
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_EQ(S(lines.GetString(0)), "n");
    EXPECT_EQ(S(lines.GetString(1)), "Test TsT11a");
    EXPECT_EQ(S(lines.GetString(2)), "Test TsT14b");
    EXPECT_EQ(S(lines.GetString(3)), "stop,1 rules");
    EXPECT_EQ(S(t.GetRulesDisplayString()), "1 rules");
}

TEST(TTransMsgCopy, ClonesWithoutUnknownOptions) {
    TTransMsg t;
    t.CreateOption(BString("TsT11a"), BString("TsT14b"),
                   BString("Actv00Stop01OutO00Dlay5:MillisStMa00000001pp=1Zzzz1"));
    t.SetName(BString("orig"));
    ASSERT_EQ(S(t.GetUnknownOptions()), "Zzzz1");
    TTransMsg* copy = t.Clone();
    EXPECT_EQ(S(copy->GetName()), "orig");
    EXPECT_EQ(S(copy->GetOptionsExportString()), "Actv00Stop01OutO00Dlay5:MillisStMa00000001pp=1");
    EXPECT_NE(copy->GetInAction(), t.GetInAction());
    EXPECT_NE(copy->GetStepMath(), t.GetStepMath());
    EXPECT_EQ(copy->GetInAction()->getOwner(), copy);
    delete copy;

    // Assigning itself and its own rules changes nothing.
    t.Assign(&t, 1);
    t.SetStepMath(t.GetStepMath());
    EXPECT_EQ(S(t.GetOptionsExportString()), "Actv00Stop01OutO00Dlay5:MillisStMa00000001pp=1Zzzz1");
    t.SetStepMath(nullptr);
    EXPECT_EQ(t.GetStepMath(), nullptr);
}

TEST(TTransMsgCopy, TellsWhetherATranslatorIsEmpty) {
    struct Row {
        const char* incoming;
        const char* outgoing;
        const char* options;
        int empty;
    } rows[] = {
        {"", "", "", 1},       {"", "TsT11a", "", 1},       {"XXXX", "", "", 1},
        {"TsT11a", "", "", 0}, {"", "", "StMa00000000", 1}, {"", "", "StMa00000001pp=1", 0},
        {"", "", "Wxyz", 0},
    };
    for (const Row& row : rows) {
        TTransMsg t;
        t.CreateOption(BString(row.incoming), BString(row.outgoing), BString(row.options));
        EXPECT_EQ(t.IsEmpty(), row.empty) << row.incoming << "|" << row.options;
    }
}

// --- Loading error handler -----------------------------------------------------------------

TEST(TLoadingTransListErrorHandler, PrefixesPresetAndTranslator) {
    RecordingErrors next;
    TLoadingTransListErrorHandler handler(&next);
    handler.SetPresetName(BString("Main %s"));
    handler.SetTranslatorLabel(BString("# 1: Bass%n"));
    int sender = 0;
    handler.OnErrorMessage(&sender, emCorruptData, BString("broken"));

    TTransMsg t;
    t.CreateOptionErrors(BString("XXXX0001"), BString(), BString("Actv0G"), &handler);
    const std::vector<Report> expected = {
        {&sender, 1,
         "Error while loading preset 'Main %s', Translator '# 1: Bass%n':\r\n    broken"},
        {&t, 1,
         "Error while loading preset 'Main %s', Translator '# 1: Bass%n':\r\n    Incoming Action "
         "corrupt or not supported: XXXX"},
        {&t, 1,
         "Error while loading preset 'Main %s', Translator '# 1: Bass%n':\r\n    corrupt options: "
         "Actv0G"},
    };
    EXPECT_EQ(next.reports, expected);

    TLoadingTransListErrorHandler alone(nullptr);
    alone.OnErrorMessage(nullptr, emGeneral, BString("dropped"));
}

}  // namespace
}  // namespace Tr
