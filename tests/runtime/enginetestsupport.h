#pragma once

// Pieces of the engine's tests: an action type that records every run, a project builder and
// an activity recorder.
//
// The action "EnT1", stored as "EnT1" + type (one hex digit, 0 to D) + outgoing context (one
// digit) + the bytes a MIDI trigger matches as a prefix of the message (hex pairs, none: any
// message) + ":" + a name. A trigger of another type matches every event of its type. An
// outgoing action records (name, thread, locals, preset and translator indexes) and returns
// 1; a name holding "throw" throws, one holding "block" waits for Gate() first.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/bstring.h"
#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "model/tpresethandler.h"
#include "model/translisteners.h"
#include "model/ttransaction.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "model/ttransstepmath.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace test {

struct Run {
    std::string name;
    std::thread::id thread;
    int locals[10];
    int presetIndex;
    int translatorIndex;
    /** The default output port count of the action's preset, read when it ran. */
    int presetPorts;
};

/** The MIDI messages that reached a trigger named "seen": bytes, device index, context. */
struct Seen {
    static Seen& get() {
        static Seen seen;
        return seen;
    }
    std::mutex m;
    std::vector<std::string> messages;
    void add(const TIncomingActionParams& e) {
        std::string text;
        for (int i = 0; i < e.length; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", e.data[i]);
            text += b;
        }
        text += " @" + std::to_string(e.id) + "/" + std::to_string(static_cast<int>(e.context));
        std::lock_guard<std::mutex> g(m);
        messages.push_back(text);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::string> out;
        out.swap(messages);
        return out;
    }
};

/** Every run of an "EnT1" outgoing action, in order. Any thread. */
class Runs {
public:
    static Runs& get() {
        static Runs runs;
        return runs;
    }
    void add(const Run& r) {
        std::lock_guard<std::mutex> g(m_);
        runs_.push_back(r);
        if (static_cast<int>(runs_.size()) >= wanted_)
            enough_.set();
    }
    std::vector<Run> take() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<Run> out;
        out.swap(runs_);
        enough_.reset();
        wanted_ = 1 << 30;
        return out;
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::string> out;
        for (const Run& r : runs_)
            out.push_back(r.name);
        return out;
    }
    int count() {
        std::lock_guard<std::mutex> g(m_);
        return static_cast<int>(runs_.size());
    }
    /** True once n runs happened (generous time-out). */
    bool waitFor(int n) {
        {
            std::lock_guard<std::mutex> g(m_);
            wanted_ = n;
            if (static_cast<int>(runs_.size()) >= n)
                return true;
        }
        return enough_.waitFor(Test::kEventually);
    }

private:
    std::mutex m_;
    std::vector<Run> runs_;
    int wanted_ = 1 << 30;
    Test::Latch enough_;
};

/** Holds "block" actions until opened; entered tells that one is waiting. */
struct Gate {
    static Gate& get() {
        static Gate gate;
        return gate;
    }
    Test::Latch entered;
    Test::Latch open;
};

class EngineTestAction : public TTransAction {
public:
    explicit EngineTestAction(int isIncoming) : TTransAction(isIncoming) {}

    TTransAction* cloneImpl() const override {
        auto* copy = new EngineTestAction(isIncoming());
        copy->importFromStringImpl(text_);
        return copy;
    }
    BString exportToStringImpl() const override { return text_; }
    int importFromStringImpl(const BString& text) override {
        if (text.length() < 6)
            throw Exception("corrupt test action");
        text_ = text;
        type_ = static_cast<TTransType>(HexToInt(text[4]));
        context_ = static_cast<TExecuteContext>(text[5] - '0');
        const std::string s(text.c_str());
        const size_t colon = s.find(':', 6);
        const std::string bytes = s.substr(6, colon == std::string::npos ? std::string::npos : colon - 6);
        name_ = colon == std::string::npos ? std::string() : s.substr(colon + 1);
        prefixLength_ = 0;
        for (size_t i = 0; i + 1 < bytes.size() && prefixLength_ < 8; i += 2)
            prefix_[prefixLength_++] =
                static_cast<unsigned char>(std::stoi(bytes.substr(i, 2), nullptr, 16));
        return text.length();
    }
    BString getDisplayTextImpl() const override { return text_; }
    void init() override {}
    int matches(TIncomingActionParams& event) override {
        if (name_ == "seen" && event.data != nullptr)
            Seen::get().add(event);
        if (prefixLength_ == 0)
            return 1;
        if (event.data == nullptr || event.length < prefixLength_)
            return 0;
        return std::memcmp(event.data, prefix_, static_cast<size_t>(prefixLength_)) == 0 ? 1 : 0;
    }
    int getMidiFirstByteSet(unsigned (&set)[8]) const override {
        if (prefixLength_ == 0)
            return 0;
        set[prefix_[0] / 32] |= 1u << (prefix_[0] % 32);
        return 1;
    }
    int getMidiSecondByteSet(unsigned (&set)[8]) const override {
        if (prefixLength_ < 2)
            return 0;
        set[prefix_[1] / 32] |= 1u << (prefix_[1] % 32);
        return 1;
    }
    int execute(_TOutgoingActionParams& out) override {
        if (name_.find("block") != std::string::npos) {
            Gate::get().entered.set();
            Gate::get().open.waitFor(Test::kEventually);
        }
        if (name_.find("throw") != std::string::npos)
            throw std::runtime_error("thrown by " + name_);
        Run r{name_, std::this_thread::get_id(), {}, out.presetIndex, out.translatorIndex,
              out.preset != nullptr ? out.preset->GetDefaultOutPorts().count : -1};
        if (out.locals != nullptr)
            std::memcpy(r.locals, *out.locals, sizeof(r.locals));
        Runs::get().add(r);
        return 1;
    }
    TTransType getActionType() const override { return type_; }
    TExecuteContext getOutgoingContext() const override { return context_; }
    int getProperties() const override { return 3; }

private:
    BString text_;
    TTransType type_ = ttLegacy;  // not 0 before the import, or the loader gives up on it
    TExecuteContext context_ = ecMidiInput;
    std::string name_;
    unsigned char prefix_[8] = {};
    int prefixLength_ = 0;
};

