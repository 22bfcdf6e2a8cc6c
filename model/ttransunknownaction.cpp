#include "model/ttransunknownaction.h"

#include "foundation/text/ustring.h"

namespace Tr {

static const BString SUnknownEmptyAction = UString::ResourceString("unknown empty action");
static const BString SFUnknownAction = UString::ResourceString("Unknown Action: %s");

TTransUnknownAction::TTransUnknownAction(int isIncoming) : TTransAction(isIncoming) {}

TTransUnknownAction::TTransUnknownAction(int isIncoming, const BString& text)
    : TTransAction(isIncoming), text_(text) {}

TTransUnknownAction::~TTransUnknownAction() = default;

void TTransUnknownAction::assignImpl(const TTransAction& other) {
    if (const auto* unknown = dynamic_cast<const TTransUnknownAction*>(&other))
        text_ = unknown->text_;
}

TTransAction* TTransUnknownAction::cloneImpl() const {
    auto* copy = new TTransUnknownAction(isIncoming());
    copy->assignImpl(*this);
    return copy;
}

BString TTransUnknownAction::exportToStringImpl() const {
    return text_;
}

int TTransUnknownAction::importFromStringImpl(const BString& text) {
    text_ = text;
    return text_.length();
}

BString TTransUnknownAction::getDisplayTextImpl() const {
    if (text_.isEmpty())
        return SUnknownEmptyAction;
    return UString::FormatS1(SFUnknownAction, text_);
}

void TTransUnknownAction::init() {}

int TTransUnknownAction::matches(TIncomingActionParams&) {
    return 0;
}

int TTransUnknownAction::execute(_TOutgoingActionParams&) {
    return 0;
}

TTransType TTransUnknownAction::getActionType() const {
    return ttUnknown;
}

TExecuteContext TTransUnknownAction::getOutgoingContext() const {
    return ecMainThread;
}

int TTransUnknownAction::getProperties() const {
    return 3;
}

}  // namespace Tr
