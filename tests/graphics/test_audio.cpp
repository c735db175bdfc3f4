// Audio voices mixed offline in recording mode, the simulated recording device, and the dummy device.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics_library.hpp"

namespace gfxtest {
namespace {

// The runtime's mixer: volume, pan and stop glide over this many frames; the master bus stays below
// this level.
constexpr int32_t ramp_frames = 256;
// The ceiling the limiter holds the master bus to. The checks allow 1e-6 of float slack. Three
// full-level copies of the 0.5 sound sum to 1.5 and settle exactly at this value.
constexpr float limiter_ceiling = 0.89f;

// Puts the library in recording mode, so each test pulls mixed frames on demand and the checks see
// exact sample values. Every test starts with the constant mono sound loaded in mono_.
class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        // library() is null when the shared library failed to load, and dlerror then holds the
        // loader's message.
        ASSERT_NE(library(), nullptr) << dlerror();
        quiet_mixer();
        // The recording config is set before init. The AudioDevice tests show that mode 0 selects
        // the device path and mode 2 is refused.
        ASSERT_EQ(GFX(tessel_set_recording_audio_config)(1), 1);
        // Zeros select the defaults, which the dummy-device test shows are 48 kHz stereo.
        ASSERT_EQ(GFX(tessel_audio_init)(0, 0, 0), 1);
        mono_ = GFX(tessel_audio_load_wav)(fixture("constant_mono_48k.wav").c_str());  // 4800 frames of 0.5
        ASSERT_GT(mono_, 0);
    }
    void TearDown() override {
        // Order: shut down, drain a second of frames, and only then release the sound.
        GFX(tessel_audio_shutdown)();
        pull(48000);  // stopped voices fade out and the limiter recovers before the next test
        GFX(tessel_audio_release)(mono_);
    }

    /** Pulls frames stereo frames from the mixer. */
    static std::vector<float> pull(int32_t frames) {
        // Prefilling with -9.0 means frames the mixer leaves unwritten fail all_frames or glides
        // instead of passing as silence.
        std::vector<float> samples(2 * static_cast<size_t>(frames), -9.0f);
        // A short count fails the test, but the vector still comes back at full length, prefill
        // included.
        EXPECT_EQ(GFX(tessel_recording_audio_pull_f32_interleaved)(samples.data(), frames), frames);
        return samples;
    }

    /** True when every frame of samples is (left, right). */
    static ::testing::AssertionResult all_frames(const std::vector<float>& samples, float left, float right) {
        // Walks interleaved left/right pairs. An odd trailing sample is skipped, and an empty
        // vector passes.
        for (size_t i = 0; i + 1 < samples.size(); i += 2) {
            // The comparison is exact, so the mixer must produce values such as 0.25 bit for bit.
            if (samples[i] != left || samples[i + 1] != right) {
                return ::testing::AssertionFailure()
                       << "frame " << i / 2 << " is (" << samples[i] << ", " << samples[i + 1] << ")";
            }
        }
        return ::testing::AssertionSuccess();
    }

    /** True when channel's samples (of a constant 0.5 sound) move from `from` to `to` without a step
     *  larger than one ramp step, and end at `to`. */
    static ::testing::AssertionResult glides(const std::vector<float>& samples, float from, float to, int channel = 0) {
        // One ramp step of a 0.5 signal is 0.5 / 256 ≈ 0.00195. A glide from 0 to 0.5 over 256
        // frames passes, but a sudden change of level fails.
        const float step = 0.5f / ramp_frames + 1e-6f;
        // Seeding with `from` makes the first sample prove the glide starts where expected.
        float last = from;
        for (size_t i = channel; i < samples.size(); i += 2) {
            if (std::fabs(samples[i] - last) > step) {
                return ::testing::AssertionFailure()
                       << "jump at frame " << i / 2 << ": " << last << " to " << samples[i];
            }
            last = samples[i];
        }
        if (std::fabs(last - to) > 1e-6f) return ::testing::AssertionFailure() << "ends at " << last;
        return ::testing::AssertionSuccess();
    }

