#include "platform/keyboard/x11/xkeywatcher.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <map>

namespace Tr::Platform {

struct XKeyWatcher::Impl {
    Display* display = nullptr;
    Window window = 0;
    std::map<std::string, unsigned> lastState;

    std::string keyName(unsigned keycode)
    {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(keycode), 1, &per);
        std::string name = "keycode " + std::to_string(keycode);
        if (syms != nullptr) {
            if (per > 0 && syms[0] != NoSymbol && XKeysymToString(syms[0]) != nullptr)
                name = XKeysymToString(syms[0]);
            XFree(syms);
        }
        return name;
    }

    bool nextEvent(XEvent& e, int timeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (XPending(display) > 0) {
                XNextEvent(display, &e);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        }
    }

    bool waitFor(int type, int timeoutMs)
    {
        XEvent e;
        while (nextEvent(e, timeoutMs)) {
            if (e.type == type)
                return true;
        }
        return false;
    }
};

XKeyWatcher::XKeyWatcher() : impl_(std::make_unique<Impl>()) {}

XKeyWatcher::~XKeyWatcher()
{
    if (impl_->display == nullptr)
        return;
    XAutoRepeatOn(impl_->display);
    if (impl_->window != 0)
        XDestroyWindow(impl_->display, impl_->window);
    XCloseDisplay(impl_->display);
}

bool XKeyWatcher::open(int timeoutMs)
{
    if (impl_->display != nullptr)
        return false;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return false;
    impl_->display = d;
    impl_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(d, impl_->window,
                 KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(d, impl_->window);
    if (!impl_->waitFor(MapNotify, timeoutMs))
        return false;
    XSetInputFocus(d, impl_->window, RevertToPointerRoot, CurrentTime);
    XAutoRepeatOff(d);
    XSync(d, False);
    return impl_->waitFor(FocusIn, timeoutMs);
}

std::vector<std::string> XKeyWatcher::keysUntilRelease(const std::string& stop, int timeoutMs)
{
    std::vector<std::string> keys;
    if (impl_->display == nullptr) {
        keys.push_back("(not open)");
        return keys;
    }
    XEvent e;
    while (impl_->nextEvent(e, timeoutMs)) {
        if (e.type != KeyPress && e.type != KeyRelease)
            continue;
        const std::string name = impl_->keyName(e.xkey.keycode);
        if (e.type == KeyPress)
            impl_->lastState[name] = e.xkey.state;
        if (name == stop) {
            if (e.type == KeyRelease)
                return keys;
            continue;
        }
        keys.push_back((e.type == KeyPress ? "+" : "-") + name);
    }
    keys.push_back("(timed out)");
    return keys;
}

unsigned XKeyWatcher::stateOfLastPress(const std::string& name) const
{
    const auto it = impl_->lastState.find(name);
    return it == impl_->lastState.end() ? 0 : it->second;
}

bool XKeyWatcher::noKeyDown()
{
    if (impl_->display == nullptr)
        return false;
    char keys[32];
    XQueryKeymap(impl_->display, keys);
    for (char k : keys) {
        if (k != 0)
            return false;
    }
    return true;
}

unsigned XKeyWatcher::autoRepeatDelayMs()
{
    unsigned delay = 0, interval = 0;
    if (impl_->display == nullptr ||
        !XkbGetAutoRepeatRate(impl_->display, XkbUseCoreKbd, &delay, &interval))
        return 0;
    return delay;
}

unsigned XKeyWatcher::shiftMask()
{
    return ShiftMask;
}

unsigned XKeyWatcher::controlMask()
{
    return ControlMask;
}

unsigned XKeyWatcher::mod1Mask()
{
    return Mod1Mask;
}

}  // namespace Tr::Platform
