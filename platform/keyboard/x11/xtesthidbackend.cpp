#include "platform/keyboard/x11/xtesthidbackend.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <map>
#include <set>

namespace Tr::Platform {

namespace {

// The side-specific modifier bits and the keys they stand for.
struct ModifierKey {
    uint32_t bit;
    KeySym keysym;
};
constexpr ModifierKey kModifierKeys[] = {
    {kHidDeviceLeftShift, XK_Shift_L},     {kHidDeviceRightShift, XK_Shift_R},
    {kHidDeviceLeftControl, XK_Control_L}, {kHidDeviceRightControl, XK_Control_R},
    {kHidDeviceLeftAlternate, XK_Alt_L},   {kHidDeviceRightAlternate, XK_Alt_R},
    {kHidDeviceLeftCommand, XK_Super_L},   {kHidDeviceRightCommand, XK_Super_R},
};

// The key codes of F1 to F19, in order; they all type the function-key character 0x10.
constexpr uint16_t kFunctionKeyCodes[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62,
                                          0x64, 0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B,
                                          0x71, 0x6A, 0x40, 0x4F, 0x50};

constexpr uint16_t kCharEnter = 0x03;
constexpr uint16_t kKeyCodeKeypadEnter = 0x4C;
constexpr uint16_t kCharFunctionKey = 0x10;

// The keysym a key event types; NoSymbol for one that has none.
KeySym keysymFor(uint16_t charCode, uint16_t keyCode, bool numericPad)
{
    if (charCode == kCharEnter && keyCode == kKeyCodeKeypadEnter)
        return XK_KP_Enter;
    if (charCode == kCharFunctionKey) {
        for (size_t i = 0; i < sizeof kFunctionKeyCodes / sizeof kFunctionKeyCodes[0]; ++i) {
            if (kFunctionKeyCodes[i] == keyCode)
                return XK_F1 + i;
        }
        return NoSymbol;
    }
    switch (charCode) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x1B: return XK_Escape;
    case 0xF700: return XK_Up;
    case 0xF701: return XK_Down;
    case 0xF702: return XK_Left;
    case 0xF703: return XK_Right;
    case 0xF728: return XK_Delete;
    case 0xF729: return XK_Home;
    case 0xF72B: return XK_End;
    case 0xF72C: return XK_Prior;
    case 0xF72D: return XK_Next;
    case 0xF739: return XK_Clear;
    case 0xF746: return XK_Help;
    default: break;
    }
    if (numericPad) {
        if (charCode >= '0' && charCode <= '9')
            return XK_KP_0 + (charCode - '0');
        switch (charCode) {
        case '*': return XK_KP_Multiply;
        case '+': return XK_KP_Add;
        case '-': return XK_KP_Subtract;
        case '.': return XK_KP_Decimal;
        case '/': return XK_KP_Divide;
        case '=': return XK_KP_Equal;
        default: break;
        }
    }
    // Printable ASCII: the Latin-1 keysyms are the characters themselves.
    if (charCode >= 0x20 && charCode <= 0x7E)
        return charCode;
    return NoSymbol;
}

int ticksFromMilliseconds(unsigned ms)
{
    return static_cast<int>(ms * 60u / 1000u);
}

}  // namespace

struct XTestHidBackend::Impl {
    Display* display = nullptr;
    // The flags of the last flags change: what this backend holds pressed in the server.
    uint32_t flags = 0;
    // Keys pressed and not yet released.
    std::set<KeyCode> down;
    // Keysyms bound to a free keycode by this backend.
    std::map<KeySym, KeyCode> bound;
    bool dropReported = false;

