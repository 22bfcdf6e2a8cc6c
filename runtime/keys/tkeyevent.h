#pragma once

#include <cstdint>

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"
#include "model/ttranstype.h"

namespace Tr {

// One press or release of a key, with its display name. Keys are in the key table's terms
// (runtime/keys/keytable.h): a virtual-key code, or, when that is 0 or 255, a scan code with
// an extended flag; 256 is the keypad Enter key and 0xFFFF a scan code the table does not
// know.
//
// A plain value: owned by the sequence or list that holds it; no lock, one thread at a time.
class TKeyEvent {
public:
    uint16_t virtualKey = 0;
    uint16_t scanCode = 0;
    int extended = 0;
    int keyUp = 0;        // 1 for a release
    int useScanCode = 0;  // 1 when the event is stored in scan form
    BString name;         // computed by init

    // Every constructor ends with init().
    TKeyEvent(unsigned short virtualKey, unsigned short scanCode, int extended, int keyUp,
              int useScanCode);
    // useScanCode is 1 when the virtual key is 0 or 255 and the scan code is not 0.
    TKeyEvent(unsigned short virtualKey, unsigned short scanCode, int extended, int keyUp);
    // keyUp is 1 when the key is not down; useScanCode is 1 when the virtual key is 255 and
    // the scan code is not 0.
    explicit TKeyEvent(const KeyData& key);
    // Reads one three-digit key code from the front of text and removes it from the text.
    // Throws Tr::Exception "Key wrong format" when one of the three is no hexadecimal digit
    // (text is then unchanged).
    explicit TKeyEvent(BString& text);
    virtual ~TKeyEvent() = default;

    // New events, owned by the caller. The first takes the extended flag from the key table.
    static TKeyEvent* createFromVK(unsigned short vk, int keyUp);
    static TKeyEvent* createFromVK(unsigned short vk, int extended, int keyUp);
    // The virtual key of the first table row matching (scan, extended); in scan form (virtual
    // key 255) when that row's is 0 or 255, or when no row matches.
    static TKeyEvent* createFromScanCode(unsigned short scan, int extended, int keyUp);

    // A new event with the same five fields, owned by the caller.
    TKeyEvent* Clone() const;

    // Normalises the fields (the keypad Enter key, a missing scan code, a virtual key found by
    // its scan code) and computes the name.
    void init();

    unsigned short GetScanCode() const { return scanCode; }
    // Whether the key is the same, this event's virtual key deciding whether virtual keys or
    // scan codes are compared; the extended flags must be equal; press or release is not
    // compared.
    bool KeyEquals(const KeyData& key) const;
    bool Equals(const TKeyEvent* other) const;

    // The stored key code: three upper-case hexadecimal digits.
    BString EncodeToHex() const;
    BString toString() const;
};

// The key events of a sequence, in order. Its destructor deletes the events it holds; clear
// and remove only forget them; ClearFree deletes them and empties the list.
class TKeyList : public BList<TKeyEvent*> {
public:
    TKeyList() = default;
    ~TKeyList() override;
    void ClearFree();
};

}  // namespace Tr
