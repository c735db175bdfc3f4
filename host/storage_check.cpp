// Checking the storage folder by writing where the module keeps its values.
#include "host/storage_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "tessel_dynload/preferences.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProbePrefix = ".write-check-";

/** Removes the named probe files that runs killed mid-check left behind. */
void remove_stale_probes(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code removed;
        if (it->path().filename().string().starts_with(kProbePrefix)) fs::remove(it->path(), removed);
    }
}

/** Writes a few bytes into a file in dir: an unnamed one, or, where the file system has none, a
 *  named one that is removed at once. What went wrong, or none. */
std::optional<std::string> probe(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        std::string name = (dir / (std::string(kProbePrefix) + "XXXXXX")).string();
        fd = ::mkstemp(name.data());
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) return std::string(std::strerror(errno));
    const bool written = ::write(fd, "ok", 2) == 2;
    const int error = errno;
    ::close(fd);
    if (!written) return std::string(std::strerror(error));
    return std::nullopt;
}

bool reported = false;

}  // namespace

std::optional<std::string> storage_problem() {
    const std::optional<fs::path> value = tessel::preference_path("pellam_marble_wall", "wall", "ascii");
    if (!value) return std::string("there is no storage folder (give one with --storage DIR)");
    const fs::path dir = value->parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create " + dir.string() + ": " + ec.message();
    remove_stale_probes(dir);
    if (auto problem = probe(dir)) return "cannot write in " + dir.string() + ": " + *problem;
    return std::nullopt;
}

void report_storage_problem_once(const std::string& problem) {
    if (reported) return;
    std::fprintf(stderr, "pellam-marble-wall: nothing will be saved: %s\n", problem.c_str());
    reported = true;
}

void report_storage_problem_once() {
    if (reported) return;
    if (const std::optional<std::string> problem = storage_problem()) report_storage_problem_once(*problem);
}

}  // namespace host
