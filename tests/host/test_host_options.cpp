// The host's options checked by what they do, seen from outside: --fullscreen fills the screen of a
// virtual display while the other options leave the window as it is, --mute sends nothing to the sound
// device, --storage is where the saved files appear, and --screenshot holds the last frame of the run.
#include "host_process.hpp"

namespace {

using namespace host_testing;

/** Width and height from a PNG file's header, or 0 x 0. */
std::pair<uint32_t, uint32_t> png_size(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
    auto be = [&](int i) {
        return (uint32_t(h[i]) << 24) | (uint32_t(h[i + 1]) << 16) | (uint32_t(h[i + 2]) << 8) | h[i + 3];
    };
    return {be(16), be(20)};
}

bool empty_folder(const fs::path& dir) { return !fs::exists(dir) || fs::is_empty(dir); }

class HostOptions : public HostTest {
protected:
    /** Runs the host with these arguments and environment entries to its end; its exit status, or -1
     *  when it did not end by itself within two minutes. */
    int run(std::vector<std::string> args, std::vector<std::string> env) {
        args.insert(args.begin(), TESSEL_HOST_PROGRAM);
        env.insert(env.begin(), {"SDL_RENDER_DRIVER=software", "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"});
        Child child(args, env, dir_ / "output.txt");
        const std::optional<int> status = child.wait_for(std::chrono::minutes(2));
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
};

TEST_F(HostOptions, OnlyFullscreenFillsTheScreen) {
    VirtualDisplay display(2560, 1440, dir_);
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    struct Case {
        const char* option;
        uint32_t width, height;
    };
    // The window is 900 high with the screen's aspect ratio unless it fills the screen.
    const Case cases[] = {{"--fullscreen", 2560, 1440}, {"--mute", 1600, 900}, {"--storage", 1600, 900}};
    for (const Case& c : cases) {
        const fs::path shot = dir_ / "window.png";
        fs::remove(shot);
        std::vector<std::string> args{"--frames", "30", "--screenshot", shot.string(), c.option};
        if (std::string(c.option) == "--storage") args.push_back((dir_ / "other").string());
        EXPECT_EQ(run(args, {"DISPLAY=" + display.name(), "SDL_AUDIODRIVER=dummy"}), 0) << c.option << output();
        EXPECT_EQ(png_size(shot), std::make_pair(c.width, c.height)) << c.option << output();
    }
}

TEST_F(HostOptions, MuteSendsNothingToTheSoundDevice) {
    // SDL's disk driver writes what the sound device would play to a file.
    struct Case {
        bool mute;
        bool audible;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        const fs::path sound = dir_ / (c.mute ? "muted.raw" : "sound.raw");
        std::vector<std::string> args{"--headless", "--frames", "120", "--storage", (dir_ / "store").string()};
        if (c.mute) args.push_back("--mute");
        ASSERT_EQ(run(args, {"DISPLAY=", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string()}), 0)
            << output();
        const std::string bytes = read_text(sound);
        const bool audible = bytes.find_first_not_of('\0') != std::string::npos;
        EXPECT_EQ(audible, c.audible) << (c.mute ? "--mute: " : "sound on: ") << bytes.size() << " bytes played";
    }
}

TEST_F(HostOptions, StorageIsWhereTheSavedFilesAppear) {
    const fs::path given = dir_ / "given", environment = dir_ / "environment", home = dir_ / "home", xdg = dir_ / "xdg";
    const std::vector<std::string> env{"DISPLAY=", "SDL_AUDIODRIVER=dummy",
                                       "TESSEL_STORAGE_DIR=" + environment.string(), "HOME=" + home.string(),
                                       "XDG_DATA_HOME=" + xdg.string()};
    ASSERT_EQ(run({"--headless", "--frames", "5", "--storage", given.string()}, env), 0) << output();
    EXPECT_TRUE(fs::exists(given / "pellam_marble_wall" / "wall.ascii")) << output();
    EXPECT_TRUE(empty_folder(environment));
    EXPECT_TRUE(empty_folder(home));
    EXPECT_TRUE(empty_folder(xdg));

    // Without the option the environment decides.
    ASSERT_EQ(run({"--headless", "--frames", "5"}, env), 0) << output();
    EXPECT_TRUE(fs::exists(environment / "pellam_marble_wall" / "wall.ascii")) << output();
    EXPECT_TRUE(empty_folder(home));
}

TEST_F(HostOptions, AScreenshotOfOneFrameIsThatFrame) {
    const fs::path shot = dir_ / "first.png";
    ASSERT_EQ(
        run({"--headless", "--frames", "1", "--screenshot", shot.string(), "--storage", (dir_ / "store").string()},
            {"DISPLAY=", "SDL_AUDIODRIVER=dummy"}),
        0)
        << output();
    EXPECT_EQ(png_size(shot), std::make_pair(2000u, 900u)) << output();
}

}  // namespace
