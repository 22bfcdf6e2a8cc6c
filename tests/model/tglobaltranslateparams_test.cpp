#include "model/tglobaltranslateparams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "model/relaxedint.h"
#include "model/tdefaultloglistener.h"
#include "model/variables.h"

namespace Tr {
namespace {

class EnabledRecorder : public TEngineEnabledListener {
public:
    virtual ~EnabledRecorder() = default;
    void OnEngineEnabled(int enabled) override { calls.push_back(enabled); }
    std::vector<int> calls;
};

TEST(TGlobalTranslateParams, StartsEnabledWithLoggingOffAndNothingSet)
{
    TGlobalTranslateParams p;
    EXPECT_EQ(p.enabled, 1);
    EXPECT_EQ(p.logGeneral + p.logIn + p.logOut + p.logRules, 0);
    EXPECT_EQ(p.logListener, nullptr);
    EXPECT_EQ(p.showEventsListener, nullptr);
    EXPECT_EQ(p.project, nullptr);
    EXPECT_EQ(p.engine, nullptr);
    EXPECT_EQ(p.presetSwitcher, nullptr);
    EXPECT_EQ(p.engineEnabledListeners.count, 0);
    for (int v : p.globals)
        EXPECT_EQ(v, 0);
}

TEST(TGlobalTranslateParams, TheSwitchTellsListenersInOrderOnlyOnAChange)
{
    TGlobalTranslateParams p;
    EnabledRecorder a, b;
    std::vector<int> order;
    p.AddEngineEnabledListener(&a);
    p.AddEngineEnabledListener(&b);
    p.AddEngineEnabledListener(&a); // already listed
    p.AddEngineEnabledListener(nullptr);
    EXPECT_EQ(p.engineEnabledListeners.count, 2);

    const struct {
        int value;
        std::vector<int> told;
    } steps[] = {{1, {}}, {0, {0}}, {0, {0}}, {1, {0, 1}}, {1, {0, 1}}};
    for (const auto& s : steps) {
        p.setEnabled(s.value);
        EXPECT_EQ(p.getEnabled(), s.value);
        EXPECT_EQ(a.calls, s.told) << s.value;
        EXPECT_EQ(b.calls, s.told) << s.value;
    }

    p.RemoveEngineEnabledListener(&a);
    p.RemoveEngineEnabledListener(&a);
    p.setEnabled(0);
    EXPECT_EQ(a.calls, (std::vector<int>{0, 1}));
    EXPECT_EQ(b.calls, (std::vector<int>{0, 1, 0}));
}

TEST(TGlobalTranslateParams, ProjectAndEngineKeepTheirFirstValue)
{
    TGlobalTranslateParams p;
    int one = 0, two = 0;
    auto* first = reinterpret_cast<TPresetHandler*>(&one);
    auto* second = reinterpret_cast<TPresetHandler*>(&two);
    p.SetProject(nullptr);
    p.SetProject(first);
    p.SetProject(second);
    EXPECT_EQ(p.project, first);
    p.SetEngine(reinterpret_cast<TTransEngine*>(&one));
    p.SetEngine(reinterpret_cast<TTransEngine*>(&two));
    EXPECT_EQ(p.engine, reinterpret_cast<TTransEngine*>(&one));
}

// Records the lines the default listener makes, and every raw call.
class LineRecorder : public TDefaultLogListener {
public:
    void OnLogMsg(const BString& text) override { lines.push_back(text.c_str()); }
    std::vector<std::string> lines;
};

TEST(TDefaultLogListener, FormatsTheInOutAndRuleLines)
{
    LineRecorder log;
    log.OnLogInAction(BString("note on"), ttMidi, nullptr, 0, 3);
    log.OnLogOutAction(BString("key a"), ttKeystroke, nullptr, 12, 105);
    log.OnLogRule(BString("pp=1"), nullptr, 2, 7, 0);
    log.OnLogRule(BString("end"), nullptr, 2, 7, 9);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"IN   00.03: note on", "OUT  12.105: key a",
                                                   "RULE 02.07:1: pp=1", "RULE 02.07:10: end"}));
}

TEST(TGlobalTranslateParams, EachLogCallNeedsItsSwitchAndAListener)
{
    TGlobalTranslateParams p;
    LineRecorder log;
    TIncomingActionParams event;
    event.type = ttTimer;
    event.presetIndex = 1;
    event.translatorIndex = 2;
    _TOutgoingActionParams out;
    out.presetIndex = 3;
    out.translatorIndex = 4;

    auto logAll = [&] {
        p.Log(BString("general"));
        p.LogIn(BString("in"), event);
        p.LogOut(BString("out"), ttMidi, out);
        p.LogRule(BString("rule"), 5, event);
    };
    p.logGeneral = p.logIn = p.logOut = p.logRules = 1;
    logAll(); // no listener yet
    EXPECT_TRUE(log.lines.empty());

    p.logListener = &log;
    p.logGeneral = p.logIn = p.logOut = p.logRules = 0;
    logAll();
    EXPECT_TRUE(log.lines.empty());

    const struct {
        int TGlobalTranslateParams::*flag;
        const char* line;
    } rows[] = {
        {&TGlobalTranslateParams::logGeneral, "general"},
        {&TGlobalTranslateParams::logIn, "IN   01.02: in"},
        {&TGlobalTranslateParams::logOut, "OUT  03.04: out"},
        {&TGlobalTranslateParams::logRules, "RULE 01.02:6: rule"},
    };
    for (const auto& row : rows) {
        log.lines.clear();
        p.*row.flag = 1;
        logAll();
        p.*row.flag = 0;
        EXPECT_EQ(log.lines, std::vector<std::string>{row.line}) << row.line;
    }
}

