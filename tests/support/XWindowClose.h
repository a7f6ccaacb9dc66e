// Closing a window of the X display in DISPLAY as a window manager's close
// button does: the WM_DELETE_WINDOW message. Its source is compiled into the
// test programs that use it, so Xlib's macros stay out of every header.
#pragma once

namespace test_support {

// False when the display cannot be reached or the message not sent.
bool closeXWindow(unsigned long window);

} // namespace test_support
