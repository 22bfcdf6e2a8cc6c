#pragma once

// Pieces the action tests share: engine parameters with a log listener that records every
// call as one readable line, and the outgoing and incoming records that point at them.

#include <mutex>
#include <string>
#include <vector>

#include "foundation/text/bstring.h"
#include "model/tglobaltranslateparams.h"
#include "model/tloglistener.h"
#include "model/ttranstype.h"

namespace Tr {
namespace test {

/** Records "IN <type>: text", "OUT <type>: text", "LOG: text" and "RULE: text". */
class LineLog : public TLogListener {
public:
    virtual ~LineLog() = default;
    void OnLogMsg(const BString& text) override { add("LOG: " + std::string(text.c_str())); }
    void OnLogInAction(const BString& text, TTransType type, TPresetHandler*, int, int) override
    {
        add("IN " + std::to_string(type) + ": " + text.c_str());
    }
    void OnLogOutAction(const BString& text, TTransType type, TPresetHandler*, int, int) override
    {
        add("OUT " + std::to_string(type) + ": " + text.c_str());
    }
    void OnLogRule(const BString& text, TPresetHandler*, int, int, int) override
    {
        add("RULE: " + std::string(text.c_str()));
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }

private:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> g(m_);
        lines_.push_back(line);
    }
    std::mutex m_;
    std::vector<std::string> lines_;
};

/** Engine parameters with every log switch on and the recorder attached, plus the records an
    action is matched and executed with. */
struct ActionBench {
    ActionBench()
    {
        params.logGeneral = params.logIn = params.logOut = params.logRules = 1;
        params.logListener = &log;
        out.params = &params;
        out.locals = &locals;
        ClearIncomingActionParams(event);
        event.params = &params;
    }
    LineLog log;
    TGlobalTranslateParams params;
    int locals[10] = {};
    _TOutgoingActionParams out;
    TIncomingActionParams event;
};

} // namespace test
} // namespace Tr
