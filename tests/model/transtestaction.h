#pragma once

// An action type for the model's tests, registered under private tags until the real action
// types exist:
//   "TsT1" usable in both directions, "TsTi" only as trigger, "TsTo" only as outgoing action.
// Stored text: the tag, one hexadecimal digit giving the action type (0 to D), then free text.
// A payload holding '!' cannot be read (importFromString throws). A trigger matches an event
// unless its text holds 'n'; an outgoing action counts its runs and reports output unless its
// text holds 'q'.

#include <atomic>

#include "foundation/text/bstring.h"
#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "model/ttransaction.h"

namespace Tr {
namespace test {

inline std::atomic<int> testActionRuns{0};

class TTestAction : public TTransAction {
public:
    TTestAction(int isIncoming, int properties)
        : TTransAction(isIncoming), properties_(properties) {}

    TTransAction* cloneImpl() const override {
        auto* copy = new TTestAction(isIncoming(), properties_);
        copy->text_ = text_;
        copy->type_ = type_;
        return copy;
    }
    BString exportToStringImpl() const override { return text_; }
    int importFromStringImpl(const BString& text) override {
        if (text.length() < 5 || text.find('!') >= 0)
            throw Exception("test payload cannot be read");
        const int type = HexToInt(text[4]);
        if (type < 0 || type >= TransTypeCount)
            throw Exception("test payload cannot be read");
        text_ = text;
        type_ = static_cast<TTransType>(type);
        return text.length();
    }
    BString getDisplayTextImpl() const override { return BString("Test ") + text_; }
    void init() override {}
    int matches(TIncomingActionParams&) override { return text_.find('n') < 0 ? 1 : 0; }
    int execute(_TOutgoingActionParams&) override {
        ++testActionRuns;
        return text_.find('q') < 0 ? 1 : 0;
    }
    TTransType getActionType() const override { return type_; }
    TExecuteContext getOutgoingContext() const override { return ecMidiInput; }
    int getProperties() const override { return properties_; }

private:
    BString text_;
    TTransType type_ = ttMidi;
    const int properties_ = 3;
};

inline TTransAction* MakeBoth(int isIncoming) {
    return new TTestAction(isIncoming, 3);
}
inline TTransAction* MakeIncomingOnly(int isIncoming) {
    return new TTestAction(isIncoming, 1);
}
inline TTransAction* MakeOutgoingOnly(int isIncoming) {
    return new TTestAction(isIncoming, 2);
}

inline void RegisterOne(const char* tag, TTransActionFactory factory, int properties) {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.tag = tag;
    d.factory = factory;
    d.type = ttMidi;
    d.properties = properties;
    RegisterTransAction(d);
}

inline const bool testActionsRegistered = [] {
    RegisterOne("TsT1", MakeBoth, 3);
    RegisterOne("TsTi", MakeIncomingOnly, 1);
    RegisterOne("TsTo", MakeOutgoingOnly, 2);
    return true;
}();

/** A test action made directly, already holding the text. */
inline TTransAction* NewTestAction(int isIncoming, const char* text) {
    TTransAction* a = MakeBoth(isIncoming);
    a->importFromString(BString(text));
    return a;
}

}  // namespace test
}  // namespace Tr
