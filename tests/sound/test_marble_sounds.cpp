// Marble sounds against a fake audio provider: impact voices, takes, loudness, rolling loops, and
// silence while sound is off.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "app/entry/entry.hpp"
#include "app/sound/sound.hpp"
#include "app/world/world.hpp"
#include "tessel_dynload/services.hpp"

namespace {

/** Every audio call the module made, in order. */
struct Call {
    // Calls other than the four voice calls are logged as other, so a release shows up in the
    // total size of calls but not in any of the four counted kinds.
    enum Kind { play, stop, is_playing, set_volume_pan, other } kind;
    int32_t handle;  // the sound for play, else the voice
    float volume;
    float pan;
};

// This log, the set of live voices and the voice counter are shared by every test. SetUp clears
// the first two but never resets next_voice, so voice numbers keep rising across tests and a stale
// handle from an earlier test never matches a new voice.
std::vector<Call> calls;
std::set<int32_t> playing;
int32_t next_voice = 1000;

// The sound handle, volume and pan are logged, the second argument is ignored, and a fresh voice
// is marked playing and returned.
int32_t fake_play(int32_t sound, int32_t, float volume, float pan) {
    calls.push_back({Call::play, sound, volume, pan});
    playing.insert(next_voice);
    return next_voice++;
}
// Erasing the voice makes later is_playing queries return 0; stopping a voice that is not playing
// is still logged.
void fake_stop(int32_t voice) {
    calls.push_back({Call::stop, voice, 0.0f, 0.0f});
    playing.erase(voice);
}
// Voices never end on their own here, so a voice reports playing until the module itself stops it.
int32_t fake_is_playing(int32_t voice) {
    calls.push_back({Call::is_playing, voice, 0.0f, 0.0f});
    return playing.count(voice) != 0 ? 1 : 0;
}
// Changing volume or pan is only logged and leaves the voice playing.
void fake_set_volume_pan(int32_t voice, float volume, float pan) {
    calls.push_back({Call::set_volume_pan, voice, volume, pan});
}
void fake_release(int32_t) { calls.push_back({Call::other, 0, 0.0f, 0.0f}); }

// Assertions recover the take or clip from a played handle, e.g. take 7 is sound 507.
constexpr int32_t kHitSound = 500;   // take t is sound 500 + t
constexpr int32_t kRollSound = 600;  // clip c is sound 600 + c

class MarbleSounds : public ::testing::Test {
protected:
    // The fake API is installed before app_init, and the asset tables are then overwritten as
    // loaded, so every take and clip has a handle without any loading. Tests that loop over cases
    // call SetUp again to reset state between cases.
    void SetUp() override {
        TesselAudioHostApi api{};
        api.play = fake_play;
        api.stop = fake_stop;
        api.voice_is_playing = fake_is_playing;
        api.voice_set_volume_pan = fake_set_volume_pan;
        api.release = fake_release;
        tessel::install_audio_host_api(api);
        app_init();
        sim_clear_marbles();
        // Every recording loaded.
        for (int32_t i = 0; i < kHitAssetCount; ++i) {
            app_audio_hit_assets_handle[i] = kHitSound + i;
            app_audio_hit_assets_request[i] = 0;
            app_audio_hit_assets_state[i] = kAssetReady;
        }
        for (int32_t i = 0; i < kRollAssetCount; ++i) {
            app_audio_roll_assets_handle[i] = kRollSound + i;
            app_audio_roll_assets_request[i] = 0;
            app_audio_roll_assets_state[i] = kAssetReady;
        }
        // The volume of 80 appears in later tests as the 0.8 factor between a voice's gain and the
        // volume sent to play or set_volume_pan.
        app_settings_sound_on = 1;
        app_settings_volume = 80;
        // Stopping and clearing happen before the log is cleared, so calls made while resetting
        // never count toward a test's expectations.
        audio_stop_all();
        events_clear();
        calls.clear();
        playing.clear();
    }
    // Removing the fake keeps later tests from calling into this fixture's functions.
    void TearDown() override { tessel::install_audio_host_api(std::nullopt); }

