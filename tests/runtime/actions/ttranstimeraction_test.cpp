#include "runtime/actions/ttranstimeraction.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/containers/tstringlist.h"
#include "foundation/text/exception.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "model/ttransunknownaction.h"
#include "model/variables.h"
#include "runtime/tttmanager.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace {

using Test::kEventually;
using Test::Latch;

std::unique_ptr<TTransTimerAction> imported(const char* text, int isIncoming = 0)
{
    auto a = std::make_unique<TTransTimerAction>(isIncoming);
    a->importFromString(BString(text));
    return a;
}

std::string str(const BString& s)
{
    return s.c_str();
}

TVarOrNumber num(int n)
{
    return TVarOrNumber(0, n);
}

TVarOrNumber var(const char* name)
{
    TVarOrNumber v;
    EXPECT_EQ(parseVarOrNumber(BString(name), 1, v), 2) << name;
    return v;
}

std::string vn(const TVarOrNumber& v)
{
    return str(varOrNumberToString(v));
}

TEST(TimerActionText, ReadsEveryStoredFormAndWritesTheCurrentOne)
{
    const struct {
        const char* text;
        int used;
        const char* name;
        TTransTimerType type;
        const char* repetitions;
        const char* delay;
        const char* period;
        const char* written;
    } rows[] = {
        {"Tim0TimS0004Fade10:1000:250", 27, "Fade", tmStart, "10", "1000", "250",
         "Tim0TimS0004Fade10:1000:250"},
        {"Tim0TimK0004Fade", 16, "Fade", tmKill, "10", "1000", "1000", "Tim0TimK0004Fade"},
        {"Tim0TimT0004Fade", 16, "Fade", tmTrigger, "10", "1000", "1000", "Tim0TimT0004Fade"},
        {"Tim0TimK0000", 12, "", tmKill, "10", "1000", "1000", "Tim0TimK0000"},
        {"Tim0TimS0001A5:0:100", 20, "A", tmStart, "5", "0", "100", "Tim0TimS0001A5:0:100"},
        {"Tim0TimS0001App:qq:-5", 21, "A", tmStart, "pp", "qq", "-5", "Tim0TimS0001App:qq:-5"},
        {"Tim0TimS0001A$10:0x10:7", 23, "A", tmStart, "16", "16", "7", "Tim0TimS0001A16:16:7"},
        // The old start form, read only.
        {"Tim00001A000A03E80064", 21, "A", tmStart, "10", "1000", "100",
         "Tim0TimS0001A10:1000:100"},
        {"Tim00001A000G03E80064", 21, "A", tmStart, "-1", "1000", "100",
         "Tim0TimS0001A-1:1000:100"},
        // What follows the form is ignored.
        {"Tim0TimS0004Fade10:1000:250 and more", 27, "Fade", tmStart, "10", "1000", "250",
         "Tim0TimS0004Fade10:1000:250"},
        {"Tim0TimK0004Fadeout", 16, "Fade", tmKill, "10", "1000", "1000", "Tim0TimK0004Fade"},
    };
    for (const auto& row : rows) {
        TTransTimerAction a(0);
        EXPECT_EQ(a.importFromString(BString(row.text)), row.used) << row.text;
        EXPECT_EQ(str(a.GetName()), row.name) << row.text;
        EXPECT_EQ(a.GetTimerType(), row.type) << row.text;
        EXPECT_EQ(vn(a.GetRepetitions()), row.repetitions) << row.text;
        EXPECT_EQ(vn(a.GetDelay()), row.delay) << row.text;
        EXPECT_EQ(vn(a.GetPeriod()), row.period) << row.text;
        EXPECT_EQ(str(a.exportToString()), row.written) << row.text;

        TTransTimerAction again(0);
        again.importFromString(a.exportToString());
        EXPECT_EQ(str(again.exportToString()), row.written) << row.text;
    }
}

TEST(TimerActionText, CorruptTextsThrowAndLeaveTheActionAsItWas)
{
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"", "Corrupt timer configuration."},
        {"Tim0TimK", "Corrupt timer configuration."}, // 8 characters: no name
        {"Tim1TimK0004Fade", "Corrupt timer configuration."},
        {"tim0TimK0004Fade", "Corrupt timer configuration."},
        {"Tim0TimS0001A5:0", "Corrupt timer configuration."},
        {"Tim0TimS0001A5:0:", "Corrupt timer configuration."},
        {"Tim0TimS0001A5", "Corrupt timer configuration."},
        {"Tim0TimS0001A5;0:100", "Corrupt timer configuration."},
        {"Tim0TimS0001A:0:100", "Corrupt timer configuration."},
        {"Tim0TimS0001A5:x:100", "Corrupt timer configuration."},
        {"Tim00001A000A03E8006", "Corrupt timer configuration."}, // old form, one digit short
        {"Tim0TimK0009Fade", "Wrong string format"},
        {"Tim0TimSzzzz", "Wrong string format"},
    };
    for (const auto& row : rows) {
        TTransTimerAction a(0, BString("Keep"), tmKill);
        try {
            a.importFromString(BString(row.text));
            ADD_FAILURE() << "no exception for " << row.text;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), row.message) << row.text;
        }
        EXPECT_EQ(str(a.exportToString()), "Tim0TimK0004Keep") << row.text;
    }
}