    /** A mono 16-bit WAV file of a sine at half scale. */
    static void write_tone(const std::string& path, int32_t rate, double hz, int32_t frames) {
        std::vector<int16_t> data(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) {
            // 16383.5 is half of 32767, so the loaded sine peaks near 0.5, which the resampling
            // test checks.
            data[static_cast<size_t>(i)] =
                static_cast<int16_t>(std::lround(16383.5 * std::sin(2.0 * M_PI * hz * i / rate)));
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Two bytes per mono 16-bit frame, so 44100 frames give 88200 data bytes.
        const uint32_t bytes = static_cast<uint32_t>(frames) * 2;
        auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
        auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
        std::fwrite("RIFF", 1, 4, f);
        // The RIFF size counts everything after its 8-byte header: "WAVE" (4), the fmt chunk (24)
        // and the data header (8) make 36, plus the samples.
        u32(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, f);
        // fmt chunk: length 16, PCM format 1, one channel, the rate, byte rate = rate × 2, block
        // align 2, and 16 bits per sample.
        u32(16), u16(1), u16(1), u32(static_cast<uint32_t>(rate)), u32(static_cast<uint32_t>(rate) * 2), u16(2),
            u16(16);
        std::fwrite("data", 1, 4, f);
        u32(bytes);
        std::fwrite(data.data(), 2, data.size(), f);
        std::fclose(f);
    }

    // Zero until SetUp loads the sound. Loading also returns 0 on failure.
    int32_t mono_ = 0;
};

// Output is 0.5 × volume, and pan lowers the far side by 1 − |pan|. Volume 2 clamps to 1, pan −3
// clamps to −1, a NaN volume gives silence and a NaN pan gives centre.
TEST_F(Audio, VolumeAndPanScaleTheChannels) {
    struct Case {
        float volume, pan;
        float left, right;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.5f, 0.5f},   {0.5f, -1.0f, 0.25f, 0.0f}, {0.5f, 1.0f, 0.0f, 0.25f},
        {1.0f, -0.5f, 0.5f, 0.25f}, {0.0f, 0.0f, 0.0f, 0.0f},   {2.0f, 0.0f, 0.5f, 0.5f},
        {0.5f, -3.0f, 0.25f, 0.0f}, {NAN, 0.0f, 0.0f, 0.0f},    {1.0f, NAN, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        // Arguments are sound, loop flag, volume and pan.
        const int32_t voice = GFX(tessel_audio_play)(mono_, 0, c.volume, c.pan);
        ASSERT_GT(voice, 0);
        // A one-shot voice is at its level from the first frame, unlike a loop, so all 256 frames
        // match exactly.
        EXPECT_TRUE(all_frames(pull(256), c.left, c.right)) << "volume " << c.volume << " pan " << c.pan;
        GFX(tessel_audio_stop)(voice);
        // Drains the stop glide so the next case starts from silence.
        pull(ramp_frames);
    }
}

TEST_F(Audio, OneShotEndsAndLoopGoesOn) {
    const int32_t once = GFX(tessel_audio_play)(mono_, 0, 1.0f, 0.0f);
    ASSERT_GT(once, 0);
    // The sound's 4800 frames at 0.5, after which the voice reports stopped and the output is
    // silent.
    EXPECT_TRUE(all_frames(pull(4800), 0.5f, 0.5f));
    EXPECT_EQ(GFX(tessel_audio_voice_is_playing)(once), 0);
    EXPECT_TRUE(all_frames(pull(100), 0.0f, 0.0f));

    const int32_t loop = GFX(tessel_audio_play)(mono_, 1, 1.0f, 0.0f);
    ASSERT_GT(loop, 0);
    EXPECT_TRUE(glides(pull(ramp_frames), 0.0f, 0.5f));  // a loop glides in
    // 12000 frames is 2.5 passes over the 4800-frame sound, so the loop wraps without a gap.
    EXPECT_TRUE(all_frames(pull(12000), 0.5f, 0.5f));
    EXPECT_EQ(GFX(tessel_audio_voice_is_playing)(loop), 1);
}

TEST_F(Audio, StopSilencesAndTheOldHandleIsRefused) {
    const int32_t voice = GFX(tessel_audio_play)(mono_, 1, 1.0f, 0.0f);
    ASSERT_GT(voice, 0);
    // Lets the glide-in finish, so the stop fades from 0.5.
    pull(ramp_frames);
    GFX(tessel_audio_stop)(voice);
    // is_playing drops to 0 at once, while the fade is still audible.
    EXPECT_EQ(GFX(tessel_audio_voice_is_playing)(voice), 0);
    EXPECT_TRUE(glides(pull(ramp_frames), 0.5f, 0.0f));
    EXPECT_TRUE(all_frames(pull(100), 0.0f, 0.0f));
    // Handles are not reused, so the old handle stays distinct from the new voice.
    const int32_t next = GFX(tessel_audio_play)(mono_, 1, 0.5f, 0.0f);
    ASSERT_GT(next, 0);
    EXPECT_NE(next, voice);
    pull(ramp_frames);
    GFX(tessel_audio_voice_set_volume_pan)(voice, 1.0f, 1.0f);  // the stale handle reaches nothing
    GFX(tessel_audio_stop)(voice);
    // The new voice gives 0.5 × 0.5 = 0.25, untouched by the stale handle's set and stop.
    EXPECT_TRUE(all_frames(pull(ramp_frames), 0.25f, 0.25f));
    EXPECT_EQ(GFX(tessel_audio_voice_is_playing)(0), 0);
    // Handle 0 is refused both as a voice and as a sound.
    EXPECT_EQ(GFX(tessel_audio_play)(0, 0, 1.0f, 0.0f), 0);
    EXPECT_EQ(GFX(tessel_audio_play)(voice, 0, 1.0f, 0.0f), 0);  // a voice handle is no sound
}

TEST_F(Audio, PauseHoldsThePlace) {
    const int32_t voice = GFX(tessel_audio_play)(mono_, 0, 1.0f, 0.0f);
    ASSERT_GT(voice, 0);
    // 4000 of the 4800 frames are played, leaving 800.
    pull(4000);
    GFX(tessel_audio_voice_set_paused)(voice, 1);
    // Pausing silences at once, with no glide.
    EXPECT_TRUE(all_frames(pull(3000), 0.0f, 0.0f));
    EXPECT_EQ(GFX(tessel_audio_voice_is_playing)(voice), 1);
    GFX(tessel_audio_voice_set_paused)(voice, 0);
    // Exactly the remaining 800 frames follow the resume, and then the voice ends, so the paused
    // frames consumed none of the sound.
    EXPECT_TRUE(all_frames(pull(800), 0.5f, 0.5f));
    EXPECT_EQ(GFX(tessel_audio_voice_is_playing)(voice), 0);
}

TEST_F(Audio, VolumeAndPanChangeWhilePlaying) {
    const int32_t voice = GFX(tessel_audio_play)(mono_, 1, 1.0f, 0.0f);
    ASSERT_GT(voice, 0);
    pull(ramp_frames);
    // Volume 0.5 at pan 1 targets left 0 and right 0.25, and both channels glide over the same 256
    // frames.
    GFX(tessel_audio_voice_set_volume_pan)(voice, 0.5f, 1.0f);
    const std::vector<float> ramp = pull(ramp_frames);
    EXPECT_TRUE(glides(ramp, 0.5f, 0.0f, 0));
    EXPECT_TRUE(glides(ramp, 0.5f, 0.25f, 1));
    EXPECT_TRUE(all_frames(pull(10), 0.0f, 0.25f));
}

TEST_F(Audio, OtherRatesAreResampled) {
    const int32_t stereo = GFX(tessel_audio_load_wav)(fixture("constant_stereo_24k.wav").c_str());  // 2400 frames
    ASSERT_GT(stereo, 0);
    const int32_t voice = GFX(tessel_audio_play)(stereo, 0, 1.0f, 0.0f);
    ASSERT_GT(voice, 0);
    // 2400 frames at 24 kHz become 4800 at 48 kHz. Pan 0 leaves the stereo fixture's (0.25, −0.25)
    // unchanged.
    EXPECT_TRUE(all_frames(pull(4798), 0.25f, -0.25f));  // twice as many frames at 48 kHz
    // The last two frames are pulled without being compared; only after them has the voice ended.
    pull(2);
    EXPECT_EQ(GFX(tessel_audio_voice_is_playing)(voice), 0);

    // Looping, the frames between its last frame and its first again are the sound's too: no dip
    // toward silence at any of ten wraps.
    const int32_t loop = GFX(tessel_audio_play)(stereo, 1, 1.0f, 0.0f);
    ASSERT_GT(loop, 0);
    EXPECT_TRUE(glides(pull(ramp_frames), 0.0f, 0.25f));
    // 48000 frames is ten passes of 4800 output frames, hence ten wraps.
    EXPECT_TRUE(all_frames(pull(48000), 0.25f, -0.25f));
    GFX(tessel_audio_stop)(loop);
    pull(ramp_frames);
    GFX(tessel_audio_release)(stereo);
}

TEST_F(Audio, LoudSumsAreLimitedWithoutClipping) {
    // Three looping voices at 0.5 would sum to 1.5 unlimited.
    for (int i = 0; i < 3; ++i) ASSERT_GT(GFX(tessel_audio_play)(mono_, 1, 1.0f, 0.0f), 0);
    // The sum rises from 0 to 1.5 during the glide-in, and no sample may pass the ceiling at any
    // point.
    for (float v : pull(ramp_frames)) EXPECT_LE(v, limiter_ceiling + 1e-6f);
    // Once settled, the output sits exactly at the ceiling, a gain of about 0.89 / 1.5.
    for (float v : pull(500)) EXPECT_NEAR(v, limiter_ceiling, 1e-6f);
}

// A crowded wall: 40 voices of a decaying tone, started over a second, never go past the ceiling, and
// the limiter lets go once the crowd is gone.
TEST_F(Audio, CrowdNeverClipsAndTheLimiterRecovers) {
    std::vector<int32_t> voices;
    float peak = 0.0f;
    for (int i = 0; i < 40; ++i) {
        // Even i plays once and odd i loops, while pans cycle through −1, −0.5, 0, 0.5 and 1. With
        // 1200 frames per start, 40 starts span 48000 frames, one second at 48 kHz.
        voices.push_back(GFX(tessel_audio_play)(mono_, i % 2, 1.0f, (i % 5) * 0.5f - 1.0f));
        ASSERT_GT(voices.back(), 0);
        for (float v : pull(1200)) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LE(peak, limiter_ceiling + 1e-6f);
    // A peak above 0.85 shows the output stays near the ceiling rather than being held far below
    // it.
    EXPECT_GT(peak, 0.85f);
    for (int32_t v : voices) GFX(tessel_audio_stop)(v);
    pull(48000);
    const int32_t alone = GFX(tessel_audio_play)(mono_, 0, 0.5f, 0.0f);
    ASSERT_GT(alone, 0);
    // An exact 0.5 × 0.5 = 0.25 shows the limiter has stopped reducing gain.
    EXPECT_TRUE(all_frames(pull(100), 0.25f, 0.25f));
}

// A 1 kHz tone recorded at 44.1 kHz plays at 1 kHz at the 48 kHz mix rate.
TEST_F(Audio, AnyRateIsResampledToTheMixRate) {
    const std::string path = ::testing::TempDir() + "tone_44k.wav";
    // 44100 frames at 44.1 kHz is one second of tone.
    write_tone(path, 44100, 1000.0, 44100);
    const int32_t tone = GFX(tessel_audio_load_wav)(path.c_str());
    ASSERT_GT(tone, 0);
    ASSERT_GT(GFX(tessel_audio_play)(tone, 0, 1.0f, 0.0f), 0);
    const std::vector<float> out = pull(48000);
    int crossings = 0;
    float peak = 0.0f;
    // Scans only the left channel. A sample of exactly 0 counts as non-negative.
    for (size_t i = 2; i < out.size(); i += 2) {
        crossings += (out[i - 2] < 0.0f) != (out[i] < 0.0f) ? 1 : 0;
        peak = std::max(peak, std::fabs(out[i]));
    }
    // One second at 48 kHz holds 1000 periods, with a tolerance of four crossings.
    EXPECT_NEAR(crossings, 2000, 4);  // two per period
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    GFX(tessel_audio_release)(tone);
}

TEST_F(Audio, ReleasedSoundStopsItsVoices) {
    // A separate load, so releasing it leaves mono_ intact.
    const int32_t sound = GFX(tessel_audio_load_wav)(fixture("constant_mono_48k.wav").c_str());
    const int32_t voice = GFX(tessel_audio_play)(sound, 1, 1.0f, 0.0f);
    ASSERT_GT(voice, 0);
    GFX(tessel_audio_release)(sound);
    EXPECT_EQ(GFX(tessel_audio_voice_is_playing)(voice), 0);
    EXPECT_EQ(GFX(tessel_audio_play)(sound, 0, 1.0f, 0.0f), 0);
    // Releases an already-released handle a second time.
    GFX(tessel_audio_release)(sound);
}

TEST_F(Audio, BadFilesLoadNothing) {
    EXPECT_EQ(GFX(tessel_audio_load_wav)(fixture("no_such.wav").c_str()), 0);
    // A file that exists but is not a WAV is refused.
    EXPECT_EQ(GFX(tessel_audio_load_wav)(fixture("quadrants.svg").c_str()), 0);
    EXPECT_EQ(GFX(tessel_audio_load_wav)(""), 0);
    EXPECT_EQ(GFX(tessel_audio_load_wav)(nullptr), 0);
}

TEST_F(Audio, PushedStreamIsMixedInAndUnderrunsCounted) {
    EXPECT_EQ(GFX(tessel_audio_get_channels)(), 2);
    EXPECT_EQ(GFX(tessel_audio_get_sample_rate)(), 48000);
    std::vector<float> stream(200);
    for (size_t i = 0; i < stream.size(); i += 2) stream[i] = 0.1f, stream[i + 1] = -0.1f;
    const int32_t underruns = GFX(tessel_audio_get_underruns)();
    // The count is in frames, so 100 frames read 200 floats.
    EXPECT_EQ(GFX(tessel_audio_push_f32_interleaved)(stream.data(), 100), 100);
    EXPECT_EQ(GFX(tessel_audio_get_queued_frames)(), 100);
    EXPECT_TRUE(all_frames(pull(100), 0.1f, -0.1f));
    EXPECT_EQ(GFX(tessel_audio_get_queued_frames)(), 0);
    // With the queue empty, this pull of 10 frames adds exactly one underrun, not one per frame.
    pull(10);
    EXPECT_EQ(GFX(tessel_audio_get_underruns)(), underruns + 1);
    EXPECT_EQ(GFX(tessel_audio_push_f32_interleaved)(nullptr, 10), 0);
    EXPECT_EQ(GFX(tessel_audio_push_f32_interleaved)(stream.data(), -1), 0);
}

TEST_F(Audio, MusicAndEffects) {
    // Music is addressed by the sound handle rather than by a voice handle, and play_music returns
    // 1 on success.
    EXPECT_EQ(GFX(tessel_audio_play_music)(mono_, 1, 0.5f), 1);
    pull(ramp_frames);
    // After the glide, volume 0.5 gives 0.25.
    EXPECT_TRUE(all_frames(pull(10), 0.25f, 0.25f));
    GFX(tessel_audio_set_music_volume)(mono_, 1.0f);
    pull(ramp_frames);
    EXPECT_TRUE(all_frames(pull(10), 0.5f, 0.5f));
    GFX(tessel_audio_pause_music)(mono_, 1);
    // Pausing music is silent at once.
    EXPECT_TRUE(all_frames(pull(10), 0.0f, 0.0f));
    GFX(tessel_audio_pause_music)(mono_, 0);
    const int32_t effect = GFX(tessel_audio_play_effect)(mono_, 0.5f);
    EXPECT_GT(effect, 0);
    // The effect's 0.5 × 0.5 adds to the music's 0.5 to give 0.75.
    EXPECT_TRUE(all_frames(pull(10), 0.75f, 0.75f));
    GFX(tessel_audio_stop_music)(mono_);
    pull(ramp_frames);
    // After the music stop and its glide, only the effect's 0.25 is left.
    EXPECT_TRUE(all_frames(pull(10), 0.25f, 0.25f));
    EXPECT_EQ(GFX(tessel_audio_play_music)(0, 1, 1.0f), 0);
}

TEST_F(Audio, SimulatedDeviceAdvancesByPeriodsAndReportsHealth) {
    // The good config. Each rejected config below differs from {16, 1, 0, 0} in one field.
    const TesselRecordingAudioDeviceConfigV1 config{16, 1, 0, 256};
    EXPECT_EQ(GFX(tessel_recording_audio_configure_device_v1)(&config), 1);
    for (const TesselRecordingAudioDeviceConfigV1 bad :
         {TesselRecordingAudioDeviceConfigV1{12, 1, 0, 0}, {16, 2, 0, 0}, {16, 1, 100, 0}, {16, 1, 0, 1u << 20}}) {
        EXPECT_EQ(GFX(tessel_recording_audio_configure_device_v1)(&bad), 0);
    }
    EXPECT_EQ(GFX(tessel_recording_audio_configure_device_v1)(nullptr), 0);

    const int32_t voice = GFX(tessel_audio_play)(mono_, 0, 1.0f, 0.0f);
    ASSERT_GT(voice, 0);
    std::vector<float> out(2 * 1000);
    EXPECT_EQ(GFX(tessel_recording_audio_set_device_state_v1)(1, 1), 1);  // paused: silence, the voice waits
    // advance fills every requested frame even while paused.
    EXPECT_EQ(GFX(tessel_recording_audio_advance_v1)(out.data(), 1000), 1000);
    EXPECT_TRUE(all_frames(out, 0.0f, 0.0f));
    EXPECT_EQ(GFX(tessel_recording_audio_set_device_state_v1)(1, 0), 1);
    EXPECT_EQ(GFX(tessel_recording_audio_advance_v1)(out.data(), 1000), 1000);
    EXPECT_TRUE(all_frames(out, 0.5f, 0.5f));

    TesselRecordingAudioHealthV1 health{};
    // The caller states its buffer size. A size of 40 is refused, and the filled size is at least
    // 60.
    health.size = sizeof health;
    ASSERT_EQ(GFX(tessel_recording_audio_get_health_v1)(&health), 1);
    EXPECT_EQ(health.version, 1u);
    EXPECT_GE(health.size, 60u);
    EXPECT_EQ(health.counters[0], 48000u);
    // Equals the configured device's last field, 256.
    EXPECT_EQ(health.counters[1], 256u);
    EXPECT_EQ(health.counters[2], 1u);
    EXPECT_EQ(health.counters[3], 0u);
    EXPECT_GE(health.counters[4], 4u);                  // 1000 frames in periods of 256
    EXPECT_EQ(health.counters[6], 1u);                  // the voice still plays
    const uint64_t total_frames = health.total_frames;  // packed: copied out before gtest takes a reference
    // Counts both advances, including the paused one.
    EXPECT_GE(total_frames, 2000u);
    TesselRecordingAudioHealthV1 small{};
    small.size = 40;
    EXPECT_EQ(GFX(tessel_recording_audio_get_health_v1)(&small), 0);
}

TEST(AudioDevice, DummyDeviceOpensWithoutASoundCard) {
    ASSERT_NE(library(), nullptr) << dlerror();
    // Mode 0 uses a device, the dummy one here, so pulling frames is refused.
    ASSERT_EQ(GFX(tessel_set_recording_audio_config)(0), 1);
    float frame[2] = {};
    EXPECT_EQ(GFX(tessel_recording_audio_pull_f32_interleaved)(frame, 1), 0);  // no pulling from a device
    EXPECT_EQ(GFX(tessel_audio_init)(44100, 1, 0), 0);                         // stereo only
    EXPECT_EQ(GFX(tessel_audio_init)(1000, 0, 0), 0);
    // A last argument of 7 is refused where 512 is accepted.
    EXPECT_EQ(GFX(tessel_audio_init)(0, 0, 7), 0);
    ASSERT_EQ(GFX(tessel_audio_init)(0, 0, 512), 1);
    EXPECT_EQ(GFX(tessel_audio_is_available)(), 1);
    EXPECT_EQ(GFX(tessel_audio_get_sample_rate)(), 48000);
    EXPECT_EQ(GFX(tessel_audio_get_channels)(), 2);
    GFX(tessel_audio_shutdown)();
    EXPECT_EQ(GFX(tessel_set_recording_audio_config)(2), 0);
    // Leaves the library in recording mode for the tests that follow.
    EXPECT_EQ(GFX(tessel_set_recording_audio_config)(1), 1);
}

// The device thread mixes while this thread starts, changes, stops and releases voices and sounds.
TEST(AudioDevice, ControlCallsRaceTheDeviceThread) {
    ASSERT_NE(library(), nullptr) << dlerror();
    ASSERT_EQ(GFX(tessel_set_recording_audio_config)(0), 1);
    // A device thread now mixes in the background.
    ASSERT_EQ(GFX(tessel_audio_init)(0, 0, 256), 1);
    for (int round = 0; round < 20; ++round) {
        const int32_t sound = GFX(tessel_audio_load_wav)(fixture("constant_mono_48k.wav").c_str());
        ASSERT_GT(sound, 0);
        int32_t voices[40] = {};
        for (int i = 0; i < 200; ++i) {
            // A ring of 40 slots, each stopping its previous voice before reuse. On the first pass
            // the stop gets handle 0.
            int32_t& v = voices[i % 40];
            GFX(tessel_audio_stop)(v);
            // Every third voice loops.
            v = GFX(tessel_audio_play)(sound, i % 3 == 0, 0.5f, 0.0f);
            EXPECT_GT(v, 0);
            // Touches the slot seven ahead, which may hold 0, a stopped voice or a live one.
            GFX(tessel_audio_voice_set_volume_pan)(voices[(i + 7) % 40], 0.3f, -0.5f);
            GFX(tessel_audio_voice_is_playing)(voices[(i + 3) % 40]);
        }
        GFX(tessel_audio_release)(sound);  // while voices of it still sound
        // After the release none of its voices plays, loops included.
        for (int32_t v : voices) EXPECT_EQ(GFX(tessel_audio_voice_is_playing)(v), 0);
    }
    GFX(tessel_audio_shutdown)();
    EXPECT_EQ(GFX(tessel_set_recording_audio_config)(1), 1);
}

}  // namespace
}  // namespace gfxtest
