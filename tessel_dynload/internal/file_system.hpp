// Internal to tessel_dynload: the few file system queries the runtime makes, written on the POSIX
// calls that every target of the runtime has (the wasm32 C++ library has std::filesystem::path but
// none of its operations).
#pragma once

#include <filesystem>
#include <optional>

namespace tessel::internal {

/** True when something exists at path (a dangling link does not count). */
bool path_exists(const std::filesystem::path& path) noexcept;

/** Creates path and its missing parents as folders; true when path is a folder afterwards. */
bool create_folders(const std::filesystem::path& path);

/** The running program's file, where the system tells it. */
std::optional<std::filesystem::path> executable_path();

}  // namespace tessel::internal
