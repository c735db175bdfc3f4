// The runtime's file system queries on POSIX calls.
#include "tessel_dynload/internal/file_system.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tessel::internal {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool path_exists(const fs::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool create_folders(const fs::path& path) {
    if (path.empty() || is_folder(path)) return !path.empty();
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path && !create_folders(parent)) return false;
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(path));
}

std::optional<fs::path> executable_path() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return fs::path(buffer);
}

}  // namespace tessel::internal
