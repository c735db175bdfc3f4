// Replay files: a recorded run plays back with every frame drawing what was recorded; damaged files are
// refused with a reason, and a frame that draws something else is named.
#include <cstring>
#include <functional>

#include "host_process.hpp"
#include "replay_bytes.hpp"
#include "tessel/host_frame.h"

namespace {

using namespace host_testing;
using namespace std::chrono_literals;

// Each test starts the host through `HostTest::start` and reads its output. `run` waits up to 120
// seconds and returns the exit status with everything the host printed. A run that outlasts the
// wait, or ends by a signal rather than a normal exit, reports status -1.
class HostReplay : public HostTest {
protected:
    /** Runs the host to its end; exit status and output. */
    std::pair<int, std::string> run(const std::vector<std::string>& args) {
        auto host = start(args);
        const std::optional<int> status = host->wait_for(120s);
        // A hang is recorded as a failure here, but the caller still gets -1 and its own checks go
        // on.
        EXPECT_TRUE(status.has_value()) << "the program did not end";
        return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, output()};
    }
};

// One good 90-frame recording is made first, then reused: it is played back whole, and copies of
// it are damaged case by case below.
TEST_F(HostReplay, RecordedRunPlaysBackFrameForFrame) {
    const fs::path recorded = dir_ / "run.replay";
    auto [status, out] = run(
        {"--headless", "--frames", "90", "--storage", (dir_ / "store").string(), "--record-replay", recorded.string()});
    ASSERT_EQ(status, 0) << out;
    const std::string bytes = read_text(recorded);
    ASSERT_GT(bytes.size(), kReplayHeader);
    // The frame count sits at byte 24 of the header, so it must equal the 90 given to `--frames`.
    EXPECT_EQ(get_u32(bytes, 24), 90u);

    // Playback is given only the replay file; no storage, frame count or module option is passed.
    std::tie(status, out) = run({"--play-replay", recorded.string()});
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("all 90 frames match"), std::string::npos) << out;
    // Playing saves nothing into the storage the recording used.
    EXPECT_TRUE(fs::exists(dir_ / "store"));
    EXPECT_FALSE(fs::exists(dir_ / "default-storage" / "pellam_marble_wall" / "wall.ascii"));

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        int status;
        const char* says;
    };
    // Every damaged file is expected to end with status 1, and `says` only needs to appear
    // somewhere in the output. The state-size case lowers the recorded size by one, so its message
    // of 98787 bytes means the good file records 98788.
    const Case cases[] = {
        {"cut short", [](std::string& b) { b.resize(b.size() - 7); }, 1, "it is truncated or corrupted"},
        {"cut inside the header", [](std::string& b) { b.resize(20); }, 1, "it is not a replay file"},
        {"one bit flipped in the state", [](std::string& b) { b[kReplayHeader + 900] ^= 1; }, 1,
         "it is truncated or corrupted"},
        {"not a replay", [](std::string& b) { b = "PNG and other things"; }, 1, "it is not a replay file"},
        {"empty", [](std::string& b) { b.clear(); }, 1, "it is not a replay file"},
        {"a later version", [](std::string& b) { put_u32(b, 8, 2); }, 1, "it is a version 2 replay file"},
        {"another state size", [](std::string& b) { put_u32(b, 20, get_u32(b, 20) - 1); }, 1,
         "it records a module state of 98787 bytes"},
        {"frame count beyond the frames", [](std::string& b) { put_u32(b, 24, 91); }, 1,
         "truncated or corrupted (frame 91)"},
        {"frame count below the frames", [](std::string& b) { put_u32(b, 24, 89); }, 1,
         "it is corrupted (its header counts 89 frames, but it holds 90)"},
        {"no frames counted", [](std::string& b) { put_u32(b, 24, 0); }, 1,
         "it is corrupted (its header counts 0 frames, but it holds 90)"},
        {"a frame too few and bytes after them",
         [](std::string& b) {
             // The header claims 89 frames while the file holds 90, and one extra byte follows
             // them. The expected message shows the trailing byte is what gets reported here, not
             // the count.
             put_u32(b, 24, 89);
             b += '\x01';
             // Edits inside frames are followed by `seal`, unlike the header-only edits above. The
             // one-bit flip without it shows the player would otherwise answer with the general
             // "truncated or corrupted" message instead of naming this fault.
             seal(b);
         },
         1, "it is corrupted (bytes after the last frame)"},
        {"an input word past the input",
         [](std::string& b) {
             const std::size_t at = frame_offset(b, 1);
             // Bytes 6 and 7 of frame 1 are set to 0xffff, an index past the input words, so the
             // frame changes none of them.
             b[at + 6] = '\xff', b[at + 7] = '\xff';
             seal(b);
         },
         1, "frame 1 changes no input word"},
        {"the input of frame 75 asks to quit",
         [](std::string& b) { add_input_change(b, 75, TESSEL_HOST_I32_QUIT_REQUESTED, 1); },
         1, "only 74 of 90 frames were played (the recorded input of frame 75 asks to quit); those match"},
        {"frame 50 recorded another picture",
         [](std::string& b) {
             // The first word of frame 50 is the value playback compares against what the frame
             // draws. Flipping bit 0x10 of it makes frame 50, and only frame 50, differ.
             const std::size_t at = frame_offset(b, 50);
             put_u32(b, at, get_u32(b, at) ^ 0x10);
             seal(b);
         },
         1, "frame 50 of 90 differs"},
    };
    for (const Case& c : cases) {
        // Each case starts from an undamaged copy, and all cases are written over the same file.
        std::string damaged = bytes;
        c.damage(damaged);
        const fs::path file = dir_ / "damaged.replay";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        std::tie(status, out) = run({"--play-replay", file.string()});
        EXPECT_EQ(status, c.status) << c.what << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
    }
}

