// Saving as on quit when the program must end at once: a crash anywhere outside the first frames of a
// new build (which the hot reload guards itself), or the display lost under it. The save runs on a
// thread other than the one that failed, and only where the module's state is whole: with the frame
// loop stopped outside the module. The run's private folders go too.
#pragma once

#include <chrono>
#include <filesystem>

namespace host {

/** Asks the module to quit, which saves everything; called on a thread of its own once the frame loop
 *  has halted outside the module. True when the module saved, false when there was none to ask. */
using SaveHook = bool (*)();

/** While one lives, the frame loop's thread is inside the module or changing builds, and the module's
 *  state may not be whole. Made only on the frame loop's thread; stops it for good, before it enters,
 *  once a save from another thread is under way. */
class ModuleBusy {
public:
    ModuleBusy();
    ~ModuleBusy();
    ModuleBusy(const ModuleBusy&) = delete;
    ModuleBusy& operator=(const ModuleBusy&) = delete;
};

/** Between two frames, on the frame loop's thread: stops it here for good once a save from another
 *  thread is under way, so that the save has the module to itself. */
void halt_point();

/** The calling thread has failed and waits for the end of the program: when it is the frame loop's
 *  and outside the module, the module is whole for a save. Safe in a signal handler. */
void this_thread_stops();

/** For a save from another thread: waits up to limit for the frame loop to stop outside the module.
 *  True when it did; the module is then this thread's. */
bool halt_frame_loop(std::chrono::milliseconds limit);

/** Called once, early, on the thread that will run the frames: from now on a fatal signal on any
 *  thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP) says so on standard error, halts the frame
 *  loop and runs the save hook in force on a thread started now, removes the run's folders and ends
 *  the program by that signal. */
void handle_crashes();

/** The save a crash runs from now on; none before the module runs. */
void save_on_crash(SaveHook save);

/** A folder of the run's own (private copies, private storage) that goes however the run ends. */
void remove_at_any_end(const std::filesystem::path& folder);
/** Forgets a folder its owner has removed. */
void forget_folder(const std::filesystem::path& folder);
/** Removes the run's folders; for the thread that saves as the program ends at once. */
void remove_run_folders();

}  // namespace host