TEST(TimerActionText, DisplayTextsFollowTheTypeAndTheRepetitions)
{
    const struct {
        const char* text;
        const char* display;
    } rows[] = {
        {"Tim0TimK0004Fade", "Kill timer \"Fade\""},
        {"Tim0TimT0004Fade", "On timer \"Fade\""},
        {"Tim0TimS0004Fade0:100:250", "Periodic timer \"Fade\": 250 ms (initial delay: 100 ms)"},
        {"Tim0TimS0004Fade-3:100:250", "Periodic timer \"Fade\": 250 ms (initial delay: 100 ms)"},
        {"Tim0TimS0004Fade1:100:250", "One-shot timer \"Fade\": 100 ms delay"},
        {"Tim0TimS0004Fade2:100:250", "Timer 2 times \"Fade\": 250 ms (initial delay: 100 ms)"},
        {"Tim0TimS0004Fadepp:qq:rr", "Timer pp times \"Fade\": rr ms (initial delay: qq ms)"},
        {"Tim0TimS0004Fade1:qq:rr", "One-shot timer \"Fade\": qq ms delay"},
        {"Tim0TimS0003%s%5:0:1", "Timer 5 times \"%s%\": 1 ms (initial delay: 0 ms)"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(str(imported(row.text)->getDisplayText()), row.display) << row.text;
}

TEST(TimerAction, IsRegisteredWithItsDefaultsAndFixedAnswers)
{
    for (int isIncoming : {0, 1}) {
        std::unique_ptr<TTransAction> a(CreateTransAction(BString("Tim0"), isIncoming));
        ASSERT_NE(a, nullptr);
        auto* timer = dynamic_cast<TTransTimerAction*>(a.get());
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(a->isIncoming(), isIncoming);
        EXPECT_EQ(a->getActionType(), ttTimer);
        EXPECT_EQ(a->getOutgoingContext(), ecWorkerThread);
        EXPECT_EQ(a->getProperties(), 3);
        EXPECT_EQ(timer->GetTimerType(), tmStart);
        EXPECT_EQ(str(a->exportToString()), "Tim0TimS000010:1000:1000");
        EXPECT_NE(timer->GetID(), 0u); // the empty name has its id too
    }
    EXPECT_EQ(getTransActionTypeFromMagic(BString("Tim0TimK0000")), ttTimer);

    TTransTimerAction named(0, BString("N"), tmKill);
    EXPECT_EQ(str(named.exportToString()), "Tim0TimK0001N");
    TTransTimerAction zeros(0, BString("N"), tmStart);
    EXPECT_EQ(str(zeros.exportToString()), "Tim0TimS0001N0:0:0");
    EXPECT_EQ(str(GetTimerKillerExportString(BString("Fade"))), "Tim0TimK0004Fade");
    EXPECT_EQ(str(GetTimerTriggerExportString(BString("Fade"))), "Tim0TimT0004Fade");
}

TEST(TimerAction, NamesLoseTheirBlanksAndShareIdsWhateverTheirCase)
{
    TTransTimerAction blanks(0, BString("  Fade \t"), tmStart);
    TTransTimerAction upper(1, BString("FADE"), tmTrigger);
    TTransTimerAction other(1, BString("Fade2"), tmTrigger);
    EXPECT_EQ(str(blanks.GetName()), "Fade");
    EXPECT_EQ(str(blanks.getTimerName()), "Fade");
    EXPECT_EQ(blanks.GetID(), upper.GetID());
    EXPECT_NE(blanks.GetID(), other.GetID());
    EXPECT_EQ(upper.TriggersOn(blanks.GetID()), 1);
    EXPECT_EQ(other.TriggersOn(blanks.GetID()), 0);
    EXPECT_EQ(static_cast<unsigned>(GetTransTimerManager()->MapNameToID(BString("fade"), 0)),
              blanks.GetID());
}

TEST(TimerAction, AssignAndCloneCopyTheTimerButNotOtherTypes)
{
    TTransTimerAction source(0, BString("Src"), tmStart, num(5), var("pp"), num(3));
    source.delayUnit = 2;
    source.delay = num(40);
    TTransTimerAction target(0);
    target.assign(source);
    EXPECT_EQ(str(target.exportToString()), "Tim0TimS0003Src3:5:pp");
    EXPECT_EQ(target.GetID(), source.GetID());
    EXPECT_EQ(target.delayUnit, 2);

    std::unique_ptr<TTransAction> copy(source.clone());
    EXPECT_EQ(str(copy->exportToString()), "Tim0TimS0003Src3:5:pp");
    EXPECT_EQ(copy->isIncoming(), 0);
    EXPECT_EQ(copy->delayUnit, 2);
    EXPECT_EQ(str(copy->getDisplayText()), "Timer 3 times \"Src\": pp ms (initial delay: 5 ms), delay:40 millisec");

    TTransUnknownAction unknown(0, BString("XXXXwhatever"));
    target.assignImpl(unknown);
    EXPECT_EQ(str(target.exportToString()), "Tim0TimS0003Src3:5:pp");
}

TEST(TimerAction, TheProjectListsTheTimerNamesOfItsActions)
{
    TPresetHandler project(nullptr, nullptr);
    project.AddPreset(BString("P"));
    auto* t = new TTransMsg();
    t->CreateEmpty(BString("t"));
    t->SetupFromExportedStrings(BString("Tim0TimT0004Fade"), BString("Tim0TimK0004Beat"), nullptr);
    project.GetPreset(0)->Add(t);
    auto* u = new TTransMsg();
    u->CreateEmpty(BString("u"));
    u->SetupFromExportedStrings(BString("Tim0TimT0004Beat"), BString("Tim0TimS0000 1:0:0"), nullptr);
    project.GetPreset(0)->Add(u);
    TStringList names;
    project.GetTimerNames(names);
    std::vector<std::string> got;
    for (int i = 0; i < names.Count(); ++i)
        got.push_back(str(names.GetString(i)));
    EXPECT_EQ(got, (std::vector<std::string>{"Fade", "Beat"}));
}

// --- running timers ------------------------------------------------------------------------

class RecordingTarget : public TTimerEventTarget {
public:
    virtual ~RecordingTarget() = default;
    void HandleIncomingAction(TIncomingActionParams& event) override
    {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(event);
        if (static_cast<int>(events_.size()) >= wanted_)
            enough_.set();
    }
    bool waitFor(int n)
    {
        {
            std::lock_guard<std::mutex> g(m_);
            wanted_ = n;
            enough_.reset();
            if (static_cast<int>(events_.size()) >= n)
                enough_.set();
        }
        return enough_.waitFor(kEventually);
    }
    std::vector<TIncomingActionParams> events()
    {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::vector<TIncomingActionParams> events_;
    int wanted_ = 1 << 30;
    Latch enough_;
};

class RecordingLog final : public TLogListener {
public:
    void OnLogMsg(const BString& text) override { add("MSG " + str(text)); }
    void OnLogInAction(const BString& text, TTransType type, TPresetHandler*, int, int) override
    {
        add("IN " + std::to_string(type) + " " + str(text));
    }
    void OnLogOutAction(const BString& text, TTransType type, TPresetHandler*, int, int) override
    {
        add("OUT " + std::to_string(type) + " " + str(text));
    }
    void OnLogRule(const BString&, TPresetHandler*, int, int, int) override {}
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }

private:
    void add(const std::string& s)
    {
        std::lock_guard<std::mutex> g(m_);
        lines_.push_back(s);
    }
    std::mutex m_;
    std::vector<std::string> lines_;
};

class TimerActionRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = GetTransTimerManager();
        manager->RemoveAll();
        manager->SetEngine(&target);
        params.logListener = &log;
        params.logIn = 1;
        params.logOut = 1;
        out.params = &params;
        out.locals = &locals;
    }
    void TearDown() override
    {
        manager->RemoveAll();
        manager->SetEngine(nullptr);
    }

    TTTManager* manager = nullptr;
    RecordingTarget target;
    RecordingLog log;
    TGlobalTranslateParams params;
    int locals[10] = {};
    _TOutgoingActionParams out;
};