inline TTransAction* MakeEngineTestAction(int isIncoming) {
    return new EngineTestAction(isIncoming);
}

inline const bool engineTestActionRegistered = [] {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.tag = "EnT1";
    d.factory = MakeEngineTestAction;
    d.type = ttLegacy;
    d.properties = 3;
    RegisterTransAction(d);
    return true;
}();

/** One translator: trigger type, outgoing context, trigger bytes (hex, may be empty), action
    name (empty: no action), and the options. */
struct TransSpec {
    int inType = ttMidi;
    const char* bytes = "";
    const char* action = "";
    const char* trigger = "in";
    int outType = ttMidi;
    int outContext = 0;
    bool stop = false;
    bool outputOriginal = true;
    bool veto = false;
    bool active = true;
    int delayMs = 0;
    // Not null: the trigger is a MIDI action on this pattern ("MID1" and the pattern).
    const char* pattern = nullptr;

    TransSpec Stop() const { TransSpec t = *this; t.stop = true; return t; }
    TransSpec Swallow() const { TransSpec t = *this; t.outputOriginal = false; return t; }
    TransSpec Veto() const { TransSpec t = *this; t.veto = true; return t; }
    TransSpec Inactive() const { TransSpec t = *this; t.active = false; return t; }
    TransSpec Delay(int ms) const { TransSpec t = *this; t.delayMs = ms; return t; }
    TransSpec Out(int type, int context) const {
        TransSpec t = *this;
        t.outType = type;
        t.outContext = context;
        return t;
    }
    TransSpec In(int type) const { TransSpec t = *this; t.inType = type; return t; }
    TransSpec Named(const char* trigger) const { TransSpec t = *this; t.trigger = trigger; return t; }
};

/** A translator whose trigger is a MIDI action on the pattern, with an outgoing MIDI action of
    that name (empty: none). */
inline TransSpec P(const char* pattern, const char* action) {
    TransSpec t;
    t.pattern = pattern;
    t.action = action;
    return t;
}

/** A MIDI translator on the trigger bytes with an outgoing MIDI action of that name (empty:
    none). */
inline TransSpec M(const char* bytes, const char* action) {
    TransSpec t;
    t.bytes = bytes;
    t.action = action;
    return t;
}

inline BString ActionText(int type, int context, const char* bytes, const char* name) {
    static const char* const hex = "0123456789ABCD";
    std::string s = "EnT1";
    s += hex[type];
    s += static_cast<char>('0' + context);
    s += bytes;
    s += ":";
    s += name;
    return BString(s.c_str());
}

inline TTransMsg* NewTranslator(const TransSpec& spec) {
    auto* t = new TTransMsg();
    t->CreateEmpty(BString(spec.action));
    BString out;
    if (spec.action[0] != 0)
        out = ActionText(spec.outType, spec.outContext, "", spec.action);
    const BString in = spec.pattern != nullptr ? BString("MID1") + BString(spec.pattern)
                                                : ActionText(spec.inType, 0, spec.bytes, spec.trigger);
    t->SetupFromExportedStrings(in, out, nullptr);
    t->SetStop(spec.stop ? 1 : 0);
    t->SetOutputOriginal(spec.outputOriginal ? 1 : 0);
    t->SetActive(spec.active ? 1 : 0);
    if (spec.veto) {
        TTransStepMath rules;
        EXPECT_TRUE(rules.SetCode(BString("exit rules, skip Outgoing Action"), nullptr));
        t->SetStepMath(&rules);
    }
    if (spec.delayMs != 0 && t->GetOutAction() != nullptr) {
        t->GetOutAction()->delayUnit = 2;
        t->GetOutAction()->delay = TVarOrNumber(0, spec.delayMs);
    }
    return t;
}

/** Adds a preset of these translators to the project; returns it. */
inline TTransList* AddPreset(TPresetHandler& project, const char* name,
                             const std::vector<TransSpec>& translators, bool active = true) {
    project.AddPreset(BString(name));
    TTransList* preset = project.GetPreset(project.GetCount() - 1);
    for (const TransSpec& spec : translators)
        preset->Add(NewTranslator(spec));
    preset->SetActive(active ? 1 : 0);
    return preset;
}

/** Records every activity report. */
class RecordingShows : public TShowEventsListener {
public:
    virtual ~RecordingShows() = default;
    void OnShowEvents(void* sender, int bits) override {
        std::lock_guard<std::mutex> g(m_);
        reports.push_back({sender, bits});
    }
    std::vector<std::pair<void*, int>> take() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::pair<void*, int>> out;
        out.swap(reports);
        return out;
    }

private:
    std::mutex m_;
    std::vector<std::pair<void*, int>> reports;
};

}  // namespace test
}  // namespace Tr
