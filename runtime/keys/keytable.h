#pragma once

#include <cstdint>

// The key table: every key of the system in Windows terms (a virtual-key code 0 to 255, and
// 256 for the keypad Enter key, or a set-1 scan code with an extended flag), with its display
// name and the character and key code that emulation posts for it. Beside it, the lookups over
// the table and the Windows calls that the keystroke code uses, answered from the table.
//
// The table is constant; every function here may be called from any thread.

namespace Tr {

// One row of the key table.
struct TKeyTableEntryTag {
    uint16_t winVK = 0;           // virtual-key code; the row's index for rows 0 to 255
    uint16_t winScanCode = 0;     // set-1 scan code, 0 = none
    int extended = 0;             // 1 when the key sends the extended (E0) prefix
    const char* name = "";        // display name; empty (never null) when the key has none
    uint16_t macCharCode = 0;     // character emulation types; 0 = the key is not emulated
    uint16_t macKeyCode = 0xFFFF; // key code emulation posts; 0xFFFF = none
    uint32_t macFlags = 0;        // event flags that go with the key (fn, numeric pad, help)
};

// Rows in the table: 0 to 255 by virtual-key code, then the keypad Enter key.
constexpr int kKeyTableRows = 257;
// The virtual-key code the system gives the keypad Enter key (its row's winVK is Return's).
constexpr unsigned kVKNumEnter = 256;

extern const TKeyTableEntryTag KeyMapTable[kKeyTableRows];

// A row matches (scan, ext) when its scan code is scan and its extended flag is non-zero
// exactly when ext is. Searches go over rows 0 to 256 in order and take the first match.

// The row, or null when index (taken unsigned) is above 256.
const TKeyTableEntryTag* getKeyTableEntry(int index);
// 0 when vk > 256; else stores row vk and returns 1.
int getKeyTableEntryByWinVK(unsigned vk, const TKeyTableEntryTag** out);
// The index of the first row matching (scan, ext); -1 when scan >= 256 or none matches.
int getKeyTableIndexByWinScanCode(unsigned scan, int ext);
// The same as a found flag (1 or 0), with the row stored on success.
int getKeyTableEntryByWinScanCode(unsigned scan, int ext, const TKeyTableEntryTag** out);
// The first row typing ch without flags; -1 when ch is 0 or none does.
int getKeyTableIndexByMacCharCode(unsigned short ch);
// The first row with that key code; -1 when none has it.
int getKeyTableIndexByMacKeyCode(unsigned code);
// Row vk's name; null when vk > 256 or the name is empty.
const char* GetVKKeyNameText(unsigned vk);
// The name of the first row matching (scan, ext); null when scan >= 256, no row matches or
// that row's name is empty (the search does not go on).
const char* GetScanCodeKeyNameText(unsigned scan, int ext);
// Row vk's extended flag; 0 when vk > 256.
int IsExtendedBitSetForWinVK(unsigned vk);
// For *vk 256 only: stores row 256's scan code and extended flag, with replaceVK also its
// winVK (Return's code), and returns 1. Else changes nothing and returns 0.
int FixUpCustomVKCode(unsigned short* vk, unsigned short* scan, int* ext, int replaceVK);

// The Windows call of that name. mapType 0: virtual key to scan code (0x100 added for an
// extended key; 0 when code > 256). mapType 1: code holds the scan code in bits 0 to 7 and
// the extended flag in bit 8; the winVK of the first matching row, 0 when none or when code
// > 0x1FF. Other map types give 0.
unsigned MapVirtualKey(unsigned code, unsigned mapType);

// The Windows call of that name. lParam holds the scan code in bits 16 to 23 and the extended
// flag in bit 24. Copies min(name length, size) bytes of the first matching row's name to
// buffer, followed by a terminating zero when there is room for it, and returns the bytes of
// the name copied. 0 when buffer is null, size <= 0, lParam has bits above bit 24 or no row
// matches.
int GetKeyNameText(unsigned lParam, char* buffer, int size);

// The row to emulate: vk itself when vk is neither 0 nor 255, else the first row matching
// (scan, ext) for scan 1 to 255. 0 without writing when vk > 256, scan is 0 or >= 256 in the
// scan case, or no row matches. Otherwise writes the row's character, key code and flags,
// and returns 1 when the key can be emulated (a character and a key code), else 0.
int GetMacCharCode(unsigned vk, unsigned scan, int ext, unsigned short* macChar,
                   unsigned short* macKey, unsigned long* flags);

}  // namespace Tr
