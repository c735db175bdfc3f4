// pellam-marble-wall: the host program of the Pellam Marble Wall.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "host/emergency_save.hpp"
#include "host/frame_loop.hpp"
#include "host/hot_reload.hpp"
#include "host/module_library.hpp"
#include "host/options.hpp"
#include "host/private_storage.hpp"
#include "host/profile.hpp"
#include "host/storage_check.hpp"
#include "host/wall_share.hpp"
#include "tessel_dynload/graphics_api.hpp"
#include "tessel_dynload/preferences.hpp"

namespace {

namespace fs = std::filesystem;

fs::path executable_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

/** The module: --module, else PELLAM_MODULE_PATH, else ../lib beside the program, else beside it. A
 *  relative path, a bare name included, is taken from the working directory, never from the loader's
 *  search path: the file checked is the file loaded. */
fs::path module_path(const host::Options& o) {
    if (!o.module.empty()) return fs::absolute(o.module);
    if (const char* env = std::getenv("PELLAM_MODULE_PATH"); env != nullptr && *env != '\0') return fs::absolute(env);
    const fs::path dir = executable_dir();
    for (const fs::path& p : {dir / "../lib/libpellam_marble_wall.so", dir / "libpellam_marble_wall.so"}) {
        if (fs::exists(p)) return fs::weakly_canonical(p);
    }
    return dir / "../lib/libpellam_marble_wall.so";
}

/** The assets: --assets, else the assets folder of the checkout the program was built from or sits in. */
std::optional<fs::path> assets_path(const host::Options& o) {
    if (!o.assets.empty()) {
        std::error_code ec;
        if (!fs::is_directory(o.assets, ec)) return std::nullopt;
        return fs::canonical(o.assets, ec);
    }
    const fs::path dir = executable_dir();
    for (const fs::path& p :
         {dir / "../../assets", dir / "../share/pellam-marble-wall/assets", fs::path(TESSEL_SOURCE_DIR) / "assets"}) {
        if (fs::exists(p / "pieces/ramp.svg")) return fs::weakly_canonical(p);
    }
    return std::nullopt;
}

/** Asset paths name the folder itself ("assets/pieces/ramp.svg"), so the graphics runtime's root is
 *  the folder above one called assets. A folder of another name is reached through a private folder
 *  holding a link named assets to it; the link goes when the program ends. */
class AssetRoot {
public:
    explicit AssetRoot(const fs::path& assets) {
        if (assets.filename() == "assets") {
            root_ = assets.parent_path();
            return;
        }
        std::string dir = (fs::temp_directory_path() / "pellam-assets-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) return;
        link_dir_ = dir;
        host::remove_at_any_end(link_dir_);
        std::error_code ec;
        fs::create_directory_symlink(assets, link_dir_ / "assets", ec);
        if (!ec) root_ = link_dir_;
    }
    AssetRoot(const AssetRoot&) = delete;
    AssetRoot& operator=(const AssetRoot&) = delete;
    ~AssetRoot() {
        std::error_code ec;
        if (link_dir_.empty()) return;
        fs::remove_all(link_dir_, ec);
        host::forget_folder(link_dir_);
    }
    /** Empty when no private folder could be made. */
    const fs::path& root() const { return root_; }

private:
    fs::path root_, link_dir_;
};

/** Why the screenshot file cannot be written, tried before the run; none when it can. */
std::optional<std::string> screenshot_problem(const fs::path& path) {
    std::error_code ec;
    const bool existed = fs::exists(path, ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    if (!existed) fs::remove(path, ec);
    return std::nullopt;
}

void on_signal(int) { host::quit_signal.store(true); }

}  // namespace

int main(int argc, char** argv) {
    auto parsed = host::parse_options(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    if (!parsed.options) {
        std::fprintf(stderr, "pellam-marble-wall: %s\n%s", parsed.error.c_str(), host::usage());
        return 2;
    }
    const host::Options& options = *parsed.options;
    if (options.help) {
        std::fputs(host::usage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("pellam-marble-wall %s\n", TESSEL_RELEASE_ID);
        return 0;
    }
    if (!options.check_wall.empty()) return host::run_check_wall(options.check_wall);
    // A shared wall is checked before anything else happens, and stored once the storage folder is known.
    std::string shared_wall;
    if (!options.wall.empty()) {
        auto code = host::shared_wall_code(options.wall);
        if (!code.ok()) {
            std::fprintf(stderr, "pellam-marble-wall: --wall %s: %s\n", options.wall.c_str(), code.error().c_str());
            return 2;
        }
        shared_wall = code.value();
    }
    if (options.mute) setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Ctrl+C, a terminal that goes and a polite kill all end the program as a window close does: the
    // next frame asks the module to quit, and it saves everything.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    // A crash from here on says so, saves as on quit where it can and leaves no private folder behind.
    host::handle_crashes();

    auto gfx = tessel::TesselGraphicsApi::load_default();
    if (!gfx.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: cannot load the graphics runtime: %s\n", gfx.error().c_str());
        return 2;
    }
    auto assets = assets_path(options);
    if (!assets) {
        if (!options.assets.empty()) {
            std::fprintf(stderr, "pellam-marble-wall: the assets folder %s is not a folder\n", options.assets.c_str());
        } else {
            std::fprintf(stderr, "pellam-marble-wall: cannot find the assets folder (give it with --assets DIR)\n");
        }
        return 2;
    }
    const AssetRoot asset_root(*assets);
    if (asset_root.root().empty()) {
        std::fprintf(stderr, "pellam-marble-wall: cannot use the assets folder %s\n", assets->c_str());
        return 2;
    }
    if (auto s = gfx.value().set_asset_root(asset_root.root()); !s.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: the graphics runtime refused the assets folder %s: %s\n",
                     assets->c_str(), s.error().c_str());
        return 2;
    }
    if (options.headless) {
        // Headless with a recorded clock: every frame advances exactly 1/60 s and nothing waits.
        if (auto s = gfx.value().set_recording_config(2, 60, 0); !s.ok()) {
            std::fprintf(stderr, "pellam-marble-wall: headless mode is not available: %s\n", s.error().c_str());
            return 2;
        }
    }
    if (options.atlas_page_size > 0) {
        if (auto s = gfx.value().set_sprite_atlas_page_size(options.atlas_page_size); !s.ok()) {
            std::fprintf(stderr, "pellam-marble-wall: --atlas-page-size %d: %s\n", options.atlas_page_size,
                         s.error().c_str());
            return 2;
        }
    }
    if (!options.screenshot.empty()) {
        if (auto problem = screenshot_problem(options.screenshot)) {
            std::fprintf(stderr, "pellam-marble-wall: cannot write the screenshot %s: %s\n", options.screenshot.c_str(),
                         problem->c_str());
            return 2;
        }
    }
    if (!options.storage.empty()) tessel::set_preference_storage_root(fs::absolute(options.storage));
    // A storage folder that cannot take the shared wall costs the saves, not the wall: it is played from
    // a private copy of the storage, which goes when the program ends.
    host::PrivateStorage wall_storage;
    if (!shared_wall.empty()) {
        if (auto stored = host::store_current_wall(shared_wall); !stored.ok()) {
            host::report_storage_problem_once(host::storage_problem().value_or(stored.error()));
            auto opened = wall_storage.open(true);
            if (opened.ok()) opened = host::store_current_wall(shared_wall);
            if (!opened.ok()) {
                std::fprintf(stderr, "pellam-marble-wall: --wall %s: %s, nor in a private folder: %s\n",
                             options.wall.c_str(), stored.error().c_str(), opened.error().c_str());
                return 2;
            }
        }
    }
    host::report_storage_problem_once();

    // With --watch the module runs from a private copy, never from the file a build writes.
    const fs::path module_file = module_path(options);
    host::HotReload reload(gfx.value(), module_file, options);
    if (!reload.ready()) return 2;
    auto module = host::ModuleLibrary::open(reload.first_build(), module_file);
    if (!module.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: %s\n", module.error().c_str());
        return 2;
    }
    const auto started = fs::file_time_type::clock::now();
    if (options.profile) host::start_profile();
    const int status = host::run_frames(gfx.value(), module.value(), options, reload);
    host::print_profile(stdout);  // nothing unless profiling
    if (status == 0 && !options.screenshot.empty() && options.frames > 0) {
        std::error_code ec;
        const auto written = fs::last_write_time(options.screenshot, ec);
        if (ec || written < started || fs::file_size(options.screenshot, ec) == 0) {
            std::fprintf(stderr, "pellam-marble-wall: the screenshot %s was not written\n", options.screenshot.c_str());
            return 1;
        }
    }
    return status;
}