TEST_F(TimerActionRun, AStartRunsItsTimerInTheManagerAndItsEventsMatchTriggersByName)
{
    TTransTimerAction start(0, BString("Beat"), tmStart, num(0), num(5), num(3));
    TTransTimerAction trigger(1, BString("BEAT"), tmTrigger);
    TTransTimerAction otherTrigger(1, BString("Other"), tmTrigger);
    EXPECT_EQ(start.execute(out), 1);
    ASSERT_TRUE(target.waitFor(3));
    for (TIncomingActionParams event : target.events()) {
        EXPECT_EQ(event.type, ttTimer);
        EXPECT_EQ(event.context, ecWorkerThread);
        EXPECT_EQ(static_cast<unsigned>(event.id), start.GetID());
        event.params = &params;
        EXPECT_EQ(trigger.matches(event), 1);
        EXPECT_EQ(otherTrigger.matches(event), 0);
    }
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "OUT 4 Timer 3 times \"Beat\": 5 ms (initial delay: 0 ms)");
    EXPECT_EQ(lines[1], "IN 4 On timer \"BEAT\"");
}

TEST_F(TimerActionRun, VariablesAreReadAtTheStartFromTheEventAndTheEngine)
{
    // Repetitions from the local pp, the period from a global.
    const int global = 20;
    TTransTimerAction start(0, BString("Vars"), tmStart, num(0), TVarOrNumber(1, global), var("pp"));
    locals[1] = 2;
    params.globals[global - 10] = 3;
    EXPECT_EQ(start.execute(out), 1);
    ASSERT_TRUE(target.waitFor(2));
    EXPECT_EQ(manager->GetActiveCount(), 0);
    EXPECT_EQ(target.events().size(), 2u);

    // A variable count of 0 starts nothing, and a one-shot whose values are variables that
    // hold 1 and 0 still runs in the manager.
    locals[1] = 0;
    EXPECT_EQ(start.execute(out), 1);
    EXPECT_EQ(manager->GetActiveCount(), 0);
    locals[1] = 1;
    locals[2] = 0;
    TTransTimerAction oneShot(0, BString("VarOne"), tmStart, var("qq"), num(0), var("pp"));
    EXPECT_EQ(oneShot.execute(out), 1);
    ASSERT_TRUE(target.waitFor(3));
    EXPECT_EQ(static_cast<unsigned>(target.events()[2].id), oneShot.GetID());
    EXPECT_EQ(target.events()[2].context, ecWorkerThread);
}

