// A storage folder of the run's own.
#include "host/private_storage.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "host/emergency_save.hpp"
#include "tessel_dynload/preferences.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNamespace = "pellam_marble_wall";

/** The module's namespace folder under the storage root in force; none without a root. */
std::optional<fs::path> namespace_folder() {
    const std::optional<fs::path> value = tessel::preference_path(kNamespace, "wall", "ascii");
    if (!value) return std::nullopt;
    return value->parent_path();
}

}  // namespace

PrivateStorage::~PrivateStorage() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    forget_folder(folder_);
}

tessel::Status PrivateStorage::open(bool copy_values) {
    std::error_code ec;
    std::string dir = (fs::temp_directory_path(ec) / "pellam-storage-XXXXXX").string();
    if (ec || ::mkdtemp(dir.data()) == nullptr) {
        return tessel::Status::failure("cannot make a private folder: " + (ec ? ec.message() : std::strerror(errno)));
    }
    folder_ = dir;
    remove_at_any_end(folder_);
    const fs::path into = folder_ / kNamespace;
    if (!fs::create_directory(into, ec))
        return tessel::Status::failure("cannot make " + into.string() + ": " + ec.message());
    const std::optional<fs::path> from = namespace_folder();
    if (copy_values && from) {
        // The values themselves: regular files, never what a link points to. A value that cannot be
        // copied is missed as an unreadable one would be.
        for (fs::directory_iterator it(*from, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code copied;
            if (!name.starts_with(".") && fs::is_regular_file(it->symlink_status(copied))) {
                fs::copy_file(it->path(), into / name, copied);
            }
        }
    }
    tessel::set_preference_storage_root(folder_);
    return {};
}

}  // namespace host
