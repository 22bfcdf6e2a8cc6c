#include "model/ttransmsg.h"

#include <cstdint>
#include <cstring>
#include <exception>

#include "foundation/text/strfuncs.h"
#include "foundation/containers/tstringlist.h"
#include "foundation/text/ustring.h"
#include "model/tpresethandler.h"
#include "model/ttransaction.h"
#include "model/ttranslist.h"
#include "model/ttransstepmath.h"
#include "model/ttransunknownaction.h"
#include "model/tvarornumber.h"

namespace Tr {

static const BString SFIncomingCorrupt =
    UString::ResourceString("Incoming Action corrupt or not supported: %s");
static const BString SFOutgoingCorrupt =
    UString::ResourceString("Outgoing Action corrupt or not supported: %s");
static const BString SFCorruptOptions = UString::ResourceString("corrupt options: %s");

namespace {

// Not localised.
const char* const SDelayWithoutAction =
    "[internal error] cannot specify delay if no outgoing action is defined.";

// Option tags; compared byte for byte.
const char* const TagActive = "Actv";
const char* const TagStop = "Stop";
const char* const TagOutputOriginal = "OutO";
const char* const TagDelay = "Dlay";
const char* const UnitSeconds = ":Seconds";
const char* const UnitMillis = ":Millis";

const char* const PrefixName = "Name=";
const char* const PrefixIncoming = "Incoming=";
const char* const PrefixOutgoing = "Outgoing=";
const char* const PrefixOptions = "Options=";

const char* Flag(int value) {
    return value ? "01" : "00";
}

// Whether the bytes at pos are the keyword, all of it inside the len bytes of text.
bool At(const char* text, int len, int pos, const char* keyword) {
    const int n = static_cast<int>(std::strlen(keyword));
    return pos >= 0 && n <= len - pos && std::memcmp(text + pos, keyword, n) == 0;
}

bool At(const BString& text, int pos, const char* keyword) {
    return At(text.c_str(), text.length(), pos, keyword);
}

// The rest of a line after its prefix, when it has the prefix.
bool TakePrefix(const BString& line, const char* prefix, BString& rest) {
    if (!At(line, 0, prefix))
        return false;
    rest = line.substr(static_cast<int>(std::strlen(prefix)), -1);
    return true;
}

}  // namespace

TTransMsg::TTransMsg() = default;

TTransMsg::~TTransMsg() {
    FreeObjects(0);
}

// --- Reference counting and the engine's calls ---------------------------------------------

void TTransMsg::AddRef() {
    BLockGuard guard(lock_);
    ++refCount_;
}

void TTransMsg::RemoveRef() {
    int before = 0;
    {
        BLockGuard guard(lock_);
        before = refCount_--;
    }
    // The lock is released before the translator deletes itself.
    if (before == 0)
        delete this;
}

int TTransMsg::GetRefCount() const {
    BLockGuard guard(lock_);
    return refCount_;
}

int TTransMsg::Matches(TIncomingActionParams& event, int volatile& activityBits) {
    if (!IsActive() || inAction_ == nullptr)
        return 0;
    if (event.type != inAction_->getActionType())
        return 0;
    if (!inAction_->matches(event))
        return 0;
    event.outputOriginal = GetOutputOriginal();
    activityBits = activityBits | esTranslating;
    return 1;
}

void TTransMsg::doTrigger(_TOutgoingActionParams& params, int volatile& activityBits) {
    if (!IsActive() || outAction_ == nullptr)
        return;
    if (outAction_->execute(params))
        activityBits = activityBits | TransType2EventShows(outAction_->getActionType(), 0);
}

int TTransMsg::getOutActionDelayMillis(_TOutgoingActionParams& params) {
    if (outAction_ == nullptr)
        return 0;
    const int64_t value = outAction_->delay.getValue(params);
    int64_t millis = 0;
    if (outAction_->delayUnit == 1)
        millis = value * 1000;  // a large variable value must not overflow into "no delay"
    else if (outAction_->delayUnit == 2)
        millis = value;
    if (millis > INT32_MAX)
        return INT32_MAX;
    if (millis < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(millis);
}

int TTransMsg::GetTransInType() const {
    return inAction_ ? inAction_->getActionType() : 0;
}

int TTransMsg::GetTransOutType() const {
    return outAction_ ? outAction_->getActionType() : 0;
}

TPresetHandler* TTransMsg::GetOwnerProject() const {
    return owner_ != nullptr ? owner_->getOwner() : nullptr;
}

// --- Owner, actions and rules --------------------------------------------------------------

void TTransMsg::countIn(int delta) const {
    if (owner_ != nullptr && inAction_ != nullptr)
        owner_->changeInActionTypeUsage(inAction_->getActionType(), delta);
}

void TTransMsg::countOut(int delta) const {
    if (owner_ != nullptr && outAction_ != nullptr)
        owner_->changeOutActionTypeUsage(outAction_->getActionType(), delta);
}

void TTransMsg::SetOwner(TTransList* preset) {
    countIn(-1);
    countOut(-1);
    owner_ = preset;
    countIn(1);
    countOut(1);
}

void TTransMsg::SetInActionDirect(TTransAction* action, int notify) {
    if (action != inAction_) {
        FreeInAction(0);
        inAction_ = action;
        if (action != nullptr) {
            countIn(1);
            action->setOwner(this);
        }
    }
    if (notify)
        fireNotification();
}

void TTransMsg::SetInAction(const TTransAction* action, int notify) {
    if (action == inAction_)
        return;
    SetInActionDirect(action != nullptr ? action->clone() : nullptr, notify);
}

void TTransMsg::FreeInAction(int notify) {
    if (inAction_ != nullptr) {
        TTransAction* action = inAction_;
        action->setOwner(nullptr);
        countIn(-1);
        inAction_ = nullptr;
        delete action;
    }
    if (notify)
        fireNotification();
}

void TTransMsg::SetOutActionDirect(TTransAction* action, int notify) {
    if (action != outAction_) {
        FreeOutAction(0);
        outAction_ = action;
        if (action != nullptr) {
            countOut(1);
            action->setOwner(this);
        }
    }
    if (notify)
        fireNotification();
}

void TTransMsg::SetOutAction(const TTransAction* action, int notify) {
    if (action == outAction_)
        return;
    SetOutActionDirect(action != nullptr ? action->clone() : nullptr, notify);
}

void TTransMsg::FreeOutAction(int notify) {
    if (outAction_ != nullptr) {
        TTransAction* action = outAction_;
        action->setOwner(nullptr);
        countOut(-1);
        outAction_ = nullptr;
        delete action;
    }
    if (notify)
        fireNotification();
}

void TTransMsg::FreeObjects(int notify) {
    delete stepMath_;
    stepMath_ = nullptr;
    FreeInAction(0);
    FreeOutAction(0);
    if (notify)
        fireNotification();
}

void TTransMsg::SetStepMath(const TTransStepMath* rules) {
    if (rules == nullptr) {
        delete stepMath_;
        stepMath_ = nullptr;
        return;
    }
    if (rules == stepMath_)
        return;
    if (stepMath_ == nullptr)
        stepMath_ = new TTransStepMath();
    stepMath_->Assign(*rules);
}

void TTransMsg::fireNotification() {
    TPresetHandler* project = GetOwnerProject();
    if (project != nullptr)
        project->FireTranslatorActionChange(owner_, this);
}

// --- Creation from stored strings ----------------------------------------------------------

void TTransMsg::MakeDefaultOptions() {
    SetActive(1);
    SetStop(0);
    SetOutputOriginal(1);
    unknownOptions_ = BString();
}

void TTransMsg::CreateEmpty(const BString& name) {
    MakeDefaultOptions();
    name_ = name;
}

void TTransMsg::Create(const BString& incoming, const BString& outgoing) {
    MakeDefaultOptions();
    SetupFromExportedStrings(incoming, outgoing, nullptr);
}

void TTransMsg::CreateOption(const BString& incoming, const BString& outgoing,
                             const BString& options) {
    CreateOptionErrors(incoming, outgoing, options, nullptr);
}

void TTransMsg::CreateOptionErrors(const BString& incoming, const BString& outgoing,
                                   const BString& options, ErrorMessageCallback* callback) {
    MakeDefaultOptions();
    SetupFromExportedStrings(incoming, outgoing, callback);
    if (!options.isEmpty())
        ImportOptions(options, callback);
}

void TTransMsg::report(ErrorMessageCallback* callback, ErrorMessageType type, const BString& text) {
    if (callback != nullptr)
        callback->OnErrorMessage(this, type, text);
}

void TTransMsg::SetupFromExportedStrings(const BString& incoming, const BString& outgoing,
                                         ErrorMessageCallback* callback) {
    FreeObjects(0);
    TTransAction* in = incoming.isEmpty() ? nullptr : CreateTransAction(incoming, 1);
    TTransAction* out = outgoing.isEmpty() ? nullptr : CreateTransAction(outgoing, 0);
    if (in != nullptr && !(in->getProperties() & 1)) {
        delete in;
        in = nullptr;
    }
    if (out != nullptr && !(out->getProperties() & 2)) {
        delete out;
        out = nullptr;
    }

    // An action that fails to read its text stays installed (so that it is freed with the
    // translator) until the stand-in replaces it below.
    if (in != nullptr) {
        SetInActionDirect(in, 0);
        if (in->getActionType() != ttUnknown) {
            try {
                in->importFromString(incoming);
            } catch (const std::exception&) {
                in = nullptr;
            }
        }
    }
    if (out != nullptr) {
        SetOutActionDirect(out, 0);
        if (out->getActionType() != ttUnknown) {
            try {
                out->importFromString(outgoing);
            } catch (const std::exception&) {
                out = nullptr;
            }
        }
    }

    if (in == nullptr || in->getActionType() == ttUnknown) {
        in = nullptr;
        if (!incoming.isEmpty()) {
            report(callback, emCorruptData,
                   UString::FormatS1(SFIncomingCorrupt, incoming.substr(0, 4)));
            in = new TTransUnknownAction(1, incoming);
            in->init();
        }
    }
    if (out == nullptr || out->getActionType() == ttUnknown) {
        out = nullptr;
        if (!outgoing.isEmpty()) {
            report(callback, emCorruptData,
                   UString::FormatS1(SFOutgoingCorrupt, outgoing.substr(0, 4)));
            out = new TTransUnknownAction(0, outgoing);
            out->init();
        }
    }
    SetInActionDirect(in, 0);
    SetOutActionDirect(out, 0);
}

void TTransMsg::ImportOptions(const BString& options, ErrorMessageCallback* callback) {
    MakeDefaultOptions();
    // Measured once: an options string can hold many options, and every step below reads it
    // through its known length.
    const int len = options.length();
    const char* const text = options.c_str();
    int p = 0;
    int lastTag = 0;  // start of the last tag read: a cut-short rest is kept from there
    auto corrupt = [&](int from) {
        unknownOptions_ = options.substr(from, -1);
        report(callback, emCorruptData, UString::FormatS1(SFCorruptOptions, unknownOptions_));
    };
    try {
        while (p < len) {
            if (len <= p + 4) {
                corrupt(lastTag);
                return;
            }
            lastTag = p;
            if (At(text, len, p, TagActive) || At(text, len, p, TagStop) ||
                At(text, len, p, TagOutputOriginal)) {
                const int high = len >= p + 6 ? HexToInt(options[p + 4]) : -1;
                const int low = len >= p + 6 ? HexToInt(options[p + 5]) : -1;
                const int value = (high < 0 || low < 0) ? 0 : (high * 16 + low > 0 ? 1 : 0);
                if (At(text, len, p, TagActive))
                    SetActive(value);
                else if (At(text, len, p, TagStop))
                    SetStop(value);
                else
                    SetOutputOriginal(value);
                if (high < 0 || low < 0) {
                    corrupt(p);
                    return;
                }
                p += 6;
            } else if (At(text, len, p, StepMathMagic)) {
                if (stepMath_ == nullptr)
                    stepMath_ = new TTransStepMath();
                p += stepMath_->ImportFromString(text + p, len - p);
            } else if (At(text, len, p, TagDelay)) {
                if (len < p + 4 + 8) {
                    corrupt(p);
                    return;
                }
                if (outAction_ == nullptr) {
                    unknownOptions_ = options.substr(p, -1);
                    report(callback, emCorruptData, BString(SDelayWithoutAction));
                    return;
                }
                TVarOrNumber delay;
                const int n = parseVarOrNumberAt(text, len, p + 4, delay);
                if (n <= 0) {
                    corrupt(p);
                    return;
                }
                // The value stays stored even when the unit after it is corrupt.
                outAction_->delay = delay;
                const int q = p + 4 + n;
                if (len - q >= 2 && At(text, len, q, UnitSeconds)) {
                    outAction_->delayUnit = 1;
                    p = q + static_cast<int>(std::strlen(UnitSeconds));
                } else if (len - q >= 2 && At(text, len, q, UnitMillis)) {
                    outAction_->delayUnit = 2;
                    p = q + static_cast<int>(std::strlen(UnitMillis));
                } else {
                    corrupt(p);
                    return;
                }
            } else {
                corrupt(p);
                return;
            }
        }
    } catch (const std::exception& e) {
        unknownOptions_ = options.substr(lastTag, -1);
        const BString what(e.what());
        if (what.isEmpty())
            report(callback, emCorruptData, UString::FormatS1(SFCorruptOptions, unknownOptions_));
        else
            report(callback, emGeneral, UString::FormatS1(SFCorruptOptions, what));
    }
}

int TTransMsg::ImportFromStrings(TStringList& lines, int& index, ErrorMessageCallback* callback) {
    const int start = index;
    index += 4;
    if (start < 0 || start > lines.Count() - 4)
        return 0;
    BString name, incoming, outgoing, options;
    for (int k = 0; k < 4; ++k) {
        const BString& line = lines.GetString(start + k);
        if (!TakePrefix(line, PrefixName, name) && !TakePrefix(line, PrefixIncoming, incoming) &&
            !TakePrefix(line, PrefixOutgoing, outgoing) &&
            !TakePrefix(line, PrefixOptions, options))
            return 0;
    }
    MakeDefaultOptions();
    SetupFromExportedStrings(incoming, outgoing, callback);
    ImportOptions(options, callback);
    name_ = name;
    return 1;
}

// --- Export and display --------------------------------------------------------------------

BString TTransMsg::GetInExportString() const {
    return inAction_ != nullptr ? inAction_->exportToString() : BString();
}

BString TTransMsg::GetOutExportString() const {
    return outAction_ != nullptr ? outAction_->exportToString() : BString();
}

BString TTransMsg::GetOptionsExportString() const {
    BString s(TagActive);
    s += Flag(IsActive());
    s += TagStop;
    s += Flag(IsStop());
    s += TagOutputOriginal;
    s += Flag(GetOutputOriginal());
    if (outAction_ != nullptr && outAction_->delayUnit != 0) {
        s += TagDelay;
        s += outAction_->delay.toString(nullptr);
        s += outAction_->delayUnit == 1 ? UnitSeconds : UnitMillis;
    }
    if (stepMath_ != nullptr && stepMath_->GetCount() > 0)
        s += stepMath_->ExportToString();
    s += unknownOptions_;
    return s;
}

void TTransMsg::ExportToStrings(TStringList& lines) const {
    lines.Add(PrefixName + name_);
    lines.Add(PrefixIncoming + GetInExportString());
    lines.Add(PrefixOutgoing + GetOutExportString());
    lines.Add(PrefixOptions + GetOptionsExportString());
}

BString TTransMsg::GetInDisplayString() const {
    return inAction_ != nullptr ? inAction_->getDisplayText() : BString();
}

BString TTransMsg::GetOutDisplayString() const {
    return outAction_ != nullptr ? outAction_->getDisplayText() : BString();
}

BString TTransMsg::GetRulesDisplayString() const {
    return stepMath_ != nullptr ? stepMath_->GetDisplayText() : BString();
}

BString TTransMsg::GetOptionsDisplayString(int showDisabled, int showRules) const {
    BString s;
    auto part = [&s](const BString& text) {
        if (!s.isEmpty())
            s += ",";
        s += text;
    };
    if (IsStop())
        part(BString("stop"));
    if (showDisabled && !IsActive())
        part(BString("disabled"));
    if (GetTransInType() == ttMidi && !GetOutputOriginal())
        part(BString("swallow"));
    if (showRules && stepMath_ != nullptr && stepMath_->GetCount() > 0)
        part(stepMath_->GetDisplayText());
    return s;
}

void TTransMsg::GetAllDisplayStrings(TStringList& lines) const {
    lines.Add(name_);
    lines.Add(GetInDisplayString());
    lines.Add(GetOutDisplayString());
    lines.Add(GetOptionsDisplayString(1, 1));
}

void TTransMsg::ExportAsText(TStringList& lines, int translatorNumber, int presetNumber) const {
    if (lines.Count() > 0)
        lines.Add(BString());
    const char mark = IsActive() ? 'x' : ' ';
    if (translatorNumber < 0)
        lines.Add(Format("[%c] Translator: %s", mark, name_.c_str()));
    else if (presetNumber < 0)
        lines.Add(Format("[%c] Translator %d: %s", mark, translatorNumber, name_.c_str()));
    else
        lines.Add(Format("[%c] Translator %d.%d: %s", mark, presetNumber, translatorNumber,
                         name_.c_str()));
    const BString options = Trim(GetOptionsDisplayString(0, 0));
    if (!options.isEmpty())
        lines.Add("Options: " + options);
    const BString incoming = Trim(GetInDisplayString());
    if (incoming.isEmpty())
        return;
    lines.Add("Incoming: " + incoming);
    if (stepMath_ != nullptr && stepMath_->GetCount() > 0)
        stepMath_->DisplayToStrings(lines, 1, BString());
    lines.Add("Outgoing: " + GetOutDisplayString());
}

// --- Copying and tests ---------------------------------------------------------------------

void TTransMsg::Assign(const TTransMsg* other, int notify) {
    if (other == this)
        return;
    if (other == nullptr) {
        SetActive(1);
        SetStop(0);
        SetOutputOriginal(1);
        FreeObjects(0);
    } else {
        SetOwner(other->owner_);
        SetOutputOriginal(other->GetOutputOriginal());
        SetStop(other->IsStop());
        SetActive(other->IsActive());
        if (inAction_ != other->inAction_)
            SetInActionDirect(other->inAction_ ? other->inAction_->clone() : nullptr, 0);
        if (outAction_ != other->outAction_)
            SetOutActionDirect(other->outAction_ ? other->outAction_->clone() : nullptr, 0);
        SetStepMath(other->stepMath_);
    }
    if (notify)
        fireNotification();
}

TTransMsg* TTransMsg::Clone() const {
    auto* copy = new TTransMsg();
    copy->MakeDefaultOptions();
    copy->name_ = name_;
    copy->Assign(this, 0);
    return copy;
}

int TTransMsg::IsEmpty() const {
    if (inAction_ != nullptr && inAction_->getActionType() != ttUnknown)
        return 0;
    if (stepMath_ != nullptr && stepMath_->GetCount() > 0)
        return 0;
    return unknownOptions_.isEmpty() ? 1 : 0;
}

}  // namespace Tr
