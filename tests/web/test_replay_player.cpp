// The wasm32 replay player against the host: runs the host records play back frame for frame on the
// wasm32 build, a build of the module with another physics constant is caught at the frame the host
// catches it, and damaged files are refused with the host's reasons, never with a trap.
#include <algorithm>
#include <cstring>
#include <functional>

#include "app/entry/entry.hpp"
#include "app/persist/persist.hpp"
#include "host/host_process.hpp"
#include "host/replay_bytes.hpp"
#include "tessel/host_frame.h"

namespace {

using namespace host_testing;
using namespace std::chrono_literals;

/** The code of starter wall index, encoded by the module itself. */
std::string starter_code(int32_t index) {
    app_init();
    starter_wall_load(index);
    wall_code_encode();
    return std::string(reinterpret_cast<const char*>(app_persist_code),
                       static_cast<std::size_t>(std::clamp(app_persist_code_length, 0, kCodeCapacity)));
}

/** The line of a player's output that says how playing went: a refusal from "cannot play" on, or
 *  the line about the frames played; empty when there is none. */
std::string verdict(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (const std::size_t at = line.find("cannot play the replay "); at != std::string::npos)
            return line.substr(at);
        for (const char* says : {" frames match", " differs: ", " frames were played "}) {
            if (line.find(says) != std::string::npos) return line;
        }
    }
    return {};
}

struct Played {
    int status = -1;
    std::string output;
};

class ReplayPlayer : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (!fs::exists(PELLAM_REPLAY_PLAYER) || std::string_view(PELLAM_NODE).ends_with("NOTFOUND")) {
            GTEST_SKIP() << "no wasm32 replay player at " PELLAM_REPLAY_PLAYER
                            " (or no node): build it with cmake -S . "
                            "-B build-wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake && ninja -C "
                            "build-wasm replay_player";
        }
    }

    /** Runs the host to its end. */
    Played host(const std::vector<std::string>& args) {
        auto child = start(args);
        const std::optional<int> status = child->wait_for(180s);
        EXPECT_TRUE(status.has_value()) << "the host did not end";
        return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, output()};
    }

    /** Records a headless run of frames into name.replay; the file's bytes. */
    std::string record(const std::string& name, int frames, std::vector<std::string> args = {}) {
        const fs::path file = dir_ / (name + ".replay");
        args.insert(args.end(), {"--headless", "--frames", std::to_string(frames), "--storage",
                                 (dir_ / (name + "-store")).string(), "--record-replay", file.string()});
        const Played run = host(args);
        EXPECT_EQ(run.status, 0) << run.output;
        return read_text(file);
    }

    /** Plays a file on the wasm32 player. */
    Played play(const fs::path& file) { return player({"--pack", PELLAM_GRAPHICS_PACK, file.string()}); }
    Played play(const std::string& name, const std::string& bytes) {
        const fs::path file = dir_ / (name + ".replay");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return play(file);
    }

    /** Runs the wasm32 player with these arguments. */
    Played player(const std::vector<std::string>& args) {
        const fs::path out = dir_ / "player.txt";
        // Saves that reached the storage folder the environment names would land in default-storage;
        // the private folder is made in tmp.
        fs::create_directories(dir_ / "tmp");
        std::vector<std::string> argv{PELLAM_NODE, "--disable-warning=ExperimentalWarning", PELLAM_WASI_RUNNER,
                                      PELLAM_REPLAY_PLAYER};
        argv.insert(argv.end(), args.begin(), args.end());
        Child child(argv,
                    {"TESSEL_STORAGE_DIR=" + (dir_ / "default-storage").string(), "TMPDIR=" + (dir_ / "tmp").string()},
                    out);
        const std::optional<int> status = child.wait_for(180s);
        EXPECT_TRUE(status.has_value()) << "the player did not end";
        Played played{status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, read_text(out)};
        // A trap is never an answer (the runner exits 3 and says where it happened).
        EXPECT_EQ(played.output.find("wasm trap"), std::string::npos) << played.output;
        EXPECT_NE(played.status, 3) << played.output;
        return played;
    }
};

