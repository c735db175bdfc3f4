// What a window manager does to a test's window, kept apart from the tests: the X headers define
// names such as None and Bool that clash with the test framework.
#include "window_manager.hpp"

#include <X11/Xlib.h>

namespace gfxtest {

bool request_close(unsigned long window) {
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &event);
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

}  // namespace gfxtest
