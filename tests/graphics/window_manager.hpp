// What a window manager does to a test's window, through the X server of DISPLAY.
#pragma once

namespace gfxtest {

/** Asks the window to close as a window manager does when its close button is pressed (the
 *  WM_DELETE_WINDOW protocol message); false when the display cannot be reached. */
bool request_close(unsigned long window);

}  // namespace gfxtest
