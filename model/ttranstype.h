#pragma once

// The vocabulary that the project model and the translation runtime share: kinds of events and
// actions, execution contexts, the incoming event record, the outgoing action context, activity
// bits and preset-change kinds. No state of its own: enumerations, records and name functions.

#include <cstdint>
#include <type_traits>

#include "foundation/text/bstring.h"

namespace Tr {

class TGlobalTranslateParams;
class TTransList;
class TTransMsg;

/** Kind of an event or an action. Every per-type array has TransTypeCount entries. */
enum TTransType : int32_t {
    ttUnknown = 0,
    ttMidi = 1,
    ttKeystroke = 2,
    ttMouse = 3,
    ttTimer = 4,
    ttPresetChange = 5,
    ttSpecial = 6,
    ttNone = 7,
    ttWMMessage = 8,
    ttImage = 9,
    ttExecute = 10,
    ttLegacy = 11,
    ttTablet = 12,
    ttScreen = 13,
};
constexpr int TransTypeCount = 14;

/** What the current thread may do; a larger value may do more (block longer, touch the
    keyboard, run programs). An incoming event carries the context of the thread delivering it;
    an outgoing action states the least context it needs, and runs on the dispatcher thread
    when its event's context is smaller. */
enum TExecuteContext : int32_t {
    /** A port's MIDI input callback, a preset change; MIDI, enable/disable and none actions. */
    ecMidiInput = 0,
    /** The timer thread, special events, raw-assembled MIDI; keystroke and timer actions. */
    ecWorkerThread = 1,
    /** Keystrokes from the global capture (main thread); the unknown action. */
    ecMainThread = 2,
    /** Never an event's context: execute-file and preset-change actions always run on the
        dispatcher thread. */
    ecDispatcherOnly = 3,
};

/** Activity bits reported once per processed event (an int bit set). */
typedef int BEventShows;
enum : int {
    esTranslating = 1,
    esMidiInput = 2,
    esMidiOutput = 4,
    esMidiTimeClock = 8,
    esMidiActiveSensing = 16,
    esTimerInput = 32,
    esTimerOutput = 64,
    esKeystrokeInput = 128,
    esKeystrokeOutput = 256,
    esMouseInput = 512,
    esMouseOutput = 1024,
    esMessageOutput = 2048,
    esMidiThru = 4096,
    esOtherIn = 8192,
    esOtherOut = 16384,
    esCustomIn = 32768,
    esCustomOut = 65536,
};

/** What a preset-change action asks of the preset switcher. The last two serve only as
    incoming triggers; the switcher does nothing for them. */
enum TPresetChangeType : int32_t {
    pcNext = 0,
    pcPrevious = 1,
    pcOnlyByName = 2,
    pcOnlyByNumber = 3,
    pcActivateByName = 4,
    pcActivateByNumber = 5,
    pcDeactivateByName = 6,
    pcDeactivateByNumber = 7,
    pcThisActivated = 8,
    pcThisDeactivated = 9,
};

/** Qualifies an error text; the application shows both kinds alike. */
enum ErrorMessageType : int32_t {
    /** Everything reported through the process-wide error report. */
    emGeneral = 0,
    /** Corrupt stored data found while loading a project. */
    emCorruptData = 1,
};

/** One captured key, copied by value. */
struct KeyData {
    /** Virtual-key code; 0 when the key is known only by its scan code. */
    uint16_t virtualKey = 0;
    /** 1 for an extended key. */
    int extended = 0;
    /** 1 when the press is an automatic repeat of a held key. */
    int repeated = 0;
    /** 1 for a press, 0 for a release. */
    int down = 0;
    /** Scan code, or the Mac key code of a key the key table does not know. */
    uint16_t scanCode = 0;

    /** "KeyData: VK=.. Scan=.." with the set flags, for debug lines. */
    BString toString() const;
};

/** One incoming event on its way through matching. It lives on the producing thread's stack
    while the event is processed, or inside a dispatcher event while queued; nothing else shares
    it. Producers start from the all-zero record (ClearIncomingActionParams) and fill what their
    event has. A default-constructed record is that all-zero record except outputOriginal, which
    starts at 1 as a MIDI message that its caller had not yet marked handled needs. */
struct TIncomingActionParams {
    TTransType type = ttUnknown;
    TExecuteContext context = ecMidiInput;
    /** The engine parameters, set by the engine before matching. */
    TGlobalTranslateParams* params = nullptr;
    /** MIDI: input device index (-1 raw-assembled); special: 0 off, 1 on, 2 project opened;
        preset change: 1 activated, 0 deactivated; timer: the timer id; keystroke: 0. */
    int id = 0;
    /** Preset change: index of the preset that changed; otherwise 0. */
    int value = 0;
    /** Preset change: the preset's raw name; otherwise null. Duplicated when queued. */
    const char* text = nullptr;
    /** The preset now being matched, and its index from 0 (set by the engine). */
    TTransList* preset = nullptr;
    int presetIndex = 0;
    /** Index of the translator now being matched, from 0 (set by the engine). */
    int translatorIndex = 0;
    /** MIDI message bytes (not owned) and their count. */
    const unsigned char* data = nullptr;
    int length = 0;
    /** MIDI: overwritten by every matching translator; decides the handled flag. */
    int outputOriginal = 1;
    KeyData keyData;
    /** The event's local variables "oo" to "xx". */
    int locals[10] = {};
};
static_assert(std::is_trivially_copyable<TIncomingActionParams>::value,
              "incoming events are zeroed and copied as plain bytes");

/** What an outgoing action is executed with. The engine points locals into the incoming
    record; a queued action gets its own copy of the record and of the locals. */
struct _TOutgoingActionParams {
    TGlobalTranslateParams* params = nullptr;
    int translatorIndex = 0;
    TTransMsg* translator = nullptr;
    int presetIndex = 0;
    TTransList* preset = nullptr;
    int (*locals)[10] = nullptr;
};

/** The display name of the type; "[invalid]" for a value outside 0..13. */
BString getTransTypeName(TTransType type);

/** The name of one activity bit; the empty string for 0, a combination or an unknown value. */
BString EventShows2String(BEventShows bit);

/** The activity bit of a type, incoming when incoming is non-zero; 0 for type 0 and values
    outside 0..13. */
int TransType2EventShows(TTransType type, int incoming);

/** Non-zero when any incoming bit (2, 32, 128, 8192, 32768) is set; 512 is not among them. */
int isIncomingState(int bits);

/** Non-zero when any outgoing bit (4, 64, 256, 1024, 2048, 4096, 16384, 65536) is set. */
int isOutgoingState(int bits);

/** 1 when the type is among the first count entries of the array, else 0 (0 for count <= 0
    or a null array). */
int typeExistsInArray(TTransType type, const TTransType* array, int count);

/** Sets every field of the record to zero (outputOriginal included). */
void ClearIncomingActionParams(TIncomingActionParams& params);

/** Zeroes ten local variables. */
void ClearLocalVars(int (&locals)[10]);

/** Zeroes 360 global variables; nothing for a null pointer. */
void ClearGlobalVars(int (*globals)[360]);

/** True when the name is exactly "(always active)" or "[always active]" (case counts). */
bool IsAlwaysOnPresetName(const BString& name);

/** The name unchanged. */
BString GetRawPresetName(const BString& name);

/** The name unchanged. */
BString GetDisplayPresetName(const BString& name);

/** "(unnamed)": the display text of a preset without a name. */
extern const BString SUnknownPresetDisplay;
/** "[always active]". */
extern const BString SAlwaysOnPresetDisplay;

} // namespace Tr
