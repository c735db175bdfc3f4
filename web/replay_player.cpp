// replay_player: plays a replay file recorded by the desktop host (--record-replay) on the web
// edition's build of the module and runtime, a WASI program, and says whether every frame draws what
// the desktop drew, as the host's --play-replay says it.
//
//   replay_player --pack FILE [--storage DIR] REPLAY
//
// Prints "all N frames match" and exits 0, or names the first frame whose render trace differs, or
// says how many frames were played when the run ended early, and exits 1; a file that cannot be
// played is refused with the host's reasons and exit status 1. Exit status 2: wrong arguments or a
// graphics pack that cannot be read.
#include <ftw.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/entry/entry.hpp"
#include "host/replay_format.hpp"
#include "tessel/host_frame.h"
#include "tessel/module.h"
#include "tessel_dynload/preferences.hpp"
#include "tessel_dynload/services.hpp"
#include "tessel_dynload/tessel_dynload.hpp"
#include "web/embedded_graphics.hpp"
#include "web/graphics_pack.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: replay_player --pack FILE [--storage DIR] REPLAY\n";

struct Options {
    fs::path pack, storage, replay;
};

/** The options, or none after saying what is wrong with them. */
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--pack" || arg == "--storage") && i + 1 < argc && argv[i + 1][0] != '\0') {
            (arg == "--pack" ? o.pack : o.storage) = argv[++i];
        } else if (arg.starts_with("--") || !o.replay.empty() || arg.empty()) {
            std::fprintf(stderr, "replay_player: unexpected argument '%s'\n%s", arg.c_str(), kUsage);
            return std::nullopt;
        } else {
            o.replay = arg;
        }
    }
    if (o.pack.empty() || o.replay.empty()) {
        std::fprintf(stderr, "replay_player: %s\n%s", o.pack.empty() ? "--pack is needed" : "no replay file given",
                     kUsage);
        return std::nullopt;
    }
    return o;
}

/** The whole file, or none. */
std::optional<std::string> read_file(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    // Sized first and read in one go: Node's WASI crashes at exit when the program's memory grew
    // between many reads of a large file.
    std::string bytes;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
        std::rewind(file);
    }
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read ? std::optional(std::move(bytes)) : std::nullopt;
}

std::optional<web::GraphicsPack> read_pack(const fs::path& path) {
    const std::optional<std::string> bytes = read_file(path);
    auto pack =
        bytes ? web::read_graphics_pack(*bytes) : tessel::Result<web::GraphicsPack>::failure(std::strerror(errno));
    if (!pack.ok()) {
        std::fprintf(stderr, "replay_player: cannot read the graphics pack %s: %s\n", path.c_str(),
                     pack.error().c_str());
        return std::nullopt;
    }
    return std::move(pack).value();
}

/** A private storage folder for the run's saves, removed with everything in it when the run ends.
 *  (WASI has no mkdtemp: a name from the clock, tried until one is free.) */
class PrivateStorage {
public:
    PrivateStorage() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pellam-replay-";
        const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (unsigned attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::string dir = base + std::to_string(now % 1000000007u) + "-" + std::to_string(attempt);
            if (::mkdir(dir.c_str(), 0700) == 0) {
                path_ = dir;
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    ~PrivateStorage() {
        if (path_.empty()) return;
        ::nftw(
            path_.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return std::remove(file), 0; },
            16, FTW_DEPTH | FTW_PHYS);
    }
    PrivateStorage(const PrivateStorage&) = delete;
    PrivateStorage& operator=(const PrivateStorage&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write_input(const host::replay::InputWords& words) {
    std::memcpy(host_i32, words.data(), TESSEL_HOST_I32_CAPACITY * 4);
    std::memcpy(host_f32, words.data() + TESSEL_HOST_I32_CAPACITY, TESSEL_HOST_F32_CAPACITY * 4);
}

uint32_t frame_trace() {
    return tessel::current_render_trace(std::span<const int32_t>(gfx_cmd_i32), std::span<const float>(gfx_cmd_f32),
                                        std::span<const uint8_t>(gfx_cmd_u8));
}

int refuse(const fs::path& replay, const std::string& why) {
    std::fprintf(stderr, "replay_player: cannot play the replay %s: %s\n", replay.c_str(), why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) return 2;
    const std::optional<web::GraphicsPack> pack = read_pack(options->pack);
    if (!pack) return 2;
    host::replay::Playback playback;
    if (auto problem = playback.load(options->replay, tessel_replay_state_snapshot_size())) {
        return refuse(options->replay, *problem);
    }
    // The run's saves would overwrite a wall of the player's own with the recorded one.
    std::optional<PrivateStorage> private_storage;
    if (options->storage.empty()) {
        private_storage.emplace();
        if (private_storage->path().empty()) {
            return refuse(options->replay, std::string("cannot make a private folder: ") + std::strerror(errno));
        }
    }
    tessel::set_preference_storage_root(options->storage.empty() ? private_storage->path() : options->storage);

    tessel::set_embedded_graphics_host(web::embedded_graphics_host(*pack));
    state_bind_runtime_globals();
    app_main();
    const std::span<const uint8_t> state = playback.state();
    if (tessel_replay_state_snapshot_restore(state.data(), static_cast<int32_t>(state.size())) !=
        static_cast<int32_t>(state.size())) {
        return refuse(options->replay, "the module refused the recorded state");
    }
    host::replay::InputWords input{};
    for (;;) {
        if (playback.more()) {
            playback.next(input);
            write_input(input);
        } else {
            host_i32[TESSEL_HOST_I32_QUIT_REQUESTED] = 1;
        }
        if (app_tick() != 0) break;  // the module has saved everything
        app_render();
        playback.rendered(frame_trace());
    }
    const host::replay::Verdict verdict = playback.verdict();
    std::printf("%s\n", verdict.line.c_str());
    return verdict.passed ? 0 : 1;
}