    /** One sound tick with the given events. */
    static void tick(std::initializer_list<float> strengths, int32_t sound = 2) {
        // Events are cleared first so a tick carries only the listed impacts. All events share the
        // same sound, marble kind and position and differ only in strength; an empty list still
        // runs audio_update, which ages impact voices and steps rolling loops.
        events_clear();
        for (float s : strengths) events_push(sound, kMarbleGlass, -1, s, 400.0f, 100.0f, 0, -1);
        audio_update();
    }
    /** Marble slot i rolling on a surface. */
    static void roll(int32_t i, int32_t id, float speed, int32_t surface = 0) {
        // Load and fade of 1 give the base rolling loudness that the tests' target formulas
        // assume.
        app_sim_marbles_active[i] = 1;
        app_sim_marbles_id[i] = id;
        app_sim_marbles_kind[i] = kMarbleGlass;
        app_sim_marbles_touching[i] = 1;
        app_sim_marbles_touch_surface[i] = surface;
        app_sim_marbles_roll_speed[i] = speed;
        app_sim_marbles_load[i] = 1.0f;
        app_sim_marbles_fade[i] = 1.0f;
        app_sim_marbles_x[i] = 0.0f;
    }
    // Counts logged calls of one kind since the log was last cleared.
    static int count(Call::Kind kind) {
        int n = 0;
        for (const Call& c : calls) n += c.kind == kind ? 1 : 0;
        return n;
    }
};

// Two rolling marbles plus three impacts give the five live voices asserted below.
TEST_F(MarbleSounds, SoundOffStopsEveryVoiceAndThenMakesNoCall) {
    roll(0, 5, 900.0f);
    roll(3, 6, 600.0f, 2);
    tick({2000.0f, 800.0f, 3000.0f});
    ASSERT_EQ(playing.size(), 5u);

    // Only the log is cleared; the five voices stay live in the fake so their stops can be
    // counted.
    app_settings_sound_on = 0;
    calls.clear();
    tick({2000.0f});
    // Exactly five calls means the impact pushed in this tick is not played and nothing but the
    // stops is sent.
    EXPECT_EQ(count(Call::stop), 5);
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_TRUE(playing.empty());
    for (int32_t h : app_audio_hit_voices_handle) EXPECT_EQ(h, 0);
    for (int32_t h : app_audio_roll_voices_handle) EXPECT_EQ(h, 0);

    calls.clear();
    // Ten more ticks with impacts and both marbles still rolling make no call at all, not even
    // is_playing queries.
    for (int t = 0; t < 10; ++t) tick({2000.0f, 500.0f});
    EXPECT_TRUE(calls.empty());
    for (int32_t h : app_audio_hit_voices_handle) EXPECT_EQ(h, 0);
    for (int32_t h : app_audio_roll_voices_handle) EXPECT_EQ(h, 0);
}

// Both cases fill every impact voice with a full-strength hit and then expect the next hit to stop
// slot 0 before playing. With one hit per tick slot 0 is the oldest; with all hits in one tick
// ages are equal and the tie goes to slot 0.
TEST_F(MarbleSounds, SeventeenthImpactStealsTheOldest) {
    struct Case {
        const char* name;
        bool one_tick;  // all 17 in one tick (equal ages) or one per tick
    };
    for (const Case c : {Case{"one per tick", false}, Case{"same tick", true}}) {
        SCOPED_TRACE(c.name);
        // TEST_F runs SetUp only once, so each case resets the module itself.
        SetUp();
        if (c.one_tick) {
            tick({5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f,
                  5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f});
        } else {
            // Sixteen ticks stay well under the 30-tick life, so no voice has expired when the
            // extra hit arrives.
            for (int t = 0; t < 16; ++t) tick({5000.0f});  // loudness 1: 30 ticks each
        }
        for (int32_t i = 0; i < kHitVoiceCount; ++i) ASSERT_GT(app_audio_hit_ttl[i], 0);
        const int32_t first = app_audio_hit_voices_handle[0];
        const int32_t second = app_audio_hit_voices_handle[1];
        calls.clear();
        audio_play_hit(1.0f, 0.0f, kHitGlass);
        ASSERT_GE(calls.size(), 2u);
        // The stop must come first and name the old voice, so the stolen slot never holds two
        // voices at once.
        EXPECT_EQ(calls[0].kind, Call::stop);
        EXPECT_EQ(calls[0].handle, first);
        EXPECT_EQ(calls[1].kind, Call::play);
        EXPECT_NE(app_audio_hit_voices_handle[0], first);
        EXPECT_EQ(app_audio_hit_voices_handle[1], second);
        EXPECT_EQ(app_audio_hit_age[0], 0);
        EXPECT_EQ(app_audio_hit_ttl[0], 30);
    }
}

TEST_F(MarbleSounds, NoTakeTwiceInARowWithinASet) {
    struct Case {
        int32_t set, base, takes;
    };
    // Take ranges per set: wood 0 to 5, glass 6 to 11, plastic 12 to 14.
    for (const Case c : {Case{kHitWood, 0, 6}, Case{kHitGlass, 6, 6}, Case{kHitPlastic, 12, 3}}) {
        SCOPED_TRACE(c.set);
        std::set<int32_t> seen;
        int32_t last = -1;
        // Over 300 hits every take in the set must appear and none may repeat back to back; last
        // resets per set, so only repeats within a set are checked.
        for (int i = 0; i < 300; ++i) {
            audio_play_hit(0.5f, 0.0f, c.set);
            const int32_t take = app_audio_last_hit_take;
            ASSERT_GE(take, c.base);
            ASSERT_LT(take, c.base + c.takes);
            ASSERT_NE(take, last) << "impact " << i;
            EXPECT_EQ(calls.back().kind, Call::play);
            EXPECT_EQ(calls.back().handle, kHitSound + take);
            last = take;
            seen.insert(take);
        }
        EXPECT_EQ(static_cast<int32_t>(seen.size()), c.takes);
    }
}

// A seed of 0 becomes 17 after audio_stop_all, and the next value is 17 times 16807. A seed of -5
// yields 16807, the same first value a seed of 1 gives.
TEST_F(MarbleSounds, RandomNumbersFollowTheMinimalStandardGenerator) {
    app_audio_voice_seed = 0;
    audio_stop_all();
    EXPECT_EQ(app_audio_voice_seed, 17);
    EXPECT_EQ(audio_next_random(), 285719);  // 17 x 16807
    app_audio_voice_seed = 1;
    int32_t r = 0;
    for (int i = 0; i < 10000; ++i) r = audio_next_random();
    EXPECT_EQ(r, 1043618065);  // the generator's published check value
    app_audio_voice_seed = -5;
    EXPECT_EQ(audio_next_random(), 16807);
}

TEST_F(MarbleSounds, LoudnessCurveAndCutOff) {
    struct Case {
        float strength;
        float loudness;
    };
    // Negative strengths give the same loudness as 0, and very large ones saturate at 1.
    const Case curve[] = {{-50.0f, 0.125f}, {0.0f, 0.125f}, {1000.0f, 0.5f}, {3000.0f, 0.875f}, {1e6f, 1.0f}};
    for (const Case& c : curve) EXPECT_NEAR(audio_loudness(c.strength), c.loudness, 1e-6f) << c.strength;

    struct Cut {
        float v;
        int32_t ttl;  // 0: dropped
    };
    // Loudness below 0.14, including negative, drops the hit with no play. From 0.14 the life
    // grows, e.g. 0.5 gives 22 ticks, and from 0.9 it stays at 30.
    const Cut cuts[] = {{0.1f, 0},  {0.1399f, 0}, {0.14f, 14}, {0.5f, 22},
                        {0.9f, 30}, {1.0f, 30},   {7.0f, 30},  {-1.0f, 0}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.v);
        // Each case starts fresh so the hit lands in slot 0.
        SetUp();
        audio_play_hit(c.v, 0.0f, kHitWood);
        EXPECT_EQ(app_audio_hit_ttl[0], c.ttl);
        EXPECT_EQ(count(Call::play), c.ttl > 0 ? 1 : 0);
        // The voice is cut after exactly ttl ticks.
        for (int32_t t = 0; t < c.ttl; ++t) {
            ASSERT_EQ(count(Call::stop), 0) << "tick " << t;
            tick({});
        }
        EXPECT_EQ(count(Call::stop), c.ttl > 0 ? 1 : 0);
        EXPECT_EQ(app_audio_hit_voices_handle[0], 0);
    }
}

