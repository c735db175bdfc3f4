// The end of the program when the display goes away under it: the window destroyed from outside or
// the connection to the X server broken.
#pragma once

#include "host/emergency_save.hpp"

namespace host {

/** When the program talks to an X server, replaces Xlib's ends (which call exit while the failing call
 *  still holds the display) with one that reports, halts the frame loop and runs save (which must not
 *  touch the display) for at most 800 ms in all, removes the run's folders and ends the process at
 *  once with status 1. Nothing without an X connection. Call after the window opened. */
void end_promptly_on_lost_display(SaveHook save);

}  // namespace host
