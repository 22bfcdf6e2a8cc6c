#include "runtime/keys/tkeysequence.h"

#include <vector>

#include "foundation/text/exception.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "runtime/keys/keyemulation.h"

namespace Tr {

static const BString S_WrongKeySequence =
    UString::ResourceString("The String is not a Key Sequence!");

namespace {

const char kNewForm[] = "KSQ1";
const char kOldForm[] = "Key ";
constexpr int kHeaderLength = 8;
constexpr int kCodeLength = 3;

bool sameKey(const TKeyEvent* guide, const TKeyEvent* other)
{
    return guide->Equals(other) && guide->extended == other->extended;
}

unsigned flagsOf(const TKeyEvent* event, bool up)
{
    return (event->extended ? KEYEVENTF_EXTENDEDKEY : 0u) | (up ? KEYEVENTF_KEYUP : 0u);
}

void send(const TKeyEvent* event, bool up)
{
    TKeySequence::SendKeyEvent(event->virtualKey, event->scanCode, flagsOf(event, up), 0);
}

}  // namespace

void TKeySequence::deleteAt(int index)
{
    TKeyEvent* event = keys.items[index];
    keys.remove(index);
    delete event;
}

void TKeySequence::doChange()
{
    if (changeListener != nullptr)
        changeListener->OnKeySequenceChange(this);
}

void TKeySequence::Clear()
{
    keys.ClearFree();
    doChange();
}

void TKeySequence::Assign(TKeySequence* other)
{
    if (other == nullptr || other == this)
        return;
    keys.ClearFree();
    onlyOneChar = other->onlyOneChar;
    for (int i = 0; i < other->keys.count; ++i)
        keys.add(other->keys.items[i]->Clone());
    doChange();
}

TKeySequence* TKeySequence::Clone()
{
    TKeySequence* copy = new TKeySequence;
    copy->Assign(this);
    return copy;
}

BString TKeySequence::ExportToString()
{
    BString text(kNewForm);
    text += IntToHexLen(keys.count, 4, 4);
    for (int i = 0; i < keys.count; ++i)
        text += keys.items[i]->EncodeToHex();
    return text;
}

int TKeySequence::ImportFromString(const BString& text)
{
    const int n = text.length();
    if (text.startsWith(BString(kOldForm))) {
        ImportFromStringOld(text.substr(4));
        return n;
    }
    if (n > 7 && text.startsWith(BString(kNewForm))) {
        const int count = HexToIntPos(text, 5, 4);
        if (count != -1 && n >= kHeaderLength + kCodeLength * count) {
            if (count > 0) {
                ImportFromStringOld(text.substr(kHeaderLength, kCodeLength * count));
            } else {
                keys.ClearFree();
                doChange();
            }
            return kHeaderLength + kCodeLength * count;
        }
    }
    throw Exception(S_WrongKeySequence);
}

void TKeySequence::ImportFromStringOld(BString codes)
{
    keys.ClearFree();
    try {
        while (codes.length() > 2)
            keys.add(new TKeyEvent(codes));
    } catch (...) {
        // The events read so far stay, and the listener hears of them.
        doChange();
        throw;
    }
    doChange();
}

BString TKeySequence::DisplayText()
{
    BString text;
    int open = 0;
    const TKeyEvent* previous = nullptr;
    for (int i = 0; i < keys.count; ++i) {
        const TKeyEvent* event = keys.items[i];
        if (event->keyUp) {
            if (previous != nullptr && sameKey(previous, event)) {
                text += ' ';
            } else {
                --open;
                text += ')';
            }
        } else {
            if (previous != nullptr && !previous->keyUp) {
                text += '(';
                ++open;
            }
            text += event->name;
        }
        previous = event;
    }
    for (; open > 0; --open)
        text += ')';
    return text;
}

void TKeySequence::AddKeyEvent(TKeyEvent* event)
{
    if (event == nullptr)
        return;
    if (onlyOneChar) {
        if (event->keyUp) {
            delete event;
            return;
        }
        keys.ClearFree();
    }
    if (event->keyUp) {
        int found = -1;
        for (int i = keys.count - 1; i >= 0; --i) {
            if (sameKey(keys.items[i], event)) {
                found = i;
                break;
            }
        }
        if (found < 0 || keys.items[found]->keyUp) {
            TKeyEvent* press = event->Clone();
            press->keyUp = 0;
            press->init();
            keys.add(press);
        }
    }
    keys.add(event);
    doChange();
}

void TKeySequence::Add(const KeyData& key)
{
    AddKeyEvent(new TKeyEvent(key));
}

void TKeySequence::RemoveLast()
{
    if (keys.count == 0)
        return;
    const int last = keys.count - 1;
    if (!keys.items[last]->keyUp) {
        deleteAt(last);
    } else {
        int press = -1;
        for (int i = last; i >= 0; --i) {
            if (!keys.items[i]->keyUp) {
                press = i;
                break;
            }
        }
        if (press < 0)
            return;
        for (int i = last; i > press; --i) {
            if (keys.items[i]->keyUp && sameKey(keys.items[i], keys.items[press])) {
                deleteAt(i);
                break;
            }
        }
        deleteAt(press);
    }
    doChange();
}

void TKeySequence::setOnlyOneChar(int flag)
{
    onlyOneChar = flag;
    if (!flag || keys.count == 0)
        return;
    while (keys.count > 1)
        deleteAt(keys.count - 1);
    keys.items[0]->keyUp = 0;
    doChange();
}

void TKeySequence::SendKeyEvent(unsigned short vk, unsigned short scan, unsigned flags,
                                unsigned extraInfo)
{
    keybd_event(static_cast<unsigned char>(vk <= 255 ? vk : 255),
                static_cast<unsigned char>(scan < 256 ? scan : 0), flags, extraInfo);
}

int TKeySequence::Execute()
{
    KeyEmulationLock lock;
    std::vector<char> down(static_cast<size_t>(keys.count), 0);
    for (int i = 0; i < keys.count; ++i) {
        const TKeyEvent* event = keys.items[i];
        send(event, event->keyUp != 0);
        if (!event->keyUp) {
            down[i] = 1;
            continue;
        }
        for (int j = i - 1; j >= 0; --j) {
            if (down[j] && sameKey(event, keys.items[j])) {
                down[j] = 0;
                break;
            }
        }
    }
    // A played sequence never leaves a key down.
    for (int i = keys.count - 1; i >= 0; --i) {
        if (down[i])
            send(keys.items[i], true);
    }
    return 1;
}

int TKeySequence::ExecuteFirstDown()
{
    KeyEmulationLock lock;
    if (keys.count > 0)
        send(keys.items[0], false);
    return 1;
}

int TKeySequence::ExecuteFirstUp()
{
    KeyEmulationLock lock;
    if (keys.count > 0)
        send(keys.items[0], true);
    return 1;
}

}  // namespace Tr
