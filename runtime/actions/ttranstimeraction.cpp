#include "runtime/actions/ttranstimeraction.h"

#include <cstring>

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "model/relaxedint.h"
#include "model/tglobaltranslateparams.h"
#include "runtime/truntimedispatcher.h"
#include "runtime/ttransengine.h"
#include "runtime/tttmanager.h"

namespace Tr {

const char* const TransTimerMagic = "Tim0";
const char* const TransTimerStartMagic = "TimS";
const char* const TransTimerKillerMagic = "TimK";
const char* const TransTimerTriggerMagic = "TimT";
const char* const TIMER_EXPORT_SEPARATOR = ":";
const BString S_WrongTransTimer = UString::ResourceString("Corrupt timer configuration.");

namespace {

// Display texts: fixed English, never looked up in the translations.
constexpr const char* SFKillTimer = "Kill timer \"%s\"";
constexpr const char* SFOnTimer = "On timer \"%s\"";
constexpr const char* SFPeriodicTimer = "Periodic timer \"%s\": %s ms (initial delay: %s ms)";
constexpr const char* SFOneShotTimer = "One-shot timer \"%s\": %s ms delay";
constexpr const char* SFCountedTimer = "Timer %s times \"%s\": %s ms (initial delay: %s ms)";

constexpr int kTagLength = 4;
constexpr int kFormEnd = 8; // tag and form tag
constexpr int kOldNumberDigits = 4;
// The most the dispatcher may be used for an immediate one-shot to go through it.
constexpr int kMostUtilizationPercent = 74;

const int kNoGlobals[360] = {};
const int kNoLocals[10] = {};

TTransAction* makeTimerAction(int isIncoming)
{
    return TTransTimerAction::CreateProc(isIncoming);
}

const bool registered = [] {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.tag = TransTimerMagic;
    d.factory = makeTimerAction;
    d.type = ttTimer;
    d.properties = 3;
    RegisterTransAction(d);
    return true;
}();

bool formIs(const BString& text, const char* form)
{
    return std::strncmp(text.c_str() + kTagLength, form, kTagLength) == 0;
}

BString withForm(const char* form, const BString& name)
{
    BString s(TransTimerMagic);
    s += form;
    s += EncodeString(name);
    return s;
}

} // namespace

BString GetTimerKillerExportString(const BString& name)
{
    return withForm(TransTimerKillerMagic, name);
}

BString GetTimerTriggerExportString(const BString& name)
{
    return withForm(TransTimerTriggerMagic, name);
}

TTransTimerAction::TTransTimerAction(int isIncoming)
    : TTransTimerAction(isIncoming, BString(), tmStart, TVarOrNumber(0, 1000),
                        TVarOrNumber(0, 1000), TVarOrNumber(0, 10))
{
}

TTransTimerAction::TTransTimerAction(int isIncoming, const BString& name, TTransTimerType type)
    : TTransTimerAction(isIncoming, name, type, TVarOrNumber(), TVarOrNumber(), TVarOrNumber())
{
}

TTransTimerAction::TTransTimerAction(int isIncoming, const BString& name, TTransTimerType type,
                                     TVarOrNumber delay, TVarOrNumber period,
                                     TVarOrNumber repetitions)
    : TTransAction(isIncoming), delay_(delay), period_(period), repetitions_(repetitions),
      timerType_(type)
{
    SetName(name);
}

TTransTimerAction::~TTransTimerAction() = default;

TTransAction* TTransTimerAction::CreateProc(int isIncoming)
{
    return new TTransTimerAction(isIncoming);
}

void TTransTimerAction::err()
{
    throw Exception(S_WrongTransTimer);
}

void TTransTimerAction::SetName(const BString& name)
{
    name_ = Trim(name);
    id_ = static_cast<unsigned>(GetTransTimerManager()->MapNameToID(name_, 1));
}

BString TTransTimerAction::getTimerName() const
{
    return name_;
}

void TTransTimerAction::assignImpl(const TTransAction& other)
{
    const auto* timer = dynamic_cast<const TTransTimerAction*>(&other);
    if (!timer || timer == this)
        return;
    SetName(timer->name_);
    delay_ = timer->delay_;
    period_ = timer->period_;
    repetitions_ = timer->repetitions_;
    timerType_ = timer->timerType_;
}

TTransAction* TTransTimerAction::cloneImpl() const
{
    return new TTransTimerAction(isIncoming(), name_, timerType_, delay_, period_, repetitions_);
}

BString TTransTimerAction::exportToStringImpl() const
{
    if (timerType_ == tmKill)
        return GetTimerKillerExportString(name_);
    if (timerType_ == tmTrigger)
        return GetTimerTriggerExportString(name_);
    BString s = withForm(TransTimerStartMagic, name_);
    s += varOrNumberToString(repetitions_);
    s += TIMER_EXPORT_SEPARATOR;
    s += varOrNumberToString(delay_);
    s += TIMER_EXPORT_SEPARATOR;
    s += varOrNumberToString(period_);
    return s;
}

int TTransTimerAction::ReadSeparator(const BString& text, int pos)
{
    const int length = text.length();
    return pos >= 0 && pos + 1 < length && text.c_str()[pos] == TIMER_EXPORT_SEPARATOR[0] ? 1 : 0;
}

int TTransTimerAction::ReadVarOrNumber(const BString& text, int pos, TVarOrNumber& out)
{
    if (pos < 0 || pos >= text.length())
        return 0;
    return parseVarOrNumber(text, pos + 1, out);
}

int TTransTimerAction::importFromStringImpl(const BString& text)
{
    const int length = text.length();
    if (length <= kFormEnd || std::strncmp(text.c_str(), TransTimerMagic, kTagLength) != 0)
        err();

    // Read into locals first: a corrupt text leaves the action as it was.
    BString name;
    TTransTimerType type = tmStart;
    TVarOrNumber repetitions, delay, period;
    int used = 0;
    if (formIs(text, TransTimerKillerMagic) || formIs(text, TransTimerTriggerMagic)) {
        type = formIs(text, TransTimerKillerMagic) ? tmKill : tmTrigger;
        used = kFormEnd + DecodeString(text, kFormEnd + 1, name);
        // The values stay as they were: the stored form has none.
        repetitions = repetitions_;
        delay = delay_;
        period = period_;
    } else if (formIs(text, TransTimerStartMagic)) {
        int pos = kFormEnd + DecodeString(text, kFormEnd + 1, name);
        TVarOrNumber* const values[] = {&repetitions, &delay, &period};
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                if (!ReadSeparator(text, pos))
                    err();
                ++pos;
            }
            const int n = ReadVarOrNumber(text, pos, *values[i]);
            if (n <= 0)
                err();
            pos += n;
        }
        used = pos;
    } else {
        // The old start form: the name right after the tag, then three fixed-width numbers.
        const int pos = kTagLength + DecodeString(text, kTagLength + 1, name);
        if (length - pos < 3 * kOldNumberDigits)
            err();
        TVarOrNumber* const values[] = {&repetitions, &delay, &period};
        for (int i = 0; i < 3; ++i)
            values[i]->init(0, HexToIntPos(text, pos + 1 + i * kOldNumberDigits, kOldNumberDigits));
        used = pos + 3 * kOldNumberDigits;
    }

    SetName(name);
    timerType_ = type;
    repetitions_ = repetitions;
    delay_ = delay;
    period_ = period;
    return used;
}