TEST_F(ReplayPlayer, TheStarterWallsPlayBackFrameForFrame) {
    for (int32_t wall = 0; wall < 4; ++wall) {
        const std::string name = "wall-" + std::to_string(wall);
        const std::string bytes = record(name, 240, {"--wall", starter_code(wall)});
        ASSERT_EQ(get_u32(bytes, 24), 240u) << name;
        const Played played = play(dir_ / (name + ".replay"));
        EXPECT_EQ(played.status, 0) << name << ": " << played.output;
        EXPECT_EQ(verdict(played.output), "all 240 frames match") << name << ": " << played.output;
    }
    // Playing saved nothing where the environment points, and left no private folder behind.
    EXPECT_FALSE(fs::exists(dir_ / "default-storage" / "pellam_marble_wall" / "wall.ascii"));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// Ten seconds played in a window with a real pointer: marbles dropped on the wall, a ramp dragged from
// the shelf, the menu tab opened.
TEST_F(ReplayPlayer, ASessionPlayedInAWindowPlaysBackFrameForFrame) {
    ASSERT_TRUE(have("Xvfb") && have("xdotool")) << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
    VirtualDisplay display(2000, 900, dir_);
    ASSERT_TRUE(display.ok());
    const fs::path recorded = dir_ / "session.replay";
    auto host = start({"--frames", "600", "--storage", (dir_ / "store").string(), "--record-replay", recorded.string()},
                      display.name());
    ASSERT_FALSE(display.host_window().empty()) << output();
    display.xdotool(window_session_script());
    const std::optional<int> status = host->wait_for(60s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output();
    const std::string bytes = read_text(recorded);
    ASSERT_EQ(get_u32(bytes, 24), 600u);
    EXPECT_GT(frames_with_input(bytes, 600), 20);

    const Played played = play(recorded);
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_EQ(verdict(played.output), "all 600 frames match") << played.output;
}

// A recording of the build whose gravity is a thousandth stronger, played on the real build: the
// player names the first frame at which the two builds' recordings differ, in the host's words.
TEST_F(ReplayPlayer, ABuildWithAnotherGravityIsCaughtWhereTheHostCatchesIt) {
    const std::string real = record("real", 300);
    const std::string stronger = record("stronger", 300, {"--module", VARIANT_MODULE_STRONGER_GRAVITY});
    ASSERT_FALSE(real.empty() || stronger.empty());
    uint32_t first = 0;
    for (uint32_t frame = 1; frame <= 300 && first == 0; ++frame) {
        if (get_u32(real, frame_offset(real, frame)) != get_u32(stronger, frame_offset(stronger, frame))) first = frame;
    }
    ASSERT_GT(first, 1u) << "the two builds should draw the same first frame";

    const Played played = play(dir_ / "stronger.replay");
    const Played native = host({"--play-replay", (dir_ / "stronger.replay").string()});
    EXPECT_EQ(played.status, 1) << played.output;
    EXPECT_EQ(verdict(played.output).rfind("frame " + std::to_string(first) + " of 300 differs: ", 0), 0u)
        << played.output;
    EXPECT_EQ(native.status, 1) << native.output;
    EXPECT_EQ(verdict(played.output), verdict(native.output)) << native.output;
}

TEST_F(ReplayPlayer, DamagedFilesAreRefusedForTheHostsReasons) {
    const std::string bytes = record("run", 60);
    ASSERT_GT(bytes.size(), kReplayHeader);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* says;
    };
    const Case cases[] = {
        {"cut short", [](std::string& b) { b.resize(b.size() - 7); },
         "it is truncated or corrupted (its checksum does not match)"},
        {"a byte of the checksum flipped", [](std::string& b) { b[29] ^= 0x40; },
         "it is truncated or corrupted (its checksum does not match)"},
        {"another version", [](std::string& b) { put_u32(b, 8, 2); },
         "it is a version 2 replay file; this program plays version 1"},
        {"another state size", [](std::string& b) { put_u32(b, 20, get_u32(b, 20) - 1); },
         "it records a module state of 98787 bytes; this module's has 98788"},
        {"cut inside the header", [](std::string& b) { b.resize(20); }, "it is not a replay file"},
        {"empty", [](std::string& b) { b.clear(); }, "it is not a replay file"},
        {"input of another shape", [](std::string& b) { put_u32(b, 12, 767); }, "host input of another shape"},
        {"frame count beyond the frames", [](std::string& b) { put_u32(b, 24, 61); },
         "it is truncated or corrupted (frame 61)"},
        {"an input word past the input",
         [](std::string& b) {
             const std::size_t at = frame_offset(b, 1);
             b[at + 6] = '\xff', b[at + 7] = '\xff';
             seal(b);
         },
         "it is corrupted (frame 1 changes no input word)"},
        {"a frame more than the count",
         [](std::string& b) {
             put_u32(b, 24, 59);
             seal(b);
         },
         "it is corrupted (its header counts 59 frames, but it holds 60)"},
        {"a frame more than the count and bytes after them",
         [](std::string& b) {
             put_u32(b, 24, 59);
             b += '\x01';
             seal(b);
         },
         "it is corrupted (bytes after the last frame)"},
        {"frame 30 recorded another picture",
         [](std::string& b) {
             const std::size_t at = frame_offset(b, 30);
             put_u32(b, at, get_u32(b, at) ^ 0x10);
             seal(b);
         },
         "frame 30 of 60 differs: "},
        {"a quit request in the input of frame 20",
         [](std::string& b) { add_input_change(b, 20, TESSEL_HOST_I32_QUIT_REQUESTED, 1); },
         "only 19 of 60 frames were played (the recorded input of frame 20 asks to quit); those match"},
    };
    for (const Case& c : cases) {
        std::string damaged = bytes;
        c.damage(damaged);
        const Played played = play("damaged", damaged);
        const Played native = host({"--play-replay", (dir_ / "damaged.replay").string()});
        EXPECT_NE(verdict(played.output).find(c.says), std::string::npos) << c.what << ": " << played.output;
        EXPECT_EQ(verdict(played.output), verdict(native.output)) << c.what << ": " << native.output;
        EXPECT_EQ(played.status, native.status) << c.what;
        EXPECT_EQ(played.status, 1) << c.what;
    }
}

// Files that are not there, or are folders, are refused in the host's words; arguments and the graphics
// pack are checked before anything else.
TEST_F(ReplayPlayer, MissingFilesAndWrongArgumentsAreRefused) {
    fs::create_directories(dir_ / "a-folder.replay");
    for (const fs::path& file : {dir_ / "no-such.replay", dir_ / "a-folder.replay"}) {
        const Played played = play(file);
        const Played native = host({"--play-replay", file.string()});
        EXPECT_EQ(played.status, 1) << played.output;
        EXPECT_EQ(verdict(played.output), verdict(native.output)) << native.output;
    }
    EXPECT_NE(verdict(play(dir_ / "no-such.replay").output).find("No such file or directory"), std::string::npos);

    const std::string replay = (dir_ / "no-such.replay").string();
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{replay}, "--pack is needed"},
        {{"--pack", PELLAM_GRAPHICS_PACK}, "no replay file given"},
        {{"--pack", PELLAM_GRAPHICS_PACK, replay, replay}, "unexpected argument"},
        {{"--pack", PELLAM_GRAPHICS_PACK, "--speed", "2", replay}, "unexpected argument '--speed'"},
        {{"--pack", replay, replay}, "cannot read the graphics pack"},
        {{"--pack", TESSEL_HOST_PROGRAM, replay}, "it is not a graphics pack"},
    };
    for (const Case& c : cases) {
        const Played played = player(c.args);
        EXPECT_EQ(played.status, 2) << c.says << ": " << played.output;
        EXPECT_NE(played.output.find(c.says), std::string::npos) << played.output;
    }
}

}  // namespace
