// Shared by the web tests: a fresh instance of the graphics runtime library, with tables of its own.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace webtest {

/** The graphics runtime library loaded from a private copy of its file, so that its font and sprite
 *  tables start empty whatever other tests of the process did with the library. */
class GraphicsRuntimeCopy {
public:
    GraphicsRuntimeCopy() {
        static int copies = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("pellam-graphics-" + std::to_string(::getpid()) + "-" + std::to_string(++copies) + ".so");
        std::error_code ec;
        std::filesystem::copy_file(TESSEL_GRAPHICS_LIBRARY_PATH, path_,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    /** The file goes; the library stays loaded, as the graphics runtime always does in a process (what
     *  its globals hold would otherwise look leaked to a leak checker). */
    ~GraphicsRuntimeCopy() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    GraphicsRuntimeCopy(const GraphicsRuntimeCopy&) = delete;
    GraphicsRuntimeCopy& operator=(const GraphicsRuntimeCopy&) = delete;

    bool ok() const { return handle_ != nullptr; }

    /** The function of that name, through its type. */
    template <typename Fn>
    Fn get(const char* name) const {
        return handle_ == nullptr ? nullptr : reinterpret_cast<Fn>(::dlsym(handle_, name));
    }

private:
    std::filesystem::path path_;
    void* handle_ = nullptr;
};

/** Calls the library function name of lib through its graphics.h function type. */
#define LIB(lib, name) ((lib).get<name##_fn>(#name))

}  // namespace webtest