TEST_F(TimerActionRun, AKillStopsTheTimerAndLogsAlsoWhenNoneRuns)
{
    TTransTimerAction endless(0, BString("Loop"), tmStart, num(100000), num(100000), num(0));
    TTransTimerAction kill(0, BString("loop"), tmKill);
    EXPECT_EQ(endless.execute(out), 1);
    EXPECT_EQ(manager->GetActiveCount(), 1);
    EXPECT_EQ(kill.execute(out), 1);
    EXPECT_EQ(manager->GetActiveCount(), 0);
    EXPECT_EQ(kill.execute(out), 1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "OUT 4 Periodic timer \"Loop\": 100000 ms (initial delay: 100000 ms)",
                               "OUT 4 Kill timer \"loop\"",
                               "OUT 4 Kill timer \"loop\"",
                           }));
}

TEST_F(TimerActionRun, ATriggerDoesNothingWhenExecutedAndLogsOnlyWhenItMatches)
{
    TTransTimerAction trigger(1, BString("T"), tmTrigger);
    EXPECT_EQ(trigger.execute(out), 0);
    TIncomingActionParams event;
    ClearIncomingActionParams(event);
    event.type = ttTimer;
    event.id = static_cast<int>(trigger.GetID());
    EXPECT_EQ(trigger.matches(event), 1); // no engine parameters: no line
    event.params = &params;
    params.logIn = 0;
    EXPECT_EQ(trigger.matches(event), 1);
    event.id += 1;
    params.logIn = 1;
    EXPECT_EQ(trigger.matches(event), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TimerActionRun, WithoutEngineParametersTheManagerRunsItWithGlobalsAtZeroAndNothingIsLogged)
{
    const int global = 30;
    params.globals[global - 10] = 1000000;
    // The delay is a global: taken as 0, so the one-shot fires at once.
    TTransTimerAction start(0, BString("NoParams"), tmStart, TVarOrNumber(1, global), num(0), num(1));
    _TOutgoingActionParams bare;
    bare.locals = &locals;
    EXPECT_EQ(start.execute(bare), 1);
    ASSERT_TRUE(target.waitFor(1));
    EXPECT_EQ(static_cast<unsigned>(target.events()[0].id), start.GetID());

    // ExecuteTest ignores the engine parameters it is given.
    EXPECT_EQ(start.ExecuteTest(out), 1);
    ASSERT_TRUE(target.waitFor(2));
    // An immediate one-shot without engine parameters goes through the manager too.
    TTransTimerAction immediate(0, BString("Now"), tmStart, num(0), num(0), num(1));
    EXPECT_EQ(immediate.execute(bare), 1);
    ASSERT_TRUE(target.waitFor(3));
    EXPECT_EQ(static_cast<unsigned>(target.events()[2].id), immediate.GetID());
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace Tr
