// Captures of the wall on screen.
#include "host/capture.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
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
/** How many frames a capture waits for the graphics runtime to write its frame. */
constexpr int kFrameWait = 10;

/** The whole of the file fd refers to, read from its start. */
std::string read_whole(int fd) {
    std::string bytes;
    char buffer[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

/** Writes bytes to path through a temporary file beside it, so that no half picture is ever seen; the
 *  system's reason when it cannot, or none. */
std::optional<std::string> write_file(const fs::path& path, std::string_view bytes) {
    const fs::path temporary = path.string() + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return std::string(std::strerror(errno));
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error == 0) return std::nullopt;
    ::unlink(temporary.c_str());
    return std::string(std::strerror(error));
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

Captures::~Captures() {
    if (frame_ >= 0) ::close(frame_);
}

void Captures::before_submit(std::span<const int32_t, TESSEL_HOST_I32_CAPACITY> host_i32) {
    const bool down = host_i32[TESSEL_HOST_I32_KEYS + kCaptureKey] != 0;
    const bool pressed = down && !key_down_;
    key_down_ = down;
    if (!pressed || waiting_ > 0) return;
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
    // The graphics runtime writes the frame into a file in memory, never into the folder: on a full
    // disk its picture writer would fail with a message of its own, and a killed run would leave a
    // half file. One file serves every capture, so the path handed over never names another.
    if (frame_ < 0) frame_ = ::memfd_create("pellam-capture", MFD_CLOEXEC);
    if (frame_ < 0 || ::ftruncate(frame_, 0) != 0) {
        std::fprintf(stderr, "pellam-marble-wall: no capture: cannot hold the frame: %s\n", std::strerror(errno));
        show(std::string("capture failed: ") + std::strerror(errno));
        return;
    }
    if (auto s = tessel::schedule_runtime_screenshot("/proc/self/fd/" + std::to_string(frame_)); !s.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: no capture: %s\n", s.error().c_str());
        show("capture failed");
        return;
    }
    waiting_ = kFrameWait;
    code_ = std::move(*code);
}

void Captures::after_submit() {
    if (note_until_ && std::chrono::steady_clock::now() >= *note_until_) {
        note_until_.reset();
        (void)gfx_.set_window_title(kWindowTitle);
    }
    if (waiting_ == 0) return;
    const std::string picture = read_whole(frame_);
    // A frame the runtime kept from the screen is written with the next one it shows.
    if (picture.empty() && --waiting_ > 0) return;
    waiting_ = 0;
    auto tagged = png_with_text(picture, kWallCodeKeyword, code_);
    if (!tagged.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: no capture: the frame was not written as a picture (%s)\n",
                     tagged.error().c_str());
        show("capture failed");
        return;
    }
    // Two captures within one second get -2, -3, ... after the time.
    const std::string name = capture_name(std::time(nullptr));
    std::error_code ec;
    fs::path path = folder_ / name;
    for (int n = 2; fs::exists(path, ec) && n < 1000; ++n) {
        path = folder_ / (name.substr(0, name.size() - 4) + "-" + std::to_string(n) + ".png");
    }
    if (auto problem = write_file(path, tagged.value())) {
        std::fprintf(stderr, "pellam-marble-wall: no capture: cannot write %s: %s\n", path.c_str(), problem->c_str());
        show("capture failed: cannot write " + path.string() + ": " + *problem);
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