TEST_F(MarbleSounds, EventsChooseSetLoudnessAndPan) {
    struct Case {
        int32_t sound, kind;
        int32_t base, takes;
        float gain;
    };
    // Each row maps a sound and marble kind to a take range and a gain, e.g. sound 3 with a steel
    // marble picks the plastic takes 12 to 14 at gain 1.15.
    const Case cases[] = {
        {0, kMarbleGlass, 0, 6, 1.0f},  {3, kMarbleSteel, 12, 3, 1.15f}, {4, kMarbleClay, 6, 6, 0.8f},
        {8, kMarbleGlass, 0, 6, 1.0f},  {16, kMarbleGlass, 6, 6, 1.0f},  {17, kMarbleGlass, 6, 6, 0.8f},
        {21, kMarbleSteel, 6, 6, 0.6f}, {19, kMarbleGlass, 12, 3, 0.6f}, {18, kMarbleGlass, 0, 6, 0.6f},
        {22, kMarbleGlass, 0, 6, 0.5f}, {20, kMarbleGlass, 0, 6, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        SetUp();
        // The two events sit at x 0 and at the wall width, which must map to pans of -0.76 and
        // +0.76.
        events_push(c.sound, c.kind, -1, 1200.0f, 0.0f, 0.0f, 0, -1);
        events_push(c.sound, c.kind, -1, 1200.0f, app_wall_width, 0.0f, 0, -1);
        audio_update();
        ASSERT_EQ(count(Call::play), 2);
        const float v = audio_loudness(1200.0f) * c.gain;
        EXPECT_FLOAT_EQ(app_audio_last_hit_volume, v);
        EXPECT_GE(app_audio_last_hit_take, c.base);
        EXPECT_LT(app_audio_last_hit_take, c.base + c.takes);
        // The recorded volume is loudness times gain, and the play call scales it by the 0.8 from
        // the volume setting.
        EXPECT_FLOAT_EQ(calls[0].volume, v * 0.8f);
        EXPECT_NEAR(calls[0].pan, -0.76f, 1e-6f);
        EXPECT_NEAR(calls[1].pan, 0.76f, 1e-6f);
    }
}

// With every take failed no play is sent, yet the hit still takes slot 0 for 30 ticks and is
// counted as started, so the next hit goes to slot 1.
TEST_F(MarbleSounds, ImpactOfAnUnloadedTakeIsSilentButHoldsItsVoice) {
    for (int32_t i = 0; i < kHitAssetCount; ++i) app_audio_hit_assets_state[i] = kAssetFailed;
    const int32_t started = app_audio_hits_started;
    audio_play_hit(1.0f, 0.0f, kHitGlass);
    EXPECT_EQ(count(Call::play), 0);
    EXPECT_EQ(app_audio_hit_ttl[0], 30);
    EXPECT_EQ(app_audio_hits_started, started + 1);
    audio_play_hit(1.0f, 0.0f, kHitGlass);
    EXPECT_EQ(app_audio_hit_ttl[1], 30);
}

// Surface 0 selects the wood clip. After 30 ticks the gain settles at 0.6 / (900/2600 + 1), about
// 0.4457, with only one play.
TEST_F(MarbleSounds, StoppedMarbleFadesItsLoopAndStops) {
    roll(2, 9, 900.0f);
    for (int t = 0; t < 30; ++t) tick({});
    ASSERT_EQ(count(Call::play), 1);
    EXPECT_EQ(calls.front().handle, kRollSound + kRollWood);
    const float target = 0.6f / (900.0f / 2600.0f + 1.0f);
    EXPECT_NEAR(app_audio_roll_gain[2], target, 1e-4f);

    // With speed 0 the gain is multiplied by 0.7 each tick, with one set_volume_pan at 0.8 times
    // the gain. The voice is stopped on the tick where the next step would fall below 0.01.
    app_sim_marbles_roll_speed[2] = 0.0f;
    float gain = app_audio_roll_gain[2];
    int ticks = 0;
    while (app_audio_roll_voices_handle[2] != 0 && ticks < 100) {
        calls.clear();
        tick({});
        ++ticks;
        if (app_audio_roll_voices_handle[2] == 0) break;
        gain *= 0.7f;
        EXPECT_NEAR(app_audio_roll_gain[2], gain, 1e-6f);
        ASSERT_EQ(count(Call::set_volume_pan), 1);
        EXPECT_NEAR(calls.back().volume, gain * 0.8f, 1e-6f);
    }
    EXPECT_LT(gain * 0.7f, 0.01f);
    EXPECT_GE(gain, 0.01f);
    EXPECT_EQ(count(Call::stop), 1);
    // After the stop the clip is -1 and the gain is 0, but the slot keeps marble id 9. The
    // following tick makes no call, not even a query.
    EXPECT_EQ(app_audio_roll_clip[2], -1);
    EXPECT_EQ(app_audio_roll_gain[2], 0.0f);
    EXPECT_EQ(app_audio_roll_marble[2], 9);
    calls.clear();
    tick({});
    EXPECT_TRUE(calls.empty());
}

// A marble pressed harder onto its surface rolls louder, by the square root of its contact load, within
// 0.6 to 1.8 times the loudness of load 1.
TEST_F(MarbleSounds, RollingLoudnessFollowsTheSquareRootOfTheLoad) {
    struct Case {
        float load;
        float press;
    };
    // The factor is the square root of the load clamped to 0.6 to 1.8, e.g. 0.49 gives 0.7 and 4
    // gives 2, clamped to 1.8. Loads of 0 or below take the 0.6 floor.
    const Case cases[] = {{-1.0f, 0.6f}, {0.0f, 0.6f},  {0.25f, 0.6f}, {0.49f, 0.7f},
                          {1.0f, 1.0f},  {2.25f, 1.5f}, {4.0f, 1.8f},  {100.0f, 1.8f}};
    // A single tick from silence reaches 0.3 of the target, so each expectation is 0.3 times the
    // target.
    const float at_load_1 = 0.6f / (900.0f / 2600.0f + 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        SetUp();
        roll(1, 7, 900.0f);
        app_sim_marbles_load[1] = c.load;
        tick({});
        EXPECT_NEAR(app_audio_roll_gain[1], 0.3f * at_load_1 * c.press, 1e-5f);  // the first step toward it
    }
}

TEST_F(MarbleSounds, ReusedSlotRestartsItsLoopFromSilence) {
    roll(4, 11, 900.0f, 1);
    for (int t = 0; t < 20; ++t) tick({});
    const int32_t old = app_audio_roll_voices_handle[4];
    ASSERT_GT(old, 0);
    // A new id in the slot must stop the old voice and play the glass clip, with exactly two
    // calls.
    roll(4, 12, 900.0f, 3);  // another marble in the same slot, on glass
    calls.clear();
    tick({});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, Call::stop);
    EXPECT_EQ(calls[0].handle, old);
    EXPECT_EQ(calls[1].kind, Call::play);
    EXPECT_EQ(calls[1].handle, kRollSound + kRollGlass);
    // Glass scales the base target by 0.8, and the restart from silence gives 0.3 of it, about
    // 0.107.
    const float target = 0.8f * 0.6f / (900.0f / 2600.0f + 1.0f);
    EXPECT_NEAR(app_audio_roll_gain[4], target * 0.3f, 1e-5f);
    EXPECT_EQ(app_audio_roll_marble[4], 12);
}

TEST_F(MarbleSounds, LoopChangesClipWithTheSurface) {
    roll(0, 1, 900.0f, 0);
    tick({});
    // A new surface under the same marble starts a new play of the dark-wood clip.
    app_sim_marbles_touch_surface[0] = 7;
    calls.clear();
    tick({});
    EXPECT_EQ(count(Call::play), 1);
    EXPECT_EQ(calls.back().handle, kRollSound + kRollDarkWood);
    EXPECT_EQ(app_audio_roll_clip[0], kRollDarkWood);
}

}  // namespace
