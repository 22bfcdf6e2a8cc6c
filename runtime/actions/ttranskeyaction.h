#pragma once

#include <atomic>

#include "foundation/text/bstring.h"
#include "model/ttransaction.h"
#include "runtime/keys/tkeysequence.h"
#include "runtime/ttranstimermanager.h"

namespace Tr {

/** What a keystroke action does with its sequence. */
typedef int TTransKeyActionType;
constexpr TTransKeyActionType katKeystroke = 0;  ///< play it; as trigger: any press of its first key
constexpr TTransKeyActionType katKeyDown = 1;    ///< press the first key (repeat optional)
constexpr TTransKeyActionType katKeyUp = 2;      ///< release the first key

/** The tags: "KAM1", "KAM2", "KSQ1", "Key ". */
extern const char* const KeyActionMagic1;
extern const char* const KeyActionMagic2;
extern const char* const KeySequenceMagic;
extern const char* const KeySequenceMagicOld;

/** The keystroke action: as outgoing action it plays its key sequence, or presses its first
    key (optionally repeating the press on a timer of the timer manager) or releases it; as a
    trigger it matches captured keys by its first key.

    Stored text: "KAM1" + type digit + repeat digit + "00" + the sequence's "KSQ1" text; "KAM2"
    + "1" + repeat digit + speed (2 hex digits) + delay (4 hex digits) + the sequence, for a
    key-down action with repeat whose values differ from the system's; a bare "KSQ1" or "Key "
    sequence is a keystroke.

    The repeat timer is named after the first key, so every action starting with the same key
    shares it: a key-up action stops the repeat a key-down action started. Its callback runs on
    the timer thread with the timer manager's lock held; the action stops its timer when it is
    deleted. Owned by its translator; matching and executing follow the engine's threads. */
class TTransKeyAction : public TTransAction, public TTimerCustomCallback {
public:
    explicit TTransKeyAction(int isIncoming);
    /** Stops the repeat timer (when the timer manager exists). */
    ~TTransKeyAction() override;

    /** The registry's factory. A trigger also registers the keystroke-trigger manager as a
        process-wide project listener (once per process). */
    static TTransAction* CreateProc(int isIncoming);
    /** That registration, offered on its own. */
    static void registerGlobalPresetListener();

    void assignImpl(const TTransAction& other) override;
    TTransAction* cloneImpl() const override;
    BString exportToStringImpl() const override;
    /** Throws Tr::Exception "Undefined type of Key Action" (type digit 3), "Illegal key repeat
        values" (KAM2 with a negative delay or a speed not above 0), or the sequence's own
        messages. */
    int importFromStringImpl(const BString& text) override;
    BString getDisplayTextImpl() const override;
    void init() override {}
    int matches(TIncomingActionParams& event) override;
    /** 1 when keys were sent. */
    int execute(_TOutgoingActionParams& out) override;
    TTransType getActionType() const override { return ttKeystroke; }
    TExecuteContext getOutgoingContext() const override { return ecWorkerThread; }
    int getProperties() const override { return 3; }

    /** The repeat: presses the first key again. */
    void OnTimerCustomCallback(const BString& name) override;

    /** Null clears the sequence; the action's own leaves it; another is copied in. */
    void SetKeySequence(TKeySequence* sequence);
    /** " InternalTimer" + the first key's virtual key in hex + "1" extended / "0"; empty for
        an empty sequence. */
    BString KeyRepeatTimerName() const;

    mutable TKeySequence keySequence;
    TTransKeyActionType keyActionType = katKeystroke;
    int repeat = 0;
    int repeatDelay = 0;  ///< ms before the first repeat
    int repeatSpeed = 0;  ///< presses per second
};

/** The system's key-repeat defaults, -1 until first needed; then delay = the keyboard's
    repeat delay in ms (1 when it cannot be read), speed = 33 (31 + 2). Tests may set them. */
extern std::atomic<int> FDefaultKeyRepeatInitialDelay;
extern std::atomic<int> FDefaultKeyRepeatSpeed;
/** Fills both defaults when the delay is still negative. */
void SetupDefaultKeyRepeatValues();
int DefaultKeyRepeatInitialDelay();
int DefaultKeyRepeatSpeed();
/** 1 when delay or speed differs from the defaults. */
int isCustomRepeat(int delay, int speed);

/** Suppression switches for the application (nothing in the system sets them): outgoing
    keys are not sent (initially on), incoming keys not matched (initially off), while the
    application is active (initially not). */
void SetSuppressKeyOutWhenActive(int on);
int GetSuppressKeyOutWhenActive();
void SetSuppressKeyInWhenActive(int on);
int GetSuppressKeyInWhenActive();
void SetApplicationActiveKeys(int active);

/** The stored text of a keystroke action; the empty text for a null or empty sequence. */
BString getKeyActionExportString(TTransKeyActionType type, TKeySequence* sequence, int repeat,
                                 int delay, int speed);
BString getKeyActionExportStringSimple(TTransKeyActionType type, TKeySequence* sequence);

/** Set once the first trigger registered the keystroke-trigger manager. */
extern std::atomic<bool> keystrokeHasRegisteredGlobalPresetChangeListener;

}  // namespace Tr
