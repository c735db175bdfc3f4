// What the wasm32 C and C++ runtimes leave out and the runtime needs: the stack protector's guard word
// and failure handler (Debian's builtins for wasm32 are built with the stack protector and refer to
// both), the registration of thread-local destructors (the program has one thread, so they run at
// exit like any static object's), and a working directory (WASI has none: relative paths start at
// the root, unless the program enters the folder its runner names in PWD, as tests/wasm/run_wasi.mjs
// does).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[gnu::constructor]] void enter_working_directory() {
    if (const char* folder = std::getenv("PWD"); folder != nullptr && folder[0] == '/') ::chdir(folder);
}

}  // namespace

extern "C" {

uintptr_t __stack_chk_guard = static_cast<uintptr_t>(0x5e7a2c91u);

[[noreturn]] void __stack_chk_fail(void) {
    std::fputs("stack smashing detected\n", stderr);
    std::abort();
}

int __cxa_atexit(void (*destructor)(void*), void* object, void* dso_handle);

int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso_handle) {
    return __cxa_atexit(destructor, object, dso_handle);
}

}
