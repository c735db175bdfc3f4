// The end of the program on a lost display. Xlib reports a broken connection to its I/O error handler,
// which must not return, and a failed request (such as drawing into a window that someone destroyed)
// to its error handler, whose default exits. Either way exit would run static destructors while the
// failing call still holds the graphics runtime's locks, and the process would hang. Here the process
// reports, saves on another thread while the failing one waits, and ends with _exit.
#include "host/lost_display.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace host {

namespace {

using ErrorHandler = int (*)(void* display, void* event);
using IoErrorHandler = int (*)(void* display);

SaveHook save_hook = nullptr;
std::atomic_flag ending = ATOMIC_FLAG_INIT;

[[noreturn]] void end(const char* why) {
    this_thread_stops();
    // A second failure, on this or another thread, waits for the first to end the process.
    if (ending.test_and_set()) {
        for (;;) ::pause();
    }
    std::fprintf(stderr, "pellam-marble-wall: %s; saving and ending\n", why);
    std::fflush(stderr);
    // Shared with the saving thread, which may outlive this frame when it overruns.
    static std::atomic<bool> saved{false};
    std::thread([] {
        if (save_hook != nullptr && halt_frame_loop(std::chrono::milliseconds(500))) save_hook();
        remove_run_folders();
        saved.store(true);
    }).detach();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (!saved.load() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::_exit(1);
}

int on_io_error(void*) { end("the connection to the display was lost"); }
int on_error(void*, void*) { end("the display refused a request (the window is gone)"); }

}  // namespace

void end_promptly_on_lost_display(SaveHook save) {
    save_hook = save;
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return;  // no X connection in this process
    auto set_io = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(::dlsym(x11, "XSetIOErrorHandler"));
    auto set_error = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(::dlsym(x11, "XSetErrorHandler"));
    if (set_io != nullptr) set_io(on_io_error);
    if (set_error != nullptr) set_error(on_error);
    ::dlclose(x11);  // NOLOAD took a reference of its own; SDL keeps the library loaded
}

}  // namespace host
