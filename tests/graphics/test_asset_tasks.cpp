// Asynchronous asset loading: request, poll, take the handle, cancel.
#include <chrono>
#include <thread>

#include "graphics_library.hpp"

namespace gfxtest {
namespace {

// Poll state of a task whose load finished and whose handle can be taken; settle() and the tests
// compare against it.
constexpr int32_t ready = 3;
// Poll state of a task whose load could not finish, as for a missing file; such a task yields no
// handle.
constexpr int32_t failed = 4;

/** Polls a task until it settles (ready or failed) and returns that state; 0 if it never does. */
int32_t settle(int32_t task) {
    // At most 2000 polls 5 ms apart, so a task gets roughly ten seconds before settle() gives up
    // and returns 0.
    for (int i = 0; i < 2000; ++i) {
        const int32_t state = GFX(tessel_asset_task_poll)(task);
        // A poll of 0 means the library knows no such task, for example one already taken or
        // cancelled, so waiting longer cannot change it. A timeout also returns 0, so a caller
        // cannot tell the two apart.
        if (state == ready || state == failed || state == 0) return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

class AssetTasks : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // quiet_mixer leaves recording audio on with no voices and no fades, so the first frame
        // pulled in the audio test holds only the new sound.
        quiet_mixer();
        ASSERT_EQ(GFX(tessel_set_recording_audio_config)(1), 1);
    }
};

TEST_F(AssetTasks, SpriteTaskDeliversAUsableSprite) {
    // A positive value is a task id; the load runs in the background and the sprite is rasterised
    // at 20 x 20.
    const int32_t task = GFX(tessel_asset_request_sprite)(fixture("quadrants.svg").c_str(), 20, 20);
    ASSERT_GT(task, 0);
    ASSERT_EQ(settle(task), ready);
    const int32_t sprite = GFX(tessel_asset_task_take_handle)(task);
    ASSERT_GT(sprite, 0);
    // After the handle is taken the task id is unknown to the library: a poll and a second take
    // both give 0.
    EXPECT_EQ(GFX(tessel_asset_task_poll)(task), 0);  // taking the handle ends the task
    EXPECT_EQ(GFX(tessel_asset_task_take_handle)(task), 0);

    Frame frame;
    frame.clear(0, 0, 0);
    frame.sprite_at(sprite, 0, 0, 20, 20);
    frame.complete();
    frame.submit();
    // Tolerance 0: the quadrants fixture is pure red at (5, 5) of a 20 x 20 draw at the origin.
    EXPECT_TRUE(pixel_near(capture(), 5, 5, 255, 0, 0, 0));
    GFX(tessel_gfx_release_sprite)(sprite);
}

TEST_F(AssetTasks, AudioTaskDeliversAPlayableSound) {
    const int32_t task = GFX(tessel_asset_request_audio)(fixture("constant_mono_48k.wav").c_str());
    ASSERT_GT(task, 0);
    ASSERT_EQ(settle(task), ready);
    const int32_t sound = GFX(tessel_asset_task_take_handle)(task);
    ASSERT_GT(sound, 0);
    const int32_t voice = GFX(tessel_audio_play)(sound, 0, 1.0f, 0.0f);
    ASSERT_GT(voice, 0);
    float frame[2] = {};
    // One interleaved stereo frame is two floats; the return value is the number of frames
    // delivered.
    ASSERT_EQ(GFX(tessel_recording_audio_pull_f32_interleaved)(frame, 1), 1);
    // The constant fixture makes the very first left sample exactly 0.5, so the comparison is
    // exact and not within a tolerance.
    EXPECT_EQ(frame[0], 0.5f);
    GFX(tessel_audio_release)(sound);
}

TEST_F(AssetTasks, MissingFilesFail) {
    // A missing file still gets a task id; the failure only shows when the task is polled.
    for (const int32_t task : {GFX(tessel_asset_request_sprite)(fixture("no_such.svg").c_str(), 20, 20),
                               GFX(tessel_asset_request_audio)(fixture("no_such.wav").c_str())}) {
        ASSERT_GT(task, 0);
        EXPECT_EQ(settle(task), failed);
        EXPECT_EQ(GFX(tessel_asset_task_take_handle)(task), 0);
        // Cancelling a failed task ends it, so the next poll reports an unknown task (0).
        GFX(tessel_asset_task_cancel)(task);
        EXPECT_EQ(GFX(tessel_asset_task_poll)(task), 0);
    }
}

TEST_F(AssetTasks, BadRequestsGetNoTask) {
    // Null or empty paths and a negative size are refused at once with task id 0. Ids 0, -1 and
    // one never issued all read as unknown, and cancel(0) must simply return.
    EXPECT_EQ(GFX(tessel_asset_request_sprite)(nullptr, 20, 20), 0);
    EXPECT_EQ(GFX(tessel_asset_request_sprite)("", 20, 20), 0);
    EXPECT_EQ(GFX(tessel_asset_request_sprite)(fixture("quadrants.svg").c_str(), -1, 20), 0);
    EXPECT_EQ(GFX(tessel_asset_request_audio)(nullptr), 0);
    EXPECT_EQ(GFX(tessel_asset_task_poll)(0), 0);
    EXPECT_EQ(GFX(tessel_asset_task_poll)(12345), 0);
    EXPECT_EQ(GFX(tessel_asset_task_take_handle)(-1), 0);
    GFX(tessel_asset_task_cancel)(0);
}

TEST_F(AssetTasks, CancelEndsTasksAtAnyState) {
    // Many requests at once: some are cancelled while queued or loading, some after they are ready.
    std::vector<int32_t> tasks;
    // Sprite and audio requests alternate: the 12 even indices are sprites, the 12 odd ones are
    // audio.
    for (int i = 0; i < 24; ++i) {
        tasks.push_back(i % 2 == 0 ? GFX(tessel_asset_request_sprite)(fixture("ramp.svg").c_str(), 320, 40)
                                   : GFX(tessel_asset_request_audio)(fixture("constant_mono_48k.wav").c_str()));
        ASSERT_GT(tasks.back(), 0);
    }
    // The sprites are cancelled at once, while they may still be queued or loading.
    for (size_t i = 0; i < tasks.size(); i += 2) GFX(tessel_asset_task_cancel)(tasks[i]);
    // The audio tasks are first settled to ready and then cancelled, so a task cancelled with its
    // handle untaken is covered too.
    for (size_t i = 1; i < tasks.size(); i += 2) {
        EXPECT_EQ(settle(tasks[i]), ready);
        GFX(tessel_asset_task_cancel)(tasks[i]);
    }
    // Every task, whatever its state when cancelled, must now be gone and give no handle.
    for (const int32_t task : tasks) {
        EXPECT_EQ(GFX(tessel_asset_task_poll)(task), 0);
        EXPECT_EQ(GFX(tessel_asset_task_take_handle)(task), 0);
    }
}

}  // namespace
}  // namespace gfxtest
