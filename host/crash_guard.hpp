// Calls into a build that has only just been swapped in, catching the fatal signal it may raise, so
// that the host can go back to the build that ran before.
#pragma once

#include <cstdint>

#include "host/module_library.hpp"

namespace host {

/** Calls the entry point of the published build. When the call raises a fatal signal (a bad memory
 *  access, an illegal instruction, a trap, a division fault, an abort) on this thread, the call is
 *  abandoned where it stood: signal is set to the signal's number and -1 is returned. Otherwise signal
 *  is 0 and the entry point's result is returned.
 *
 *  Abandoning code mid-call is a last resort: what the call left half-done in the module's own state
 *  is the caller's to replace, and a lock the code held inside a runtime service stays held. */
int32_t call_catching_crash(Entry entry, int& signal);

/** The signal's name, such as "SIGSEGV". */
const char* signal_name(int signal);

}  // namespace host
