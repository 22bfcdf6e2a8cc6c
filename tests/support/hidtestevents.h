#pragma once

// Builders and printing of the keyboard events a RecordingHidBackend records, for the tests
// of keystroke emulation and of what plays keystrokes.

#include <cstdio>
#include <ostream>
#include <vector>

#include "platform/keyboard/hidsystem.h"

namespace Tr::Platform {

inline void PrintTo(const HidEvent& e, std::ostream* os)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "{type %d at (%d,%d) char 0x%04X key 0x%02X orig 0x%04X set %d/%d repeat %d "
                  "version %u flags 0x%08X options %u}",
                  e.type, e.x, e.y, e.data.charCode, e.data.keyCode, e.data.origCharCode,
                  e.data.charSet, e.data.origCharSet, e.data.repeat, e.dataVersion,
                  e.eventFlags, e.options);
    *os << text;
}

}  // namespace Tr::Platform

namespace Tr::Test {

inline Platform::HidEvent flagsChanged(uint32_t flags)
{
    Platform::HidEvent e;
    e.type = Platform::kHidFlagsChanged;
    e.eventFlags = flags;
    e.options = Platform::kHidSetGlobalEventFlags;
    return e;
}

inline Platform::HidEvent key(int type, uint16_t ch, uint16_t code)
{
    Platform::HidEvent e;
    e.type = type;
    e.data.charCode = ch;
    e.data.keyCode = code;
    e.data.origCharCode = ch;
    return e;
}

inline Platform::HidEvent keyDown(uint16_t ch, uint16_t code)
{
    return key(Platform::kHidKeyDown, ch, code);
}

inline Platform::HidEvent keyUp(uint16_t ch, uint16_t code)
{
    return key(Platform::kHidKeyUp, ch, code);
}

using Events = std::vector<Platform::HidEvent>;

}  // namespace Tr::Test
