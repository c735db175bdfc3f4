// Captures of the wall on screen.
#include "host/capture.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

#include "host/png_text.hpp"
#include "host/wall_share.hpp"
#include "tessel_dynload/preferences.hpp"
#include "tessel_dynload/services.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowTitle = "Pellam Marble Wall";
/** How long the title says where a capture went. */
constexpr auto kNoteTime = std::chrono::seconds(4);

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/** Writes bytes to path through a temporary file beside it, so that no half picture is ever seen. */
bool write_file(const fs::path& path, const std::string& bytes) {
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

}  // namespace

fs::path capture_folder(const Options& options) {
    if (!options.captures.empty()) return fs::absolute(options.captures);
    if (const char* pictures = std::getenv("XDG_PICTURES_DIR"); pictures != nullptr && *pictures != '\0') {
        return fs::absolute(pictures);
    }
    std::error_code ec;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        const fs::path pictures = fs::path(home) / "Pictures";
        if (fs::is_directory(pictures, ec)) return pictures;
    }
    // The storage root: the folder above the toy's own namespace folder.
    if (auto stored = tessel::preference_path("pellam_marble_wall", "wall", "ascii")) {
        return stored->parent_path().parent_path();
    }
    return {};
}

std::string capture_name(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    std::strftime(name, sizeof name, "pellam-wall-%Y-%m-%d-%H%M%S.png", &local);
    return name;
}

Captures::Captures(const tessel::TesselGraphicsApi& gfx, const Options& options)
    : gfx_(gfx), folder_(capture_folder(options)) {}

void Captures::before_submit(std::span<const int32_t, TESSEL_HOST_I32_CAPACITY> host_i32) {
    const bool down = host_i32[TESSEL_HOST_I32_KEYS + kCaptureKey] != 0;
    const bool pressed = down && !key_down_;
    key_down_ = down;
    if (!pressed || !frame_file_.empty()) return;
    if (folder_.empty()) {
        show("no folder for captures");
        return;
    }
    auto code = module_wall_code();
    if (!code) {
        show("capture failed: the wall cannot be read");
        return;
    }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (::access(folder_.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "pellam-marble-wall: no capture: cannot write to %s\n", folder_.c_str());
        show("capture failed: cannot write to " + folder_.string());
        return;
    }
    const fs::path frame = folder_ / (".pellam-capture-" + std::to_string(::getpid()) + ".png");
    if (auto s = tessel::schedule_runtime_screenshot(frame.string()); !s.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: no capture: %s\n", s.error().c_str());
        show("capture failed");
        return;
    }
    frame_file_ = frame;
    code_ = std::move(*code);
}

void Captures::after_submit() {
    if (note_until_ && std::chrono::steady_clock::now() >= *note_until_) {
        note_until_.reset();
        (void)gfx_.set_window_title(kWindowTitle);
    }
    if (frame_file_.empty()) return;
    const fs::path frame = std::exchange(frame_file_, {});
    const std::string picture = read_file(frame);
    std::error_code ec;
    fs::remove(frame, ec);
    auto tagged = png_with_text(picture, kWallCodeKeyword, code_);
    if (!tagged.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: no capture: the frame was not written as a picture (%s)\n",
                     tagged.error().c_str());
        show("capture failed");
        return;
    }
    // Two captures within one second get -2, -3, ... after the time.
    const std::string name = capture_name(std::time(nullptr));
    fs::path path = folder_ / name;
    for (int n = 2; fs::exists(path, ec) && n < 1000; ++n) {
        path = folder_ / (name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".png");
    }
    if (!write_file(path, tagged.value())) {
        std::fprintf(stderr, "pellam-marble-wall: cannot write the capture %s\n", path.c_str());
        show("capture failed: cannot write " + path.string());
        return;
    }
    std::printf("pellam-marble-wall: captured the wall to %s\n", path.c_str());
    std::fflush(stdout);
    show("captured to " + path.string());
}

void Captures::show(const std::string& note) {
    (void)gfx_.set_window_title(std::string(kWindowTitle) + " - " + note);
    note_until_ = std::chrono::steady_clock::now() + kNoteTime;
}

}  // namespace host
