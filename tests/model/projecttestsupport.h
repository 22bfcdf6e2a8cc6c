#pragma once

// Shared pieces of the project's tests: a listener that records every notification as one
// readable line, an error recorder, a log recorder and a translator maker over the model's
// test action type.

#include <mutex>
#include <string>
#include <vector>

#include "foundation/text/bstring.h"
#include "foundation/text/ustring.h"
#include "model/errormessagecallback.h"
#include "model/tloglistener.h"
#include "model/tpresethandler.h"
#include "model/translisteners.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "tests/model/transtestaction.h"

namespace Tr {
namespace test {

inline std::string Name(TTransList* preset) {
    return preset == nullptr ? std::string("null") : std::string(preset->GetDisplayName().c_str());
}

/** Records every notification, in order, as "Property", "PresetList", "Active A -1", ...
    Any thread. */
class RecordingProjectListener : public TProjectRawListener {
public:
    virtual ~RecordingProjectListener() = default;

    void OnProjectLoaded(TPresetHandler*) override { add("Loaded"); }
    void OnProjectClosed(TPresetHandler*) override { add("Closed"); }
    void OnProjectPropertyChange(TPresetHandler*) override { add("Property"); }
    void OnProjectPresetListChange(TPresetHandler*) override { add("PresetList"); }
    void OnPresetActiveChange(TPresetHandler*, TTransList* preset, int index) override {
        add("Active " + Name(preset) + " " + std::to_string(index));
    }
    void OnPresetPropertyChange(TPresetHandler*, TTransList* preset) override {
        add("PresetProperty " + Name(preset));
    }
    void OnPresetTranslatorListChange(TPresetHandler*, TTransList* preset) override {
        add("TransList " + Name(preset));
    }
    void OnTranslatorActionChange(TPresetHandler*, TTransList* preset, TTransMsg*) override {
        add("Action " + Name(preset));
    }
    void OnProjectInstanceDestroyed(TPresetHandler*) override { add("Destroyed"); }

    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<std::string> out;
        out.swap(events_);
        return out;
    }

private:
    void add(const std::string& e) {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(e);
    }
    std::mutex m_;
    std::vector<std::string> events_;
};

struct Report {
    void* sender;
    int type;
    std::string text;
    bool operator==(const Report& o) const {
        return sender == o.sender && type == o.type && text == o.text;
    }
};

inline void PrintTo(const Report& r, std::ostream* os) {
    *os << "{" << r.sender << ", " << r.type << ", \"" << r.text << "\"}";
}

class RecordingErrors : public ErrorMessageCallback {
public:
    void OnErrorMessage(void* sender, ErrorMessageType type, const BString& text) override {
        std::lock_guard<std::mutex> g(m_);
        reports.push_back({sender, type, text.c_str()});
    }
    std::vector<Report> reports;

private:
    std::mutex m_;
};

class RecordingLog : public TLogListener {
public:
    virtual ~RecordingLog() = default;
    void OnLogMsg(const BString& text) override { lines.push_back(text.c_str()); }
    void OnLogInAction(const BString&, TTransType, TPresetHandler*, int, int) override {}
    void OnLogOutAction(const BString&, TTransType, TPresetHandler*, int, int) override {}
    void OnLogRule(const BString&, TPresetHandler*, int, int, int) override {}
    std::vector<std::string> lines;
};

/** A new translator with default options and the name whose trigger is the test action of the
    given type (0 .. 13; -1: none) and whose outgoing action is one of outType (-1: none). */
inline TTransMsg* NewTranslator(const char* name, int inType, int outType = -1) {
    static const char* const hex = "0123456789ABCD";
    auto* t = new TTransMsg();
    t->CreateEmpty(BString(name));
    BString in, out;
    if (inType >= 0)
        in = BString("TsT1") + UString::charToString(hex[inType]) + BString("in");
    if (outType >= 0)
        out = BString("TsT1") + UString::charToString(hex[outType]) + BString("out");
    t->SetupFromExportedStrings(in, out, nullptr);
    return t;
}

}  // namespace test
}  // namespace Tr
