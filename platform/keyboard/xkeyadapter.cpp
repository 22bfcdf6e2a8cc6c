#include "platform/keyboard/xkeyadapter.h"

#include <X11/keysym.h>

namespace Tr::Platform {

namespace {

constexpr uint16_t kNoKeyCode = kCaptureNoKeyCode;
// X's state bits for Caps Lock and (by convention) Num Lock.
constexpr unsigned kXLockMask = 0x02;
constexpr unsigned kXMod2Mask = 0x10;

struct KeycodeRow {
    uint8_t xKeycode;
    uint8_t keyCode;
};

// X keycode (evdev + 8) to the key code of the key at the same place on a US keyboard.
constexpr KeycodeRow kKeycodes[] = {
    {9, 0x35},   {10, 0x12},  {11, 0x13},  {12, 0x14},  {13, 0x15},  {14, 0x17},  {15, 0x16},
    {16, 0x1A},  {17, 0x1C},  {18, 0x19},  {19, 0x1D},  {20, 0x1B},  {21, 0x18},  {22, 0x33},
    {23, 0x30},  {24, 0x0C},  {25, 0x0D},  {26, 0x0E},  {27, 0x0F},  {28, 0x11},  {29, 0x10},
    {30, 0x20},  {31, 0x22},  {32, 0x1F},  {33, 0x23},  {34, 0x21},  {35, 0x1E},  {36, 0x24},
    {37, 0x3B},  {38, 0x00},  {39, 0x01},  {40, 0x02},  {41, 0x03},  {42, 0x05},  {43, 0x04},
    {44, 0x26},  {45, 0x28},  {46, 0x25},  {47, 0x29},  {48, 0x27},  {49, 0x32},  {50, 0x38},
    {51, 0x2A},  {52, 0x06},  {53, 0x07},  {54, 0x08},  {55, 0x09},  {56, 0x0B},  {57, 0x2D},
    {58, 0x2E},  {59, 0x2B},  {60, 0x2F},  {61, 0x2C},  {62, 0x3C},  {63, 0x43},  {64, 0x3A},
    {65, 0x31},  {66, 0x39},  {67, 0x7A},  {68, 0x78},  {69, 0x63},  {70, 0x76},  {71, 0x60},
    {72, 0x61},  {73, 0x62},  {74, 0x64},  {75, 0x65},  {76, 0x6D},  {77, 0x47},  {79, 0x59},
    {80, 0x5B},  {81, 0x5C},  {82, 0x4E},  {83, 0x56},  {84, 0x57},  {85, 0x58},  {86, 0x45},
    {87, 0x53},  {88, 0x54},  {89, 0x55},  {90, 0x52},  {91, 0x41},  {95, 0x67},  {96, 0x6F},
    {104, 0x4C}, {105, 0x3E}, {106, 0x4B}, {108, 0x3D}, {110, 0x73}, {111, 0x7E}, {112, 0x74},
    {113, 0x7B}, {114, 0x7C}, {115, 0x77}, {116, 0x7D}, {117, 0x79}, {118, 0x72}, {119, 0x75},
    {125, 0x51}, {133, 0x37}, {134, 0x37}, {146, 0x72}, {191, 0x69}, {192, 0x6B}, {193, 0x71},
    {194, 0x6A}, {195, 0x40}, {196, 0x4F}, {197, 0x50}, {198, 0x5A},
};

// The key codes of F1 to F20, in order.
constexpr uint16_t kFunctionKeyCodes[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62,
                                          0x64, 0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B,
                                          0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};
constexpr uint16_t kCharFunctionKey = 0x10;

struct KeysymRow {
    unsigned long keysym;
    uint16_t keyCode;
    uint16_t unicode;
};

// Keys that are not characters, and the keypad, which has key codes of its own.
constexpr KeysymRow kKeysyms[] = {
    {XK_BackSpace, 0x33, 0x08}, {XK_Tab, 0x30, 0x09},       {XK_ISO_Left_Tab, 0x30, 0x09},
    {XK_Return, 0x24, 0x0D},    {XK_Escape, 0x35, 0x1B},    {XK_KP_Enter, 0x4C, 0x03},
    {XK_Up, 0x7E, 0xF700},      {XK_Down, 0x7D, 0xF701},    {XK_Left, 0x7B, 0xF702},
    {XK_Right, 0x7C, 0xF703},   {XK_Insert, 0x72, 0xF727},  {XK_Delete, 0x75, 0xF728},
    {XK_Home, 0x73, 0xF729},    {XK_End, 0x77, 0xF72B},     {XK_Prior, 0x74, 0xF72C},
    {XK_Next, 0x79, 0xF72D},    {XK_Clear, 0x47, 0xF739},   {XK_Help, 0x72, 0xF746},
    {XK_KP_0, 0x52, '0'},       {XK_KP_1, 0x53, '1'},       {XK_KP_2, 0x54, '2'},
    {XK_KP_3, 0x55, '3'},       {XK_KP_4, 0x56, '4'},       {XK_KP_5, 0x57, '5'},
    {XK_KP_6, 0x58, '6'},       {XK_KP_7, 0x59, '7'},       {XK_KP_8, 0x5B, '8'},
    {XK_KP_9, 0x5C, '9'},       {XK_KP_Decimal, 0x41, '.'}, {XK_KP_Multiply, 0x43, '*'},
    {XK_KP_Add, 0x45, '+'},     {XK_KP_Divide, 0x4B, '/'},  {XK_KP_Subtract, 0x4E, '-'},
    {XK_KP_Equal, 0x51, '='},
};

struct ModifierRow {
    unsigned long keysym;
    uint32_t bits;
    bool lock;
};

// A right-hand key holds the plain bit as well: the system reports the side-less key too.
constexpr ModifierRow kModifiers[] = {
    {XK_Shift_L, kCaptureShift, false},
    {XK_Shift_R, kCaptureShift | kCaptureRightShift, false},
    {XK_Control_L, kCaptureControl, false},
    {XK_Control_R, kCaptureControl | kCaptureRightControl, false},
    {XK_Alt_L, kCaptureOption, false},
    {XK_Alt_R, kCaptureOption | kCaptureRightOption, false},
    {XK_ISO_Level3_Shift, kCaptureOption | kCaptureRightOption, false},
    {XK_Super_L, kCaptureCommand, false},
    {XK_Super_R, kCaptureCommand, false},
    {XK_Meta_L, kCaptureCommand, false},
    {XK_Meta_R, kCaptureCommand, false},
    {XK_Caps_Lock, kCaptureCapsLock, true},
    {XK_Num_Lock, kCaptureNumLock, true},
};

}  // namespace

uint16_t XKeyAdapter::keyCodeFromXKeycode(unsigned keycode)
{
    for (const KeycodeRow& row : kKeycodes) {
        if (row.xKeycode == keycode)
            return row.keyCode;
    }
    return kNoKeyCode;
}

XKeyAdapter::KeysymInfo XKeyAdapter::infoFromKeysym(unsigned long keysym)
{
    KeysymInfo info;
    if (keysym >= XK_F1 && keysym <= XK_F20) {
        info.keyCode = kFunctionKeyCodes[keysym - XK_F1];
        // F20 has a key code but none of the function-key rows: its character would make it
        // F1 on the way to a virtual key.
        info.unicode = keysym <= XK_F19 ? kCharFunctionKey : 0;
        return info;
    }
    for (const KeysymRow& row : kKeysyms) {
        if (row.keysym == keysym) {
            info.keyCode = row.keyCode;
            info.unicode = row.unicode;
            return info;
        }
    }
    // Latin-1 keysyms are their characters; Unicode keysyms carry theirs above 0x01000000.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        info.unicode = static_cast<uint16_t>(keysym);
    else if (keysym >= 0x01000100 && keysym <= 0x0100FFFF)
        info.unicode = static_cast<uint16_t>(keysym - 0x01000000);
    return info;
}

uint32_t XKeyAdapter::modifierBitsOfKeysym(unsigned long keysym, bool* isLock)
{
    for (const ModifierRow& row : kModifiers) {
        if (row.keysym == keysym) {
            if (isLock != nullptr)
                *isLock = row.lock;
            return row.bits;
        }
    }
    if (isLock != nullptr)
        *isLock = false;
    return 0;
}

std::vector<CapturedKey> XKeyAdapter::convert(bool press, unsigned keycode,
                                              unsigned long keysym, unsigned state)
{
    std::vector<CapturedKey> out;
    keycode &= 0xFF;
    if (!seeded_) {
        // The lock states before the first event seen; the first report of the word carries
        // them, as a modifier change would on a keyboard that had them on already.
        seeded_ = true;
        if (state & kXLockMask)
            locks_ |= kCaptureCapsLock;
        if (state & kXMod2Mask)
            locks_ |= kCaptureNumLock;
    }

    bool isLock = false;
    const uint32_t bits = modifierBitsOfKeysym(keysym, &isLock);
    if (bits != 0 || modDown_[keycode]) {
        if (isLock) {
            // The lock toggles on a press, not on an automatic repeat of it.
            if (press && !modDown_[keycode])
                locks_ ^= bits;
            modDown_[keycode] = press ? 1 : 0;
            modBits_[keycode] = 0;
        } else if (press) {
            modDown_[keycode] = 1;
            modBits_[keycode] = bits;
        } else {
            // The bits it held when pressed: its keysym may have been rebound meanwhile.
            modDown_[keycode] = 0;
            modBits_[keycode] = 0;
        }
        uint32_t next = locks_;
        for (int k = 0; k < 256; ++k)
            next |= modBits_[k];
        if (next != modifiers_) {
            modifiers_ = next;
            CapturedKey key;
            key.kind = kCaptureModifiers;
            key.modifiers = next;
            out.push_back(key);
        }
        return out;
    }

    CapturedKey key;
    if (press) {
        key.kind = down_[keycode] ? kCaptureKeyRepeat : kCaptureKeyDown;
        down_[keycode] = 1;
    } else {
        key.kind = kCaptureKeyUp;
        down_[keycode] = 0;
    }
    const KeysymInfo info = infoFromKeysym(keysym);
    const uint16_t byPosition = keyCodeFromXKeycode(keycode);
    key.keyCode = byPosition != kNoKeyCode ? byPosition : info.keyCode;
    key.unicode = info.unicode;
    key.charCode = info.unicode < 0x80 ? static_cast<uint8_t>(info.unicode) : 0;
    out.push_back(key);
    return out;
}

}  // namespace Tr::Platform
