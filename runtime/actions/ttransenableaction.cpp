#include "runtime/actions/ttransenableaction.h"

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "model/relaxedint.h"
#include "model/tglobaltranslateparams.h"

namespace Tr {

const char* const EnableDisableMagic = "EnDi";

namespace {

const BString SEnableDisplayText = UString::ResourceString("Enable Processing");
const BString SDisableDisplayText = UString::ResourceString("Disable Processing");
const BString SOnLoadProject = UString::ResourceString("Project Opened");
const BString SDisabled = UString::ResourceString("disabled processing");
const BString SEnabled = UString::ResourceString("enabled processing");
const BString S_WrongTransEnableAction = UString::ResourceString("corrupt enable/disable action");

const bool registered = [] {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.tag = EnableDisableMagic;
    d.factory = TTransEnableAction::CreateProc;
    d.type = ttSpecial;
    d.properties = 3;
    RegisterTransAction(d);
    return true;
}();

} // namespace

TTransEnableAction::TTransEnableAction(int isIncoming, TTransEnableType type)
    : TTransAction(isIncoming), type_(type)
{
}

TTransAction* TTransEnableAction::CreateProc(int isIncoming)
{
    return new TTransEnableAction(isIncoming, etDisable);
}

void TTransEnableAction::assignImpl(const TTransAction& other)
{
    if (const auto* from = dynamic_cast<const TTransEnableAction*>(&other))
        type_ = from->type_;
}

TTransAction* TTransEnableAction::cloneImpl() const
{
    return new TTransEnableAction(isIncoming(), type_);
}

BString TTransEnableAction::exportToStringImpl() const
{
    BString text(EnableDisableMagic);
    text += IntToHexLen(type_, 2, 2);
    return text;
}

int TTransEnableAction::importFromStringImpl(const BString& text)
{
    int type = 0;
    if (text.length() <= 5 || !text.startsWith(BString(EnableDisableMagic), 1) ||
        !HexToIntPos(text, 5, 2, type) || type < etDisable || type > etProjectOpened)
        throw Exception(S_WrongTransEnableAction);
    type_ = static_cast<TTransEnableType>(type);
    return 6;
}

BString TTransEnableAction::getDisplayTextImpl() const
{
    switch (type_) {
    case etDisable:
        return SDisableDisplayText;
    case etEnable:
        return SEnableDisplayText;
    case etProjectOpened:
        return SOnLoadProject;
    }
    return BString();
}

int TTransEnableAction::matches(TIncomingActionParams& event)
{
    if (event.id != type_)
        return 0;
    if (event.params && relaxedLoad(event.params->logIn))
        event.params->LogIn(getDisplayTextImpl(), event);
    return 1;
}

int TTransEnableAction::execute(_TOutgoingActionParams& out)
{
    if (type_ != etDisable && type_ != etEnable)
        throw Exception("Wrong type for Outgoing TTransEnableAction");
    if (!out.params)
        return 0;
    out.params->setEnabled(type_ == etEnable ? 1 : 0);
    // The line tells the state after the step, also when it did not change.
    if (relaxedLoad(out.params->logOut))
        out.params->LogOut(out.params->getEnabled() ? SEnabled : SDisabled, ttSpecial, out);
    return 1;
}

} // namespace Tr