class ShowRecorder : public TShowEventsListener {
public:
    virtual ~ShowRecorder() = default;
    void OnShowEvents(void* sender, int bits) override { calls.push_back({sender, bits}); }
    std::vector<std::pair<void*, int>> calls;
};

TEST(TGlobalTranslateParams, ActivityGoesToTheListenerEvenForNoBits)
{
    TGlobalTranslateParams p;
    p.fireShowEvents(nullptr, 3); // nobody listens
    ShowRecorder show;
    p.showEventsListener = &show;
    p.fireShowEvents(&p, 0);
    p.fireShowEvents(nullptr, esMidiInput | esTranslating);
    EXPECT_EQ(show.calls, (std::vector<std::pair<void*, int>>{{&p, 0}, {nullptr, 3}}));
}

TEST(TTransStats, CountsTotalsAndByTypeAndResetsAll)
{
    TTransStats s;
    s.countIncoming(ttMidi);
    s.countIncoming(ttMidi);
    s.countIncoming(ttTimer);
    s.countTriggered(ttScreen);
    s.countOutgoing(ttMidi);
    s.countOutgoing(static_cast<TTransType>(14)); // no per-type slot: the total only
    s.countOutgoing(static_cast<TTransType>(-1));
    EXPECT_EQ(s.incoming, 3);
    EXPECT_EQ(s.incomingByType[ttMidi], 2);
    EXPECT_EQ(s.incomingByType[ttTimer], 1);
    EXPECT_EQ(s.triggered, 1);
    EXPECT_EQ(s.triggeredByType[ttScreen], 1);
    EXPECT_EQ(s.outgoing, 3);
    EXPECT_EQ(s.outgoingByType[ttMidi], 1);

    s.Reset();
    EXPECT_EQ(s.incoming + s.triggered + s.outgoing, 0);
    for (int t = 0; t < TransTypeCount; ++t)
        EXPECT_EQ(s.incomingByType[t] + s.triggeredByType[t] + s.outgoingByType[t], 0) << t;
}

class CountingLog : public TDefaultLogListener {
public:
    void OnLogMsg(const BString&) override { ++lines; }
    std::atomic<int> lines{0};
};

TEST(TGlobalTranslateParams, GlobalsCountersAndSwitchesAreSharedBetweenThreads)
{
    // Matching threads write globals and count while the application reads, resets and
    // switches: each access stands alone, and the sanitizer runs find no race.
    TGlobalTranslateParams p;
    EnabledRecorder listener;
    p.AddEngineEnabledListener(&listener);
    CountingLog log;
    p.logListener = &log;
    constexpr int Threads = 4;
    constexpr int Rounds = 20000;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            int sum = 0;
            for (int i = 10; i < VarCount; ++i)
                sum += GetVariable(i, nullptr, &p.globals);
            sum += relaxedLoad(p.stats.incoming) + relaxedLoad(p.logIn);
            p.stats.Reset();
            relaxedStore(p.logIn, sum & 1);
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            int locals[10] = {};
            TIncomingActionParams event;
            for (int r = 0; r < Rounds; ++r) {
                SetVariable(10 + (r + t) % GlobalVarCount, r, &locals, &p.globals);
                p.stats.countIncoming(ttMidi);
                p.stats.countTriggered(ttMidi);
                p.LogIn(BString("in"), event);
            }
        });
    }
    for (auto& w : workers)
        w.join();
    done = true;
    reader.join();

    // With nobody resetting, counting from several threads loses nothing.
    p.stats.Reset();
    std::vector<std::thread> counters;
    for (int t = 0; t < Threads; ++t)
        counters.emplace_back([&] {
            for (int r = 0; r < Rounds; ++r)
                p.stats.countOutgoing(ttTimer);
        });
    for (auto& c : counters)
        c.join();
    EXPECT_EQ(p.stats.outgoing, Threads * Rounds);
    EXPECT_EQ(p.stats.outgoingByType[ttTimer], Threads * Rounds);

    // Two threads switching back and forth: every change is told exactly once.
    std::thread on([&] {
        for (int r = 0; r < 1000; ++r)
            p.setEnabled(1);
    });
    std::thread off([&] {
        for (int r = 0; r < 1000; ++r)
            p.setEnabled(0);
    });
    on.join();
    off.join();
    int last = 1;
    for (int v : listener.calls) {
        EXPECT_NE(v, last);
        last = v;
    }
    EXPECT_EQ(last, p.getEnabled());
}

} // namespace
} // namespace Tr
