#include "runtime/ttransengine.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

#include "foundation/system/osutils.h"
#include "foundation/text/exception.h"
#include "foundation/text/ustring.h"
#include "midi/midibytes.h"
#include "midi/midimanager.h"
#include "model/relaxedint.h"
#include "model/ttransaction.h"
#include "model/ttranslist.h"
#include "model/ttransmsg.h"
#include "model/ttransstepmath.h"

namespace Tr {

static const BString SFCaughtException = UString::ResourceString("Error in MIDI IN: %s");

namespace {

constexpr int kRawLimit = 0x100000;
constexpr int kRawGrowth = 1024;

// Matching passes the calling thread is inside: a project notification that arrives from
// within one (an inline action editing the project) must not ask for the write lock its own
// read hold would block; the index is then rebuilt at the next notification.
thread_local int t_passDepth = 0;

struct PassScope {
    PassScope() { ++t_passDepth; }
    ~PassScope() { --t_passDepth; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
};

}  // namespace

// --- Construction ----------------------------------------------------------------------------

TTransEngine::TTransEngine() : project_(&params_, this)
{
    params_.SetProject(&project_);
    params_.SetEngine(this);
    auto* dispatcher = new TRuntimeDispatcherImpl();
    dispatcher->SetListener(this);
    dispatcher->SetParams(&params_);
    dispatcher_.store(dispatcher);
    params_.AddEngineEnabledListener(this);
    GetTransTimerManager()->SetEngine(this);
    relaxedStorePtr(params_.presetSwitcher, static_cast<TEngineEnabledCallback*>(&project_));
    MidiManager* midi = MidiManager::instance();
    midi->dataListener.store(this);
    midi->thruListener.store(this);
}

TTransEngine::~TTransEngine()
{
    // The application has closed the ports; a manager that outlives the engine must not
    // reach it any more.
    if (MidiManager::IsInstanceAllocated()) {
        MidiManager* midi = MidiManager::instance();
        MidiManagerDataListener* data = this;
        midi->dataListener.compare_exchange_strong(data, nullptr);
        MidiManagerThruListener* thru = this;
        midi->thruListener.compare_exchange_strong(thru, nullptr);
    }
    relaxedStorePtr(params_.presetSwitcher, static_cast<TEngineEnabledCallback*>(nullptr));
    if (IsTransTimerManagerAllocated()) {
        TTTManager* timers = GetTransTimerManager();
        // Waits out a delivery in progress: no timer event reaches the engine afterwards.
        if (timers->GetEngine() == this)
            timers->SetEngine(nullptr);
        timers->RemoveAll();
    }
    params_.RemoveEngineEnabledListener(this);
    // The dispatcher goes before the project: a queued or running action must not outlive
    // the presets and translators it uses, and the project's end tells the engine nothing.
    setEnabled(0);
    EndDispatcher();
    project_.Kill();
    std::free(rawBuffer_);
}

void TTransEngine::EndDispatcher()
{
    TRuntimeDispatcherImpl* dispatcher = nullptr;
    {
        // Taken back under the lock that OnThreadTerminated takes: either the thread has
        // already ended and deletes itself, or it no longer does and is deleted here, once.
        BLockGuard guard(dispatcherLock_);
        dispatcher = dispatcher_.load();
        if (dispatcher != nullptr)
            dispatcher->SetFreeOnTerminate(0);
    }
    if (dispatcher == nullptr)
        return;
    dispatcher->reset();
    dispatcher->Kill();
    dispatcher_.store(nullptr);
    delete dispatcher;
}

void TTransEngine::OnThreadTerminated(BThread* thread)
{
    BLockGuard guard(dispatcherLock_);
    TRuntimeDispatcherImpl* dispatcher = dispatcher_.load();
    if (dispatcher != nullptr && static_cast<BThread*>(dispatcher) == thread)
        dispatcher_.store(nullptr);
}

void TTransEngine::SetShowEventsListener(TShowEventsListener* listener)
{
    relaxedStorePtr(params_.showEventsListener, listener);
}

void TTransEngine::ClearGlobals()
{
    // Other threads read the globals meanwhile, each access on its own.
    for (int& g : params_.globals)
        relaxedStore(g, 0);
}

void TTransEngine::ResetDispatcher()
{
    if (TRuntimeDispatcherImpl* dispatcher = dispatcher_.load())
        dispatcher->reset();
}

void TTransEngine::reset()
{
    ClearGlobals();
    ResetDispatcher();
}

// --- Matching --------------------------------------------------------------------------------

void TTransEngine::OnMidiMessage(int devIndex, unsigned long long, unsigned char* bytes,
                                 int count, int& handled)
{
    HandleMidiInput(devIndex, bytes, count, ecMidiInput, handled);
}

void TTransEngine::HandleMidiInput(int devIndex, const unsigned char* bytes, int length,
                                   TExecuteContext context, int& handled)
{
    if (length < 1 || bytes == nullptr)
        return;
    TIncomingActionParams event;
    ClearIncomingActionParams(event);
    event.type = ttMidi;
    event.context = context;
    event.id = devIndex;
    event.data = bytes;
    event.length = length;
    event.outputOriginal = handled == 0 ? 1 : 0;
    int volatile activity = 0;
    try {
        HandleIncomingAction(event, activity);
        handled = event.outputOriginal == 0 ? 1 : 0;
        params_.fireShowEvents(static_cast<void*>(this), activity);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const Exception& e) {
        params_.Log(UString::FormatS1(SFCaughtException, BString(e.what())));
    }
}

void TTransEngine::HandleIncomingAction(TIncomingActionParams& event)
{
    int volatile activity = 0;
    HandleIncomingAction(event, activity);
    params_.fireShowEvents(static_cast<void*>(this), activity);
}

void TTransEngine::HandleIncomingAction(TIncomingActionParams& event, int volatile& activity)
{
    if (!isEnabled())
        return;
    event.params = &params_;
    _TOutgoingActionParams out;
    out.params = &params_;
    out.locals = &event.locals;
    {
        BRWLockGuard read(project_.GetProjectLock(), 0);
        PassScope pass;
        try {
            if (event.type == ttMidi && event.data != nullptr && event.length > 0) {
                if (event.data[0] == 0xF8)
                    activity |= esMidiTimeClock;
                else if (event.data[0] == 0xFE)
                    activity |= esMidiActiveSensing;
            }
            activity |= TransType2EventShows(event.type, 1);
            const int n = project_.GetCount();
            for (int i = 0; i < n; ++i) {
                event.presetIndex = i;
                out.presetIndex = i;
                if (DoTranslations(event, activity, project_.GetPresetUnsafe(i), out))
                    break;
            }
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // Triggers, rules and inline actions that throw end the pass without a word.
        }
    }
    params_.stats.countIncoming(event.type);
}

int TTransEngine::DoTranslations(TIncomingActionParams& event, int volatile& activity,
                                 TTransList* preset, _TOutgoingActionParams& out)
{
    if (preset == nullptr)
        return 0;
    const bool ownDeactivation =
        event.type == ttPresetChange && event.id == 0 && event.value == event.presetIndex;
    if (!preset->IsActive() && !ownDeactivation)
        return 0;
    event.preset = preset;
    const size_t i = static_cast<size_t>(event.presetIndex);
    if (useIndex_.load(std::memory_order_relaxed) && i < indexes_.size() &&
        indexes_[i].IsValidFor(preset)) {
        return indexes_[i].forEachCandidate(event, [&](int j) {
            return DoTranslator(event, activity, preset, j, out) != 0;
        }) ? 1 : 0;
    }
    const int n = preset->GetCount();
    for (int j = 0; j < n; ++j) {
        if (DoTranslator(event, activity, preset, j, out))
            return 1;
    }
    return 0;
}

int TTransEngine::DoTranslator(TIncomingActionParams& event, int volatile& activity,
                               TTransList* preset, int index, _TOutgoingActionParams& out)
{
    event.translatorIndex = index;
    TTransMsg* translator = preset->GetTranslatorUnsafe(index);
    if (translator == nullptr || !translator->Matches(event, activity))
        return 0;
    params_.stats.countTriggered(event.type);
    const TTransStepMath* rules = translator->GetStepMath();
    // A veto skips the action and the Stop option alike.
    if (rules != nullptr && rules->GetCount() > 0 && rules->Execute(event) != 0)
        return 0;
    TTransAction* action = translator->GetOutAction();
    if (action != nullptr && (params_.getEnabled() || action->getActionType() == ttSpecial)) {
        out.preset = preset;
        out.translatorIndex = index;
        out.translator = translator;
        const int delay = translator->getOutActionDelayMillis(out);
        if (event.context < action->getOutgoingContext() || delay > 0) {
            if (TRuntimeDispatcherImpl* dispatcher = dispatcher_.load())
                dispatcher->AddMessage(out, delay);
        } else {
            translator->doTrigger(out, activity);
        }
        params_.stats.countOutgoing(event.type);
    }
    return translator->IsStop() ? 1 : 0;
}

void TTransEngine::HandleIncomingActionAsync(TIncomingActionParams& event)
{
    event.params = &params_;
    if (TRuntimeDispatcherImpl* dispatcher = dispatcher_.load())
        dispatcher->AddMessage(event);
}

void TTransEngine::QueueSpecial(int id, int oo, int pp, int qq)
{
    TIncomingActionParams event;
    ClearIncomingActionParams(event);
    event.type = ttSpecial;
    event.context = ecWorkerThread;
    event.id = id;
    event.locals[0] = oo;
    event.locals[1] = pp;
    event.locals[2] = qq;
    HandleIncomingActionAsync(event);
}

void TTransEngine::OnEngineEnabled(int enabled)
{
    QueueSpecial(enabled ? 1 : 0, 0, 0, 0);
}

void TTransEngine::OnMidiThru(TMidiAliasList&)
{
    params_.fireShowEvents(static_cast<void*>(this), esMidiThru);
}

// --- Project notifications ---------------------------------------------------------------------

void TTransEngine::OnProjectLoaded(TPresetHandler*)
{
    ClearGlobals();
    ResetDispatcher();
    RebuildIndex();
    QueueSpecial(2, 2, getOSVersionMajor(), getOSVersionMinor());
}

void TTransEngine::OnProjectClosed(TPresetHandler*)
{
    ClearGlobals();
    ResetDispatcher();
    RebuildIndex();
}

void TTransEngine::OnProjectPropertyChange(TPresetHandler*)
{
    // Also told at the end of a muted update (EndUpdate), which may have edited presets.
    RebuildIndex();
}

void TTransEngine::OnProjectPresetListChange(TPresetHandler*)
{
    RebuildIndex();
}

void TTransEngine::OnPresetActiveChange(TPresetHandler*, TTransList* preset, int presetIndex)
{
    if (preset == nullptr)
        return;
    if (presetIndex < 0)
        presetIndex = project_.IndexOfPreset(preset);
    const BString name = preset->GetRawName();
    TIncomingActionParams event;
    ClearIncomingActionParams(event);
    event.type = ttPresetChange;
    event.context = ecMidiInput;
    event.id = preset->IsActive() ? 1 : 0;
    event.value = presetIndex;
    event.text = name.c_str();
    event.locals[1] = presetIndex;
    HandleIncomingAction(event);
}

void TTransEngine::OnPresetPropertyChange(TPresetHandler*, TTransList*) {}

void TTransEngine::OnPresetTranslatorListChange(TPresetHandler*, TTransList*)
{
    RebuildIndex();
}

void TTransEngine::OnTranslatorActionChange(TPresetHandler*, TTransList*, TTransMsg*)
{
    RebuildIndex();
}

void TTransEngine::RebuildIndex()
{
    if (t_passDepth > 0)
        return;
    BRWLockGuard write(project_.GetProjectLock(), 1);
    const int n = project_.GetCount();
    indexes_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        TTransList* preset = project_.GetPresetUnsafe(i);
        if (preset != nullptr && !indexes_[static_cast<size_t>(i)].IsValidFor(preset))
            indexes_[static_cast<size_t>(i)].Build(*preset);
    }
}

// --- Raw MIDI assembly -----------------------------------------------------------------------

void TTransEngine::ProcessRaw(int& handled)
{
    if (rawLength_ > 0)
        HandleMidiInput(-1, rawBuffer_, rawLength_, ecWorkerThread, handled);
    rawLength_ = 0;
}

void TTransEngine::AppendRaw(unsigned char byte)
{
    if (rawLength_ >= kRawLimit)
        return;
    if (rawLength_ + 1 > rawCapacity_) {
        const int capacity = rawLength_ + 1 + kRawGrowth;
        auto* grown = static_cast<unsigned char*>(std::realloc(rawBuffer_, capacity));
        if (grown == nullptr)
            return;  // out of memory: the byte is dropped like one past the limit
        rawBuffer_ = grown;
        rawCapacity_ = capacity;
    }
    rawBuffer_[rawLength_++] = byte;
}

void TTransEngine::ProcessAlone(unsigned char byte)
{
    int handled = 0;
    HandleMidiInput(-1, &byte, 1, ecWorkerThread, handled);
}

void TTransEngine::HandleRawMidiData(void*, unsigned char byte)
{
    // Every message processed here starts unhandled.
    int handled = 0;
    if (byte >= 0xF8) {
        // Real-time bytes go alone, between the bytes of whatever is being collected.
        ProcessAlone(byte);
        return;
    }
    if (byte == 0xF7) {
        if (rawLength_ == 0) {
            ProcessAlone(byte);
            return;
        }
        AppendRaw(byte);
        ProcessRaw(handled);
        return;
    }
    if (byte >= 0x80) {
        ProcessRaw(handled);  // an incomplete message goes out as it is
        if (byte == 0xF0 || byte == 0xF4 || byte == 0xF5) {
            AppendRaw(byte);
            rawExpected_ = -1;
            return;
        }
        const int length = ShortMidiMessageLength(byte);
        if (length == 1) {
            ProcessAlone(byte);
            ClearRunningStatus();
            return;
        }
        AppendRaw(byte);
        rawExpected_ = length;
        return;
    }
    if (rawLength_ == 0 && rawBuffer_ != nullptr && rawBuffer_[0] >= 0x80 &&
        rawBuffer_[0] <= 0xEF) {
        // Running status: the previous channel status stays in the first byte.
        rawLength_ = 1;
    }
    AppendRaw(byte);
    if (rawLength_ == rawExpected_)
        ProcessRaw(handled);
}

void TTransEngine::AddByte(unsigned char byte)
{
    AppendRaw(byte);
}

void TTransEngine::AddAndFlush(unsigned char byte, int& handled)
{
    if (rawLength_ == 0) {
        HandleMidiInput(-1, &byte, 1, ecWorkerThread, handled);
        return;
    }
    AppendRaw(byte);
    ProcessRaw(handled);
}

void TTransEngine::Flush(int& handled)
{
    ProcessRaw(handled);
}

void TTransEngine::ClearRunningStatus()
{
    if (rawBuffer_ != nullptr)
        rawBuffer_[0] = 0;
    rawExpected_ = -1;
}

}  // namespace Tr
