// What the wasm32 C and C++ runtimes leave out and the runtime needs: the stack protector's guard word
// and failure handler (Debian's builtins for wasm32 are built with the stack protector and refer to
// both), and the registration of thread-local destructors (the program has one thread, so they run
// at exit like any static object's).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
