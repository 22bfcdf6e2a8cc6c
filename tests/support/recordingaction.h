#pragma once

// An action type for tests, registered by this unit's static initialiser like every real
// action type, so that each test program shows the registration surviving the link.
//   "Rec1": both directions, type Legacy (11);
//   "Rec2": outgoing only, type Image (9).
// Stored text: the tag, then the payload as a length-prefixed string. A payload that does not
// decode throws "Wrong string format". Triggers match events whose id equals matchId; execute
// returns executeResult. Every call is counted.

#include "foundation/text/bstring.h"
#include "model/ttransaction.h"

namespace Tr {
namespace test {

class RecordingAction : public TTransAction {
public:
    static constexpr const char* Tag = "Rec1";
    static constexpr const char* OutTag = "Rec2";

    RecordingAction(int isIncoming, const char* tag) : TTransAction(isIncoming), tag_(tag) {}

    TTransAction* cloneImpl() const override;
    BString exportToStringImpl() const override;
    int importFromStringImpl(const BString& text) override;
    BString getDisplayTextImpl() const override;
    void addedToTranslator() override { ++added; }
    void removedFromTranslator() override { ++removed; }
    void init() override { ++inits; }
    int matches(TIncomingActionParams& event) override;
    int execute(_TOutgoingActionParams& out) override;
    TTransType getActionType() const override;
    TExecuteContext getOutgoingContext() const override { return ecMidiInput; }
    int getProperties() const override;

    BString payload;
    int matchId = 0;
    int executeResult = 1;
    int inits = 0;
    int added = 0;
    int removed = 0;
    int executed = 0;

private:
    const char* tag_ = Tag;
};

} // namespace test
} // namespace Tr
