#include "runtime/actions/ttransnoneaction.h"

#include "foundation/text/exception.h"
#include "foundation/text/ustring.h"

namespace Tr {

const char* const TransNoneMagic = "None";

namespace {

const BString S_NotNoneTransPresetAction = UString::ResourceString("corrupt none action");
const BString SNoneAction = UString::ResourceString("(none)");

const bool registered = [] {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.tag = TransNoneMagic;
    d.factory = TTransNoneAction::CreateProc;
    d.type = ttNone;
    d.properties = 3;
    RegisterTransAction(d);
    return true;
}();

} // namespace

TTransNoneAction::TTransNoneAction(int isIncoming) : TTransAction(isIncoming) {}

TTransAction* TTransNoneAction::CreateProc(int isIncoming) { return new TTransNoneAction(isIncoming); }

TTransAction* TTransNoneAction::cloneImpl() const { return new TTransNoneAction(isIncoming()); }

BString TTransNoneAction::exportToStringImpl() const { return BString(TransNoneMagic); }

int TTransNoneAction::importFromStringImpl(const BString& text)
{
    if (text.length() < 4 || !text.startsWith(BString(TransNoneMagic), 1))
        throw Exception(S_NotNoneTransPresetAction);
    return 4;
}

BString TTransNoneAction::getDisplayTextImpl() const { return SNoneAction; }

int TTransNoneAction::matches(TIncomingActionParams&) { return 0; }

int TTransNoneAction::execute(_TOutgoingActionParams&) { return 1; }

} // namespace Tr