    bool connect()
    {
        if (display != nullptr)
            return true;
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr)
            return false;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
            XCloseDisplay(d);
            return false;
        }
        display = d;
        return true;
    }

    // Keeps Xlib's copy of the key map current: other clients (and this one) change it.
    void drainEvents()
    {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == MappingNotify)
                XRefreshKeyboardMapping(&e.xmapping);
        }
    }

    // A keycode of no key: a keycode whose every keysym is NoSymbol.
    KeyCode freeKeycode()
    {
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode),
                                          maxCode - minCode + 1, &perCode);
        if (map == nullptr)
            return 0;
        KeyCode found = 0;
        for (int code = maxCode; code >= minCode && found == 0; --code) {
            const KeySym* syms = map + (code - minCode) * perCode;
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && syms[i] == NoSymbol;
            bool taken = false;
            for (const auto& b : bound)
                taken = taken || b.second == code;
            if (empty && !taken)
                found = static_cast<KeyCode>(code);
        }
        XFree(map);
        return found;
    }

    KeyCode keycodeFor(KeySym sym)
    {
        const auto it = bound.find(sym);
        if (it != bound.end())
            return it->second;
        // A key that has the keysym only on another level (the keypad digits, which need
        // Num Lock) would type something else: such keysyms get a key of their own too.
        const KeyCode found = XKeysymToKeycode(display, sym);
        if (found != 0 && XkbKeycodeToKeysym(display, found, 0, 0) == sym)
            return found;
        const KeyCode code = freeKeycode();
        if (code == 0)
            return found;
        KeySym one = sym;
        XChangeKeyboardMapping(display, code, 1, &one, 1);
        XSync(display, False);
        bound[sym] = code;
        return code;
    }

    void fake(KeyCode code, bool press)
    {
        XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
        if (press)
            down.insert(code);
        else
            down.erase(code);
    }

    void drop(KeySym sym)
    {
        if (dropReported)
            return;
        dropReported = true;
        std::fprintf(stderr, "keystroke emulation: the display has no key for keysym 0x%lx\n",
                     static_cast<unsigned long>(sym));
    }

    void fakeKeysym(KeySym sym, bool press)
    {
        const KeyCode code = keycodeFor(sym);
        if (code == 0) {
            drop(sym);
            return;
        }
        fake(code, press);
    }

    void changeFlags(uint32_t next)
    {
        // Presses first, left to right, then releases, so that a switch from one side to
        // the other never leaves a moment without the modifier.
        for (const ModifierKey& key : kModifierKeys) {
            if ((next & key.bit) && !(flags & key.bit))
                fakeKeysym(key.keysym, true);
        }
        for (const ModifierKey& key : kModifierKeys) {
            if (!(next & key.bit) && (flags & key.bit))
                fakeKeysym(key.keysym, false);
        }
        if ((next ^ flags) & kHidAlphaShiftMask) {
            fakeKeysym(XK_Caps_Lock, true);
            fakeKeysym(XK_Caps_Lock, false);
        }
        flags = next;
    }

    void releaseAll()
    {
        changeFlags(0);
        const std::set<KeyCode> left = down;
        for (KeyCode code : left)
            fake(code, false);
        XSync(display, False);
    }
};

XTestHidBackend::XTestHidBackend() : impl_(std::make_unique<Impl>()) {}

XTestHidBackend::~XTestHidBackend()
{
    if (impl_->display == nullptr)
        return;
    impl_->releaseAll();
    XCloseDisplay(impl_->display);
}

bool XTestHidBackend::open()
{
    return impl_->connect();
}

void XTestHidBackend::post(const HidEvent& event)
{
    if (impl_->display == nullptr)
        return;
    impl_->drainEvents();
    if (event.type == kHidFlagsChanged) {
        impl_->changeFlags(event.eventFlags);
    } else if (event.type == kHidKeyDown || event.type == kHidKeyUp) {
        const KeySym sym = keysymFor(event.data.charCode, event.data.keyCode,
                                     (impl_->flags & kHidNumericPadMask) != 0);
        if (sym != NoSymbol)
            impl_->fakeKeysym(sym, event.type == kHidKeyDown);
    }
    XFlush(impl_->display);
}

int XTestHidBackend::keyThreshold()
{
    unsigned delay = 0, interval = 0;
    if (!impl_->connect() ||
        !XkbGetAutoRepeatRate(impl_->display, XkbUseCoreKbd, &delay, &interval))
        return kHidDefaultKeyThreshold;
    return ticksFromMilliseconds(delay);
}

int XTestHidBackend::keyRepeatThreshold()
{
    unsigned delay = 0, interval = 0;
    if (!impl_->connect() ||
        !XkbGetAutoRepeatRate(impl_->display, XkbUseCoreKbd, &delay, &interval))
        return kHidDefaultKeyRepeatThreshold;
    return ticksFromMilliseconds(interval);
}

}  // namespace Tr::Platform
