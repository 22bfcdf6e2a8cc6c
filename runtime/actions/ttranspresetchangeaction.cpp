#include "runtime/actions/ttranspresetchangeaction.h"

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "model/relaxedint.h"
#include "model/tglobaltranslateparams.h"
#include "model/translisteners.h"
#include "model/ttranslist.h"
#include "model/variables.h"

namespace Tr {

const char* const PresetChangeMagic = "Pres";

namespace {

const BString SChangeToNextPreset = UString::ResourceString("activate only next preset");
const BString SChangeToPrevPreset = UString::ResourceString("activate only previous preset");
const BString SFChangeToPreset = UString::ResourceString("activate only preset \"%s\"");
const BString SFChangeToNumberedPreset = UString::ResourceString("activate only preset number %s");
const BString SFEnablePreset = UString::ResourceString("activate preset \"%s\"");
const BString SFEnableNumberedPreset = UString::ResourceString("activate preset number %s");
const BString SFDisablePreset = UString::ResourceString("deactivate preset \"%s\"");
const BString SFDisableNumberedPreset = UString::ResourceString("deactivate preset number %s");
const BString SEnableCurrPreset = UString::ResourceString("activate this preset");
const BString SDisableCurrPreset = UString::ResourceString("deactivate this preset");
const BString SEnableCurrPresetIn = UString::ResourceString("on activation of this preset");
// The missing "of" is the key into the localisation file: keep it.
const BString SDisableCurrPresetIn = UString::ResourceString("on deactivation this preset");
const BString S_WrongTransPresetAction = UString::ResourceString("corrupt preset change action");

const bool registered = [] {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.tag = PresetChangeMagic;
    d.factory = TTransPresetChangeAction::CreateProc;
    d.type = ttPresetChange;
    d.properties = 3;
    RegisterTransAction(d);
    return true;
}();

const int NoLocals[LocalVarCount] = {};
const int NoGlobals[GlobalVarCount] = {};

int numberValue(const TVarOrNumber& number, const int (*locals)[10],
                const TGlobalTranslateParams* params)
{
    return GetVariableOrNumber(number, locals ? *locals : NoLocals,
                               params ? params->globals : NoGlobals);
}

} // namespace

int IsNumberedPresetChangeType(TPresetChangeType kind)
{
    return kind == pcOnlyByNumber || kind == pcActivateByNumber || kind == pcDeactivateByNumber
               ? 1
               : 0;
}

TTransPresetChangeAction::TTransPresetChangeAction(int isIncoming, TPresetChangeType kind,
                                                   const BString& presetName,
                                                   const TVarOrNumber& number)
    : TTransAction(isIncoming), kind_(kind), presetName_(presetName), number_(number)
{
}

TTransAction* TTransPresetChangeAction::CreateProc(int isIncoming)
{
    return new TTransPresetChangeAction(isIncoming, pcThisDeactivated, BString(),
                                        TVarOrNumber::empty);
}

void TTransPresetChangeAction::assignImpl(const TTransAction& other)
{
    const auto* from = dynamic_cast<const TTransPresetChangeAction*>(&other);
    if (!from)
        return;
    kind_ = from->kind_;
    presetName_ = from->presetName_;
    number_ = from->number_;
}

TTransAction* TTransPresetChangeAction::cloneImpl() const
{
    return new TTransPresetChangeAction(isIncoming(), kind_, presetName_, number_);
}

BString TTransPresetChangeAction::exportToStringImpl() const
{
    BString text(PresetChangeMagic);
    text += IntToHexLen(kind_, 2, 2);
    if (IsNumberedPresetChangeType(kind_))
        text += varOrNumberToString(number_);
    else
        text += EncodeString(presetName_);
    return text;
}

int TTransPresetChangeAction::importFromStringImpl(const BString& text)
{
    int kind = 0;
    if (text.length() <= 6 || !text.startsWith(BString(PresetChangeMagic), 1) ||
        !HexToIntPos(text, 5, 2, kind) || kind < pcNext || kind > pcThisDeactivated)
        throw Exception(S_WrongTransPresetAction);
    const TPresetChangeType newKind = static_cast<TPresetChangeType>(kind);
    if (IsNumberedPresetChangeType(newKind)) {
        TVarOrNumber number;
        const int used = parseVarOrNumber(text, 7, number);
        if (used <= 0)
            throw Exception(S_WrongTransPresetAction);
        kind_ = newKind;
        presetName_ = BString();
        number_ = number;
        return 6 + used;
    }
    BString name;
    const int used = DecodeString(text, 7, name);
    kind_ = newKind;
    presetName_ = name;
    number_ = TVarOrNumber::empty;
    return 6 + used;
}

BString TTransPresetChangeAction::getDisplayTextImpl() const
{
    switch (kind_) {
    case pcNext:
        return SChangeToNextPreset;
    case pcPrevious:
        return SChangeToPrevPreset;
    case pcOnlyByName:
        return UString::FormatS1(SFChangeToPreset, presetName_);
    case pcOnlyByNumber:
        return UString::FormatS1(SFChangeToNumberedPreset, varOrNumberToString(number_));
    case pcActivateByName:
        return UString::FormatS1(SFEnablePreset, presetName_);
    case pcActivateByNumber:
        return UString::FormatS1(SFEnableNumberedPreset, varOrNumberToString(number_));
    case pcDeactivateByName:
        return UString::FormatS1(SFDisablePreset, presetName_);
    case pcDeactivateByNumber:
        return UString::FormatS1(SFDisableNumberedPreset, varOrNumberToString(number_));
    case pcThisActivated:
        return isIncoming() ? SEnableCurrPresetIn : SEnableCurrPreset;
    case pcThisDeactivated:
        return isIncoming() ? SDisableCurrPresetIn : SDisableCurrPreset;
    }
    return BString();
}

int TTransPresetChangeAction::matches(TIncomingActionParams& event)
{
    const int activated = event.id == 1;
    const int deactivated = event.id == 0;
    int matched = 0;
    switch (kind_) {
    case pcActivateByName:
    case pcDeactivateByName:
        // Names compare exactly: "Live" and "live" are different presets.
        matched = (kind_ == pcActivateByName ? activated : deactivated) && event.text &&
                  presetName_ == event.text;
        break;
    case pcActivateByNumber:
    case pcDeactivateByNumber:
        matched = (kind_ == pcActivateByNumber ? activated : deactivated) &&
                  event.value == numberValue(number_, &event.locals, event.params);
        break;
    case pcThisActivated:
    case pcThisDeactivated:
        matched = (kind_ == pcThisActivated ? activated : deactivated) &&
                  event.value == event.presetIndex;
        break;
    default:
        break;
    }
    if (matched && event.params && relaxedLoad(event.params->logIn)) {
        BString text = getDisplayTextImpl();
        if ((kind_ == pcThisActivated || kind_ == pcThisDeactivated) && event.preset) {
            text += " (";
            text += event.preset->GetDisplayName();
            text += ")";
        }
        event.params->LogIn(text, event);
    }
    return matched;
}

int TTransPresetChangeAction::execute(_TOutgoingActionParams& out)
{
    const int number =
        IsNumberedPresetChangeType(kind_) ? numberValue(number_, out.locals, out.params) : 0;
    if (!out.params)
        return 0;
    TEngineEnabledCallback* switcher = relaxedLoadPtr(out.params->presetSwitcher);
    if (!switcher)
        return 0;
    if (relaxedLoad(out.params->logOut))
        out.params->LogOut(getDisplayTextImpl(), ttPresetChange, out);
    switcher->DoPresetActiveChange(this, kind_, presetName_, number);
    return 1;
}

} // namespace Tr
