// The end of the program when the display goes away under it: the window destroyed from outside or
// the connection to the X server broken.
#pragma once

namespace host {

/** Called on a thread of its own to save as on quit; it must not touch the display. */
using SaveHook = void (*)();

/** When the program talks to an X server, replaces Xlib's ends (which call exit while the failing call
 *  still holds the display) with one that reports, runs save for at most 800 ms and ends the process
 *  at once with status 1. Nothing without an X connection. Call after the window opened. */
void end_promptly_on_lost_display(SaveHook save);

}  // namespace host
