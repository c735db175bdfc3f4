// The graphics runtime library as the benchmarks open it: by path, as the runtime loads it, with SDL's
// dummy audio driver. TESSEL_BENCH_GRAPHICS_LIBRARY names another build of the library to measure (an
// older one, say); the runtime is pointed at the same build, for the module's own asset calls.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

inline void* graphics_library() {
    static void* handle = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const char* other = std::getenv("TESSEL_BENCH_GRAPHICS_LIBRARY");
        const char* path = other != nullptr ? other : TESSEL_GRAPHICS_LIBRARY_PATH;
        setenv("TESSEL_RUNTIME_LIBRARY_PATH", path, 1);
        void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) std::fprintf(stderr, "graphics runtime library: %s\n", dlerror());
        return h;
    }();
    return handle;
}

/** Entry point name of the library, or null when it did not open or lacks it. */
template <typename Fn>
Fn graphics_entry(const char* name) {
    return graphics_library() == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(graphics_library(), name));
}

}  // namespace bench

#define GFX(name) (bench::graphics_entry<name##_fn>(#name))
