#include "model/tglobaltranslateparams.h"

#include "model/relaxedint.h"

namespace Tr {

namespace {

// Keeps the first non-null value: two threads setting at once cannot both win.
template <typename T>
void storeOnce(T*& slot, T* value)
{
    T* expected = nullptr;
    __atomic_compare_exchange_n(&slot, &expected, value, false, __ATOMIC_RELAXED,
                                __ATOMIC_RELAXED);
}

} // namespace

void TGlobalTranslateParams::Log(const BString& text)
{
    TLogListener* listener = relaxedLoadPtr(logListener);
    if (relaxedLoad(logGeneral) && listener)
        listener->OnLogMsg(text);
}

void TGlobalTranslateParams::LogIn(const BString& text, TIncomingActionParams& event)
{
    TLogListener* listener = relaxedLoadPtr(logListener);
    if (relaxedLoad(logIn) && listener)
        listener->OnLogInAction(text, event.type, relaxedLoadPtr(project), event.presetIndex,
                                event.translatorIndex);
}

void TGlobalTranslateParams::LogOut(const BString& text, TTransType type,
                                    _TOutgoingActionParams& out)
{
    TLogListener* listener = relaxedLoadPtr(logListener);
    if (relaxedLoad(logOut) && listener)
        listener->OnLogOutAction(text, type, relaxedLoadPtr(project), out.presetIndex,
                                 out.translatorIndex);
}

void TGlobalTranslateParams::LogRule(const BString& text, int rule, TIncomingActionParams& event)
{
    TLogListener* listener = relaxedLoadPtr(logListener);
    if (relaxedLoad(logRules) && listener)
        listener->OnLogRule(text, relaxedLoadPtr(project), event.presetIndex,
                            event.translatorIndex, rule);
}

void TGlobalTranslateParams::fireShowEvents(void* sender, int bits)
{
    if (TShowEventsListener* listener = relaxedLoadPtr(showEventsListener))
        listener->OnShowEvents(sender, bits);
}

void TGlobalTranslateParams::setEnabled(int value)
{
    // Changed and told under the lock: two threads switching at once tell every change once
    // and in the order of the changes, and a listener that Remove took out is not told after
    // Remove returned. Recursive for listeners that add or remove listeners.
    std::lock_guard<std::recursive_mutex> guard(listenerLock_);
    if (relaxedLoad(enabled) == value)
        return;
    relaxedStore(enabled, value);
    for (int i = 0; i < engineEnabledListeners.count; ++i)
        engineEnabledListeners.items[i]->OnEngineEnabled(value);
}

int TGlobalTranslateParams::getEnabled() const { return relaxedLoad(enabled); }

void TGlobalTranslateParams::AddEngineEnabledListener(TEngineEnabledListener* listener)
{
    if (!listener)
        return;
    std::lock_guard<std::recursive_mutex> guard(listenerLock_);
    addItemOnce(engineEnabledListeners, listener);
}

void TGlobalTranslateParams::RemoveEngineEnabledListener(TEngineEnabledListener* listener)
{
    std::lock_guard<std::recursive_mutex> guard(listenerLock_);
    removeItemOnce(engineEnabledListeners, listener);
}

void TGlobalTranslateParams::SetProject(TPresetHandler* value) { storeOnce(project, value); }

void TGlobalTranslateParams::SetEngine(TTransEngine* value) { storeOnce(engine, value); }

} // namespace Tr
