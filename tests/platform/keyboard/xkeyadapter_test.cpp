// The X half of global capture without a display: X keycodes, keysyms and states in, the
// capture service's key events and modifier words out.

#include "platform/keyboard/xkeyadapter.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <vector>

namespace Tr::Platform {

void PrintTo(const CapturedKey& k, std::ostream* os)
{
    *os << "{kind " << k.kind << std::hex << ", key 0x" << k.keyCode << ", char 0x"
        << int(k.charCode) << ", uni 0x" << k.unicode << ", mods 0x" << k.modifiers << "}";
}

namespace {

CapturedKey key(int kind, uint16_t code, uint16_t unicode)
{
    CapturedKey k;
    k.kind = kind;
    k.keyCode = code;
    k.unicode = unicode;
    k.charCode = unicode < 0x80 ? static_cast<uint8_t>(unicode) : 0;
    return k;
}

CapturedKey mods(uint32_t word)
{
    CapturedKey k;
    k.kind = kCaptureModifiers;
    k.modifiers = word;
    return k;
}

TEST(XKeyAdapter, GivesKeyCodesByPositionAndCharactersByKeysym)
{
    struct Row {
        unsigned keycode;
        unsigned long keysym;
        CapturedKey expected;
    };
    const Row rows[] = {
        {38, XK_a, key(kCaptureKeyDown, 0x00, 'a')},
        {24, XK_a, key(kCaptureKeyDown, 0x0C, 'a')},  // an AZERTY a, where US has q
        {10, XK_1, key(kCaptureKeyDown, 0x12, '1')},
        {36, XK_Return, key(kCaptureKeyDown, 0x24, 0x0D)},
        {104, XK_KP_Enter, key(kCaptureKeyDown, 0x4C, 0x03)},
        {84, XK_KP_Begin, key(kCaptureKeyDown, 0x57, 0)},  // keypad 5 without Num Lock
        {84, XK_KP_5, key(kCaptureKeyDown, 0x57, '5')},
        {71, XK_F5, key(kCaptureKeyDown, 0x60, 0x10)},
        {111, XK_Up, key(kCaptureKeyDown, 0x7E, 0xF700)},
        {119, XK_Delete, key(kCaptureKeyDown, 0x75, 0xF728)},
        {47, XK_odiaeresis, key(kCaptureKeyDown, 0x29, 0xF6)},
        {250, XK_F13, key(kCaptureKeyDown, 0x69, 0x10)},  // a keycode bound at run time
        {251, XK_F20, key(kCaptureKeyDown, 0x5A, 0)},     // F20 carries no F-key character
        {252, 0x010020AC, key(kCaptureKeyDown, kCaptureNoKeyCode, 0x20AC)},  // the euro sign
        {253, 0, key(kCaptureKeyDown, kCaptureNoKeyCode, 0)},
    };
    for (const Row& row : rows) {
        XKeyAdapter adapter;
        EXPECT_EQ(adapter.convert(true, row.keycode, row.keysym, 0),
                  std::vector<CapturedKey>{row.expected})
            << "keycode " << row.keycode;
    }
}

TEST(XKeyAdapter, MarksAPressOfAKeyAlreadyDownAsARepeat)
{
    XKeyAdapter adapter;
    const std::vector<CapturedKey> expected = {
        key(kCaptureKeyDown, 0x00, 'a'), key(kCaptureKeyRepeat, 0x00, 'a'),
        key(kCaptureKeyRepeat, 0x00, 'a'), key(kCaptureKeyUp, 0x00, 'a'),
        key(kCaptureKeyDown, 0x00, 'a'), key(kCaptureKeyUp, 0x0B, 'b'),
    };
    std::vector<CapturedKey> got;
    for (bool press : {true, true, true, false, true}) {
        for (const CapturedKey& k : adapter.convert(press, 38, XK_a, 0))
            got.push_back(k);
    }
    for (const CapturedKey& k : adapter.convert(false, 56, XK_b, 0))  // down before capture
        got.push_back(k);
    EXPECT_EQ(got, expected);
}

TEST(XKeyAdapter, TurnsModifierKeysIntoWordsOfHeldModifiers)
{
    struct Event {
        bool press;
        unsigned keycode;
        unsigned long keysym;
    };
    struct Row {
        const char* what;
        unsigned firstState;
        std::vector<Event> events;
        std::vector<uint32_t> words;
    };
    const Row rows[] = {
        {"left shift", 0, {{true, 50, XK_Shift_L}, {false, 50, XK_Shift_L}}, {0x200, 0}},
        {"right shift", 0, {{true, 62, XK_Shift_R}, {false, 62, XK_Shift_R}}, {0x2200, 0}},
        {"both shifts", 0,
         {{true, 50, XK_Shift_L}, {true, 62, XK_Shift_R}, {false, 50, XK_Shift_L},
          {false, 62, XK_Shift_R}},
         {0x200, 0x2200, 0}},
        {"a held modifier repeating", 0,
         {{true, 37, XK_Control_L}, {true, 37, XK_Control_L}, {false, 37, XK_Control_L}},
         {0x1000, 0}},
        {"right control, alt gr, super", 0,
         {{true, 105, XK_Control_R}, {true, 108, XK_ISO_Level3_Shift}, {true, 133, XK_Super_L}},
         {0x9000, 0xD800, 0xD900}},
        {"caps lock toggles on presses", 0,
         {{true, 66, XK_Caps_Lock}, {false, 66, XK_Caps_Lock}, {true, 66, XK_Caps_Lock},
          {false, 66, XK_Caps_Lock}},
         {0x400, 0}},
        {"caps lock on before capture", 0x02,
         {{true, 50, XK_Shift_L}, {true, 66, XK_Caps_Lock}}, {0x600, 0x200}},
        {"num lock", 0, {{true, 77, XK_Num_Lock}}, {0x10000}},
    };
    for (const Row& row : rows) {
        XKeyAdapter adapter;
        std::vector<CapturedKey> got;
        bool first = true;
        for (const Event& e : row.events) {
            for (const CapturedKey& k :
                 adapter.convert(e.press, e.keycode, e.keysym, first ? row.firstState : 0))
                got.push_back(k);
            first = false;
        }
        std::vector<CapturedKey> expected;
        for (uint32_t w : row.words)
            expected.push_back(mods(w));
        EXPECT_EQ(got, expected) << row.what;
    }
}

}  // namespace
}  // namespace Tr::Platform
