// Library for a target without a dynamic loader (the wasm32 build, where the module, the runtime
// and the host are one program): opening a library always fails, so the services find no graphics
// runtime library and serve from the embedded graphics host and the audio host table alone.
#include <string>
#include <utility>

#include "tessel_dynload/dynamic_library.hpp"

namespace tessel {

Result<Library> Library::open(const std::filesystem::path& path) {
    return Result<Library>::failure("failed to load dynamic library " + path.string() +
                                    ": this target has no dynamic loader");
}

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept {
    handle_ = std::exchange(other.handle_, nullptr);
    return *this;
}

Library::~Library() = default;

void* Library::find(const char*) const noexcept { return nullptr; }

Result<void*> Library::resolve(const char* name) const {
    return Result<void*>::failure(std::string("failed to resolve symbol ") + name + ": library is closed");
}

void Library::keep_open() noexcept { handle_ = nullptr; }

}  // namespace tessel
