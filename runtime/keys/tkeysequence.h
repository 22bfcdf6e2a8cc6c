#pragma once

#include "foundation/text/bstring.h"
#include "model/ttranstype.h"
#include "runtime/keys/tkeyevent.h"

namespace Tr {

class TKeySequence;

// Told after every change of a sequence.
class TKeySequenceChangeListener {
public:
    virtual ~TKeySequenceChangeListener() = default;
    virtual void OnKeySequenceChange(TKeySequence* sequence) = 0;
};

// An ordered list of key presses and releases: what a keystroke action stores, shows, matches
// and plays. The sequence owns its events; Clone and Assign copy them, never share them.
//
// Stored text: "KSQ1", the number of events in four upper-case hexadecimal digits, then one
// three-digit key code per event (TKeyEvent::EncodeToHex), with no separators. The older form
// "Key " followed by key codes is read but never written.
//
// No lock of its own: one thread edits a sequence at a time. Playing a sequence may run on
// any thread; it holds the emulation lock for the whole sequence, so sequences played at once
// from several threads never mix their events.
class TKeySequence {
public:
    // Not owned; told after every change. Nothing in the system sets one.
    TKeySequenceChangeListener* changeListener = nullptr;
    TKeyList keys;
    // 1 when the sequence holds a single key press.
    int onlyOneChar = 0;

    TKeySequence() = default;
    TKeySequence(const TKeySequence&) = delete;
    TKeySequence& operator=(const TKeySequence&) = delete;
    virtual ~TKeySequence() = default;

    // onlyOneChar and copies of other's events (not its listener). Null or this itself
    // changes nothing.
    virtual void Assign(TKeySequence* other);
    // The "KSQ1" text.
    virtual BString ExportToString();
    // Replaces the content by the sequence the text holds and returns the characters read:
    // the whole text for the old form, 8 + 3 x count for "KSQ1" (what follows is left to the
    // caller). Throws Tr::Exception "The String is not a Key Sequence!" for a text of neither
    // form, a bad count or one the text is too short for (the sequence is then unchanged);
    // "Key wrong format" for a bad key code (the events read before it stay).
    virtual int ImportFromString(const BString& text);
    // The names of the events, a press that follows a press opening a bracket and a release
    // closing one, unless it releases the key just pressed (then a space): "Shift(A )".
    virtual BString DisplayText();
    // Plays the whole sequence, then releases, last first, every key it left down. Returns 1.
    virtual int Execute();
    // A new sequence with copies of the events, owned by the caller.
    virtual TKeySequence* Clone();

    int GetCount() const { return keys.count; }
    int Count() const { return keys.count; }
    // The event at index; the caller keeps the index within 0 .. count-1.
    TKeyEvent* getEvent(int index) const { return keys.items[index]; }

    // Replaces the content by the events of a run of key codes; one or two characters left
    // over are ignored. Throws "Key wrong format" as ImportFromString does.
    void ImportFromStringOld(BString codes);

    // Deletes every event.
    void Clear();
    // Takes ownership of the event. A release of a key that is not down gets a press first.
    // With onlyOneChar a press replaces the content and a release is deleted unused.
    void AddKeyEvent(TKeyEvent* event);
    void Add(const KeyData& key);
    // Deletes the last press, or the most recent press together with its release.
    void RemoveLast();
    // With a non-zero flag, cuts the sequence to its first event, made a press.
    void setOnlyOneChar(int flag);
    void doChange();

    // Press, respectively release, the first key whatever its own direction; nothing for an
    // empty sequence. Return 1.
    int ExecuteFirstDown();
    int ExecuteFirstUp();

    // Hands one event to keybd_event, a virtual key above 255 as 255 and a scan code of 256 or
    // more as 0.
    static void SendKeyEvent(unsigned short vk, unsigned short scan, unsigned flags,
                             unsigned extraInfo);

private:
    void deleteAt(int index);
};

}  // namespace Tr
