/*
 * Sends one client message over a connection opened just for the call.
 */
#include "support/XWindowClose.h"

#include <X11/Xlib.h>

namespace test_support {

bool closeXWindow(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // With format 32 the data is given as longs, hence data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // XSendEvent only buffers the request; XSync flushes it and waits until the server has handled
    // it.
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

} // namespace test_support
