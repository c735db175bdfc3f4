// Checking the storage folder by writing a probe file where the module keeps its values.
#include "host/storage_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tessel_dynload/preferences.hpp"

namespace host {

std::optional<std::string> storage_problem() {
    namespace fs = std::filesystem;
    const std::optional<fs::path> value = tessel::preference_path("pellam_marble_wall", "wall", "ascii");
    if (!value) return std::string("there is no storage folder (give one with --storage DIR)");
    const fs::path dir = value->parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir.string() + ": " + ec.message();
    std::string probe = (dir / ".write-check-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return "cannot write in " + dir.string() + ": " + std::strerror(errno);
    const bool written = ::write(fd, "ok", 2) == 2;
    const int error = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    if (!written) return "cannot write in " + dir.string() + ": " + std::strerror(error);
    return std::nullopt;
}

void report_storage_problem_once() {
    static bool reported = false;
    if (reported) return;
    if (const std::optional<std::string> problem = storage_problem()) {
        std::fprintf(stderr, "pellam-marble-wall: nothing will be saved: %s\n", problem->c_str());
        reported = true;
    }
}

}  // namespace host
