#include "runtime/actions/ttranskeyaction.h"

#include <algorithm>

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "model/tglobaltranslateparams.h"
#include "model/tpresethandler.h"
#include "runtime/keys/globalkeystrokehookmanager.h"
#include "runtime/keys/keyemulation.h"
#include "runtime/tttmanager.h"

namespace Tr {

const char* const KeyActionMagic1 = "KAM1";
const char* const KeyActionMagic2 = "KAM2";
const char* const KeySequenceMagic = "KSQ1";
const char* const KeySequenceMagicOld = "Key ";

std::atomic<int> FDefaultKeyRepeatInitialDelay{-1};
std::atomic<int> FDefaultKeyRepeatSpeed{-1};
std::atomic<bool> keystrokeHasRegisteredGlobalPresetChangeListener{false};

namespace {

const char* const SUndefinedKeyActionType = "Undefined type of Key Action";
const char* const SIllegalRepeatValues = "Illegal key repeat values";
const char* const SFKeypress = "Keystroke: %s";
const char* const SFKeyDown = "Key down: %s";
const char* const SFKeyDownRepeat = "Key down: %s [repeat active]";
const char* const SFKeyDownCustomRepeat = "Key down: %s [repeat delay %dms, speed %d c/s]";
const char* const SFKeyUp = "Key up: %s";
const char* const KeyOutSuppress = " : keystroke suppressed (main window active)";
const char* const SInternalTimer = " InternalTimer";

std::atomic<int> KeySuppressOutWhenActive{1};
std::atomic<int> KeySuppressInWhenActive{0};
std::atomic<int> FAppIsActive{0};

TTransAction* createKeyAction(int isIncoming)
{
    return TTransKeyAction::CreateProc(isIncoming);
}

const bool registered = [] {
    _tagTTransActionDescriptor d;
    d.size = TTransActionDescriptorSize;
    d.factory = createKeyAction;
    d.type = ttKeystroke;
    d.properties = 3;
    for (const char* tag : {"KAM1", "KAM2", "KSQ1", "Key "}) {
        d.tag = tag;
        RegisterTransAction(d);
    }
    return true;
}();

// The type digit of a KAM text; type 3 has never existed.
int readType(const BString& text)
{
    const int type = HexToIntPos(text, 5, 1);
    if (type == 3)
        throw Exception(SUndefinedKeyActionType);
    return type;
}

}  // namespace

// --- Defaults and switches ------------------------------------------------------------------

void SetupDefaultKeyRepeatValues()
{
    if (FDefaultKeyRepeatInitialDelay.load() >= 0)
        return;
    int delay = 0;
    int speed = 0;
    if (!SystemParametersInfo(SPI_GETKEYBOARDDELAY, 0, &delay, 0))
        delay = 1;
    if (SystemParametersInfo(SPI_GETKEYBOARDSPEED, 0, &speed, 0))
        speed += 2;
    else
        speed = 31 + 2;
    FDefaultKeyRepeatSpeed.store(speed);
    FDefaultKeyRepeatInitialDelay.store(delay);
}

int DefaultKeyRepeatInitialDelay()
{
    SetupDefaultKeyRepeatValues();
    return FDefaultKeyRepeatInitialDelay.load();
}

int DefaultKeyRepeatSpeed()
{
    SetupDefaultKeyRepeatValues();
    return FDefaultKeyRepeatSpeed.load();
}

int isCustomRepeat(int delay, int speed)
{
    return delay != DefaultKeyRepeatInitialDelay() || speed != DefaultKeyRepeatSpeed() ? 1 : 0;
}

void SetSuppressKeyOutWhenActive(int on) { KeySuppressOutWhenActive.store(on); }
int GetSuppressKeyOutWhenActive() { return KeySuppressOutWhenActive.load(); }
void SetSuppressKeyInWhenActive(int on) { KeySuppressInWhenActive.store(on); }
int GetSuppressKeyInWhenActive() { return KeySuppressInWhenActive.load(); }
void SetApplicationActiveKeys(int active) { FAppIsActive.store(active); }

BString getKeyActionExportString(TTransKeyActionType type, TKeySequence* sequence, int repeat,
                                 int delay, int speed)
{
    if (sequence == nullptr || sequence->Count() == 0)
        return BString();
    if (type == katKeyDown && repeat && isCustomRepeat(delay, speed)) {
        return BString(KeyActionMagic2) + BString("11") +
               IntToHexLen(std::clamp(speed, 1, 255), 2, 2) +
               IntToHexLen(std::clamp(delay, 0, 60000), 4, 4) + sequence->ExportToString();
    }
    return BString(KeyActionMagic1) + IntToHexLen(type, 1, 1) + BString(repeat ? "1" : "0") +
           BString("00") + sequence->ExportToString();
}

BString getKeyActionExportStringSimple(TTransKeyActionType type, TKeySequence* sequence)
{
    return getKeyActionExportString(type, sequence, 0, 0, 0);
}

// --- The action -------------------------------------------------------------------------------

TTransKeyAction::TTransKeyAction(int isIncoming)
    : TTransAction(isIncoming),
      repeatDelay(DefaultKeyRepeatInitialDelay()),
      repeatSpeed(DefaultKeyRepeatSpeed())
{
}

TTransKeyAction::~TTransKeyAction()
{
    // Not made for this: a late deletion (after the shutdown registry) would start a new
    // manager and its thread.
    const BString name = KeyRepeatTimerName();
    if (!name.isEmpty() && IsTransTimerManagerAllocated())
        GetTransTimerManager()->StopCustomTimer(name);
}

TTransAction* TTransKeyAction::CreateProc(int isIncoming)
{
    auto* action = new TTransKeyAction(isIncoming);
    if (isIncoming)
        registerGlobalPresetListener();
    return action;
}

void TTransKeyAction::registerGlobalPresetListener()
{
    if (!keystrokeHasRegisteredGlobalPresetChangeListener.exchange(true))
        RegisterGlobalPresetChangeListener(&g_KeystrokeStaticPresetListener);
}

void TTransKeyAction::assignImpl(const TTransAction& other)
{
    const auto* key = dynamic_cast<const TTransKeyAction*>(&other);
    if (key == nullptr)
        return;
    if (key != this)
        keySequence.Assign(&key->keySequence);
    keyActionType = key->keyActionType;
    repeat = key->repeat;
    repeatDelay = key->repeatDelay;
    repeatSpeed = key->repeatSpeed;
}

TTransAction* TTransKeyAction::cloneImpl() const
{
    auto* copy = static_cast<TTransKeyAction*>(CreateProc(isIncoming()));
    copy->assign(*this);
    return copy;
}

BString TTransKeyAction::exportToStringImpl() const
{
    return getKeyActionExportString(keyActionType, &keySequence, repeat, repeatDelay,
                                    repeatSpeed);
}

int TTransKeyAction::importFromStringImpl(const BString& text)
{
    keySequence.onlyOneChar = 0;
    int read = 0;
    if (StrStartsWith(text, BString(KeyActionMagic1), 0)) {
        const int type = readType(text);
        const int rep = HexToIntPos(text, 6, 1) != 0 ? 1 : 0;
        read = 8 + keySequence.ImportFromString(text.substr(8));
        keyActionType = type;
        repeat = rep;
        repeatDelay = DefaultKeyRepeatInitialDelay();
        repeatSpeed = DefaultKeyRepeatSpeed();
    } else if (StrStartsWith(text, BString(KeyActionMagic2), 0)) {
        const int type = readType(text);
        const int rep = HexToIntPos(text, 6, 1) != 0 ? 1 : 0;
        const int speed = HexToIntPos(text, 7, 2);
        const int delay = HexToIntPos(text, 9, 4);
        if (delay < 0 || speed <= 0)
            throw Exception(SIllegalRepeatValues);
        read = 12 + keySequence.ImportFromString(text.substr(12));
        keyActionType = type;
        repeat = rep;
        repeatSpeed = speed;
        repeatDelay = delay;
    } else {
        read = keySequence.ImportFromString(text);
        keyActionType = katKeystroke;
    }
    // Only the flag: the sequence keeps every event it read.
    if (keyActionType != katKeystroke)
        keySequence.onlyOneChar = 1;
    return read;
}

BString TTransKeyAction::getDisplayTextImpl() const
{
    const BString keys = keySequence.DisplayText();
    switch (keyActionType) {
    case katKeystroke:
        return UString::FormatS1(BString(SFKeypress), keys);
    case katKeyDown:
        if (!repeat)
            return UString::FormatS1(BString(SFKeyDown), keys);
        if (!isCustomRepeat(repeatDelay, repeatSpeed))
            return UString::FormatS1(BString(SFKeyDownRepeat), keys);
        return UString::FormatS3(BString(SFKeyDownCustomRepeat), keys, repeatDelay,
                                 repeatSpeed);
    case katKeyUp:
        return UString::FormatS1(BString(SFKeyUp), keys);
    default:
        return BString();
    }
}

int TTransKeyAction::matches(TIncomingActionParams& event)
{
    if (keySequence.Count() == 0)
        return 0;
    if (KeySuppressInWhenActive.load() && FAppIsActive.load())
        return 0;
    if (!keySequence.getEvent(0)->KeyEquals(event.keyData))
        return 0;
    const KeyData& key = event.keyData;
    bool match = false;
    switch (keyActionType) {
    case katKeystroke: match = key.down != 0; break;
    case katKeyDown: match = !key.repeated && key.down; break;
    case katKeyUp: match = !key.repeated && !key.down; break;
    default: break;
    }
    if (!match)
        return 0;
    if (event.params != nullptr)
        event.params->LogIn(getDisplayText(), event);
    return 1;
}

int TTransKeyAction::execute(_TOutgoingActionParams& out)
{
    if (keySequence.Count() == 0)
        return 0;
    int sent = 0;
    const bool suppressed = KeySuppressOutWhenActive.load() && FAppIsActive.load();
    if (!suppressed) {
        switch (keyActionType) {
        case katKeystroke:
            sent = keySequence.Execute();
            break;
        case katKeyDown:
            sent = keySequence.ExecuteFirstDown();
            if (repeat) {
                if (repeatSpeed <= 0)
                    repeatSpeed = 1;
                GetTransTimerManager()->StartCustomTimer(KeyRepeatTimerName(), repeatDelay,
                                                         1000 / repeatSpeed, 0, this);
            }
            break;
        case katKeyUp:
            GetTransTimerManager()->StopCustomTimer(KeyRepeatTimerName());
            sent = keySequence.ExecuteFirstUp();
            break;
        default:
            break;
        }
    }
    if (out.params != nullptr) {
        if (sent)
            out.params->LogOut(keySequence.DisplayText(), ttKeystroke, out);
        else if (suppressed)
            out.params->LogOut(keySequence.DisplayText() + BString(KeyOutSuppress), ttKeystroke,
                               out);
    }
    return sent ? 1 : 0;
}

void TTransKeyAction::OnTimerCustomCallback(const BString&)
{
    keySequence.ExecuteFirstDown();
}

void TTransKeyAction::SetKeySequence(TKeySequence* sequence)
{
    if (sequence == nullptr)
        keySequence.Clear();
    else if (sequence != &keySequence)
        keySequence.Assign(sequence);
}

BString TTransKeyAction::KeyRepeatTimerName() const
{
    if (keySequence.Count() == 0)
        return BString();
    const TKeyEvent* first = keySequence.getEvent(0);
    return BString(SInternalTimer) + IntToHex(first->virtualKey, 1) +
           BString(first->extended ? "1" : "0");
}

}  // namespace Tr