BString TTransTimerAction::getDisplayTextImpl() const
{
    if (timerType_ == tmKill)
        return UString::FormatS1(BString(SFKillTimer), name_);
    if (timerType_ == tmTrigger)
        return UString::FormatS1(BString(SFOnTimer), name_);
    const BString delay = varOrNumberToString(delay_);
    const BString period = varOrNumberToString(period_);
    if (repetitions_.isNumber() && repetitions_.getNumberOrVarIndex() <= 0)
        return UString::FormatS3(BString(SFPeriodicTimer), name_, period, delay);
    if (repetitions_.isNumber() && repetitions_.getNumberOrVarIndex() == 1)
        return UString::FormatS2(BString(SFOneShotTimer), name_, delay);
    return UString::FormatS4(BString(SFCountedTimer), varOrNumberToString(repetitions_), name_,
                             period, delay);
}

void TTransTimerAction::init() {}

int TTransTimerAction::matches(TIncomingActionParams& event)
{
    if (static_cast<unsigned>(event.id) != id_)
        return 0;
    if (event.params && relaxedLoad(event.params->logIn))
        event.params->LogIn(getDisplayText(), event);
    return 1;
}

int TTransTimerAction::TriggersOn(unsigned id) const
{
    return id == id_ ? 1 : 0;
}

bool TTransTimerAction::isImmediateOneShot() const
{
    return repetitions_.isNumber() && repetitions_.getNumberOrVarIndex() == 1 &&
           delay_.isNumber() && delay_.getNumberOrVarIndex() == 0;
}

void TTransTimerAction::Stop()
{
    GetTransTimerManager()->Stop(id_);
    if (TTransEngine* engine = engine_.exchange(nullptr)) {
        if (TRuntimeDispatcherImpl* dispatcher = engine->GetRuntimeDispatcher())
            dispatcher->RemoveAllIncoming(ttTimer, static_cast<int>(id_));
    }
}

void TTransTimerAction::startImmediately(_TOutgoingActionParams& out)
{
    Stop();
    TTransEngine* engine = relaxedLoadPtr(out.params->engine);
    engine_.store(engine);
    TRuntimeDispatcherImpl* dispatcher = engine ? engine->GetRuntimeDispatcher() : nullptr;
    // A dispatcher three quarters full would delay the event behind its backlog (or drop it):
    // the manager then fires it at its next pass instead.
    if (dispatcher == nullptr || dispatcher->GetUtilizationPercent() > kMostUtilizationPercent) {
        startInManager(out, true);
        return;
    }
    TIncomingActionParams event;
    ClearIncomingActionParams(event);
    event.type = ttTimer;
    event.context = ecMidiInput;
    event.id = static_cast<int>(id_);
    engine->HandleIncomingActionAsync(event);
}

void TTransTimerAction::startInManager(_TOutgoingActionParams& out, bool withGlobals)
{
    const int(&locals)[10] = out.locals ? *out.locals : kNoLocals;
    const int(&globals)[360] = withGlobals && out.params ? out.params->globals : kNoGlobals;
    GetTransTimerManager()->Start(this, locals, globals);
}

int TTransTimerAction::run(_TOutgoingActionParams& out, bool withParams)
{
    if (timerType_ == tmKill) {
        Stop();
    } else if (timerType_ == tmStart) {
        if (withParams && isImmediateOneShot())
            startImmediately(out);
        else
            startInManager(out, withParams);
    } else {
        return 0;
    }
    if (withParams && relaxedLoad(out.params->logOut))
        out.params->LogOut(getDisplayText(), ttTimer, out);
    return 1;
}

int TTransTimerAction::execute(_TOutgoingActionParams& out)
{
    return run(out, out.params != nullptr);
}

int TTransTimerAction::ExecuteTest(_TOutgoingActionParams& out)
{
    return run(out, false);
}

TTransType TTransTimerAction::getActionType() const
{
    return ttTimer;
}

TExecuteContext TTransTimerAction::getOutgoingContext() const
{
    return ecWorkerThread;
}

int TTransTimerAction::getProperties() const
{
    return 3;
}

} // namespace Tr