// Ten seconds played in a window with a real pointer: marbles dropped on the wall, a ramp dragged from
// the shelf, the menu tab opened. Played back headless, every frame draws what it drew.
TEST_F(HostReplay, ASessionPlayedInAWindowPlaysBackFrameForFrame) {
    // Missing tools fail the test rather than skip it.
    ASSERT_TRUE(have("Xvfb") && have("xdotool")) << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
    VirtualDisplay display(2000, 900, dir_);
    ASSERT_TRUE(display.ok());
    const fs::path recorded = dir_ / "session.replay";
    // The same 600-frame recording is made in a real window on the virtual display.
    auto host = start({"--frames", "600", "--storage", (dir_ / "store").string(), "--record-replay", recorded.string()},
                      display.name());
    ASSERT_FALSE(display.host_window().empty()) << output();
    display.xdotool(window_session_script());
    const std::optional<int> status = host->wait_for(60s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output();
    const std::string bytes = read_text(recorded);
    ASSERT_EQ(get_u32(bytes, 24), 600u);
    // The pointer moved and pressed in many frames.
    EXPECT_GT(frames_with_input(bytes, 600), 20);

    auto [played, out] = run({"--play-replay", recorded.string()});
    EXPECT_EQ(played, 0) << out;
    EXPECT_NE(out.find("all 600 frames match"), std::string::npos) << out;
}

// A build whose gravity is a thousandth stronger draws the same frames until a marble has fallen far
// enough to land on another pixel: playing a recording of the real build names that frame, the first
// at which a recording of the stronger build differs.
TEST_F(HostReplay, ABuildWithAnotherGravityIsCaughtAtTheFirstFrameItDrawsOtherwise) {
    // Each recording gets its own storage folder, so neither run starts from a wall the other
    // saved.
    const auto record = [&](const std::string& name, const char* module) {
        const fs::path file = dir_ / (name + ".replay");
        auto [status, out] = run({"--headless", "--frames", "300", "--module", module, "--storage",
                                  (dir_ / (name + "-store")).string(), "--record-replay", file.string()});
        EXPECT_EQ(status, 0) << out;
        return read_text(file);
    };
    const std::string real = record("real", TESSEL_MODULE_PATH);
    const std::string stronger = record("stronger", VARIANT_MODULE_STRONGER_GRAVITY);
    ASSERT_FALSE(real.empty() || stronger.empty());
    uint32_t first = 0;
    // The loop compares the first word of each frame, the drawn value, and stops at the first
    // frame that differs. If no frame differs, `first` stays 0 and the assertion below fails.
    for (uint32_t frame = 1; frame <= 300 && first == 0; ++frame) {
        if (get_u32(real, frame_offset(real, frame)) != get_u32(stronger, frame_offset(stronger, frame))) first = frame;
    }
    ASSERT_GT(first, 1u) << "the two builds should draw the same first frame";

    // The real build's recording is played with the stronger build loaded, so playback must report
    // that same first differing frame and exit with 1.
    auto [status, out] = run({"--play-replay", (dir_ / "real.replay").string(), "--module",
                              VARIANT_MODULE_STRONGER_GRAVITY});
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("frame " + std::to_string(first) + " of 300 differs"), std::string::npos) << out;
}

// Option errors end with status 2, before any run, unlike the replay faults above, which end with
// 1. An empty path is treated the same as a missing one.
TEST_F(HostReplay, ReplayOptionsAreCheckedBeforeAnythingRuns) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--record-replay"}, "--record-replay needs a path"},
        {{"--play-replay", ""}, "--play-replay needs a path"},
        {{"--record-replay", "a", "--play-replay", "b"}, "cannot be used together"},
    };
    for (const Case& c : cases) {
        auto [status, out] = run(c.args);
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

}  // namespace
