// The module's symbols by name in a wasm32 program that links the module: the entry points, and every
// state global under its exported name (tessel_state_array__app__sim__marbles__x), from the state table.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/entry/entry.hpp"
#include "app/state/state.hpp"
#include "dlfcn.h"

namespace {

int32_t module_main() { return app_main(); }
int32_t module_tick() { return app_tick(); }
int32_t module_render() { return app_render(); }

std::string exported_name(const state::Global& g) {
    std::string name = g.kind == state::Kind::array ? "tessel_state_array__" : "tessel_state_scalar__";
    for (char c : g.path) name += c == '.' ? std::string("__") : std::string(1, c);
    return name;
}

const char* last_error = nullptr;

}  // namespace

extern "C" void* dlopen(const char*, int) {
    static int linked;
    return &linked;
}

extern "C" void* dlsym(void*, const char* name) {
    const std::string_view wanted(name);
    if (wanted == "tessel_aot_bind_runtime_globals") return reinterpret_cast<void*>(&state_bind_runtime_globals);
    if (wanted == "main") return reinterpret_cast<void*>(&module_main);
    if (wanted == "tick") return reinterpret_cast<void*>(&module_tick);
    if (wanted == "render") return reinterpret_cast<void*>(&module_render);
    for (const state::Global& g : state::globals) {
        if (exported_name(g) == wanted) return g.address;
    }
    last_error = "no such symbol in the program";
    return nullptr;
}

extern "C" const char* dlerror() { return last_error; }

// The pattern's trailing XXXXXX replaced by the first free number.
extern "C" char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    for (unsigned n = 0; n < 1000000; ++n) {
        std::snprintf(pattern + length - 6, 7, "%06u", n);
        if (::mkdir(pattern, 0700) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}
