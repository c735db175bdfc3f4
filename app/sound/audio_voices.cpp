// Marble sounds: contact events become impact voices, and each marble slot drives one rolling loop.
#include "app/sound/sound.hpp"
#include "app/world/world.hpp"
#include "tessel/services.h"

namespace {

// Start and size of each impact set in the take numbering: set 0 covers takes 0..5, set 1 takes
// 6..11, set 2 takes 12..14.
constexpr int32_t kSetBase[kHitSetCount] = {0, 6, 12};
constexpr int32_t kSetTakes[kHitSetCount] = {6, 6, 3};
constexpr int32_t kFirstSeed = 17;

// Minimal standard generator, Schrage's method.
constexpr int32_t kRandModulus = 2147483647;
// Schrage's split: 127773 is 2147483647 / 16807 and 2836 the remainder, so 16807 times seed %
// 127773 stays below 2^31 and the product never overflows int32.
constexpr int32_t kRandMultiplier = 16807;
constexpr int32_t kRandQuotient = 127773;
constexpr int32_t kRandRemainder = 2836;

float marble_hit_gain(int32_t kind) {
    if (kind == kMarbleSteel) return 1.15f;
    if (kind == kMarbleClay) return 0.8f;
    return 1.0f;
}

int32_t surface_hit_set(int32_t surface) {
    if (surface == 3) return kHitPlastic;
    if (surface == 2 || surface == 4 || surface == 6) return kHitGlass;
    return kHitWood;
}

// Sounds below kSurfaceCount are surface indices that scale loudness by marble kind and pick a set
// from the surface; the rest are named sounds with fixed scales, and unknown ones play at full
// loudness on wood.
void play_event(int32_t e) {
    const int32_t sound = app_events_items_sound[e];
    const float loudness = audio_loudness(app_events_items_strength[e]);
    const float x = app_events_items_x[e];
    if (sound >= 0 && sound < kSurfaceCount) {
        audio_play_hit(loudness * marble_hit_gain(app_events_items_marble_kind[e]), x, surface_hit_set(sound));
        return;
    }
    switch (sound) {
        case kSoundMarbles:
            audio_play_hit(loudness, x, kHitGlass);
            break;
        case kSoundPutDown:
            audio_play_hit(loudness * 0.8f, x, kHitGlass);
            break;
        case kSoundHopper:
            audio_play_hit(loudness * 0.6f, x, kHitGlass);
            break;
        case kSoundSelect:
            audio_play_hit(loudness * 0.6f, x, kHitPlastic);
            break;
        case kSoundLift:
            audio_play_hit(loudness * 0.6f, x, kHitWood);
            break;
        case kSoundUiTap:
            audio_play_hit(loudness * 0.5f, x, kHitWood);
            break;
        default:
            audio_play_hit(loudness, x, kHitWood);
            break;
    }
}

// Only live voices age; a ttl reaching 0 this tick stops its voice once, and slots already at 0
// are skipped.
void age_hits() {
    for (int32_t i = 0; i < kHitVoiceCount; ++i) {
        if (app_audio_hit_ttl[i] <= 0) continue;
        app_audio_hit_age[i] = wrap_add(app_audio_hit_age[i], 1);
        app_audio_hit_ttl[i] -= 1;
        if (app_audio_hit_ttl[i] == 0) audio_voice_stop(&app_audio_hit_voices_handle[i]);
    }
}

/** A free hit voice, else the oldest, stopped. */
int32_t take_hit_voice() {
    for (int32_t i = 0; i < kHitVoiceCount; ++i) {
        if (app_audio_hit_ttl[i] < 1) return i;
    }
    int32_t oldest = 0;
    int32_t age = app_audio_hit_age[0];
    // The largest age wins, and on ties the lowest index stays, since only a strictly greater age
    // replaces it.
    for (int32_t i = 1; i < kHitVoiceCount; ++i) {
        const bool older = app_audio_hit_age[i] > age;
        oldest = older ? i : oldest;
        age = older ? app_audio_hit_age[i] : age;
    }
    audio_voice_stop(&app_audio_hit_voices_handle[oldest]);
    return oldest;
}

void stop_roll(int32_t i) {
    audio_voice_stop(&app_audio_roll_voices_handle[i]);
    app_audio_roll_clip[i] = -1;
    app_audio_roll_gain[i] = 0.0f;
}

float roll_surface_gain(int32_t surface) {
    if (surface == 6 || surface == 7) return 0.7f;
    if (surface == 8) return 0.6f;
    if (surface == 2 || surface == 3 || surface == 4) return 0.8f;
    return 1.0f;
}

float roll_material_gain(int32_t kind) {
    if (kind == kMarbleSteel) return 1.2f;
    if (kind == kMarbleClay) return 0.7f;
    return 1.0f;
}

int32_t roll_clip_for(int32_t surface) {
    if (surface == 1 || surface == 7) return kRollDarkWood;
    if (surface == 2 || surface == 3 || surface == 4 || surface == 6) return kRollGlass;
    return kRollWood;
}

/** Loudness a marble's rolling asks for: 0 unless it rolls on a surface faster than 4 units/s. */
float roll_target(int32_t i) {
    if (app_sim_marbles_active[i] == 0 || app_sim_marbles_touching[i] == 0 || app_sim_marbles_touch_surface[i] < 0 ||
        !(app_sim_marbles_roll_speed[i] > 4.0f)) {
        return 0.0f;
    }
    const float v = app_sim_marbles_roll_speed[i];
    const float load = app_sim_marbles_load[i] > 0.0f ? app_sim_marbles_load[i] : 0.0f;
    const float press = clampf(sqrt_approx(load), 0.6f, 1.8f);
    // The speed curve v/900 / (v/2600 + 1) flattens at high speed; v 900 with load 1, default
    // surface and material gain and fade 1 gives 1/1.346 × 0.6 ≈ 0.45. The negated test above also
    // rejects a NaN speed.
    return clampf((v / 900.0f) / (v / 2600.0f + 1.0f) * press * roll_surface_gain(app_sim_marbles_touch_surface[i]) *
                      roll_material_gain(app_sim_marbles_kind[i]) * app_sim_marbles_fade[i] * 0.6f,
                  0.0f, 1.0f);
}

}  // namespace

float audio_loudness(float strength) {
    // Negative strength counts as 0. Strength 1000 gives s 1, then 1/(1/3 + 1) = 0.75, plus 0.25
    // is 1, halved to 0.5.
    const float s = (strength > 0.0f ? strength : 0.0f) / 1000.0f;
    return clampf(0.5f * (s / (s / 3.0f + 1.0f) + 0.25f), 0.0f, 1.0f);
}

// Loudness 0.5 gives 10 + 12 = 22 ticks; loudness 0 gives the floor of 12.
int32_t audio_hit_ttl(float v) { return clampi(static_cast<int32_t>(v * 20.0f) + 12, 12, 30); }

float audio_pan(float x) {
    const float width = app_wall_width;
    if (!(width > 0.0f)) return 0.0f;
    // x 0 gives 0.12 × 2 − 1 = −0.76 and x equal to the width gives 0.88 × 2 − 1 = 0.76.
    return clampf((x * 0.76f / width + 0.12f) * 2.0f - 1.0f, -1.0f, 1.0f);
}

float audio_master() { return clampf(static_cast<float>(app_settings_volume) / 100.0f, 0.0f, 1.0f); }

int32_t audio_next_random() {
    // A seed below 1 is taken as 1, so a cleared seed yields 16807 next instead of staying at 0.
    const int32_t seed = app_audio_voice_seed < 1 ? 1 : app_audio_voice_seed;
    int32_t next = kRandMultiplier * (seed % kRandQuotient) - kRandRemainder * (seed / kRandQuotient);
    if (next < 0) next += kRandModulus;
    app_audio_voice_seed = next;
    return next;
}

void audio_play_hit(float v, float x, int32_t set) {
    v = clampf(v, 0.0f, 1.0f);
    // Loudness is clamped first, so the threshold compares within 0..1; an unknown set plays
    // nothing and takes no voice.
    if (v < kHitThreshold || set < 0 || set >= kHitSetCount) return;
    const int32_t voice = take_hit_voice();
    const int32_t n = kSetTakes[set];
    const int32_t base = kSetBase[set];
    const int32_t r = audio_next_random();
    const int32_t last = app_audio_last_take[set];
    // A restored last take outside the set counts as none.
    const int32_t t = last < base || last >= base + n ? r % n : ((last - base) + 1 + r % (n - 1)) % n;
    app_audio_last_take[set] = base + t;
    app_audio_hit_ttl[voice] = audio_hit_ttl(v);
    app_audio_hit_age[voice] = 0;
    app_audio_hits_started = wrap_add(app_audio_hits_started, 1);
    app_audio_last_hit_take = base + t;
    app_audio_last_hit_volume = v;
    // The bookkeeping above is done even when the take is not loaded yet and audio_play_take plays
    // nothing.
    audio_play_take(voice, base + t, v * audio_master(), audio_pan(x));
}

void audio_roll_slot(int32_t i) {
    // An inactive slot maps to id -1, so a marble leaving, or a new marble taking the slot, stops
    // the old loop and restarts from gain 0.
    const int32_t id = app_sim_marbles_active[i] != 0 ? app_sim_marbles_id[i] : -1;
    if (app_audio_roll_marble[i] != id) {
        stop_roll(i);
        app_audio_roll_marble[i] = id;
    }
    const float target = roll_target(i);
    // Gain moves 30% of the way to the target each tick: from 0 toward 0.5 it goes 0.15, 0.255,
    // 0.33; fading toward 0, the loop stops once gain drops below 0.01.
    const float g = app_audio_roll_gain[i] + (target - app_audio_roll_gain[i]) * 0.3f;
    if (target <= 0.0f && g < 0.01f) {
        stop_roll(i);
        return;
    }
    app_audio_roll_gain[i] = g;
    // While fading with no target, the clip last played is kept so the fade does not start another
    // loop.
    const int32_t clip = target > 0.0f ? roll_clip_for(app_sim_marbles_touch_surface[i]) : app_audio_roll_clip[i];
    const int32_t handle = app_audio_roll_voices_handle[i];
    const float volume = g * audio_master();
    const float pan = audio_pan(app_sim_marbles_x[i]);
    // Restarts only on a clip change, a missing handle or a voice the runtime reports finished;
    // otherwise only volume and pan are updated.
    if (clip != app_audio_roll_clip[i] || handle <= 0 || tessel_jit_audio_voice_is_playing(handle) == 0) {
        app_audio_roll_clip[i] = clip;
        audio_play_roll(i, clip, volume, pan);
    } else {
        tessel_jit_audio_voice_set_volume_pan(handle, volume, pan);
    }
}

void audio_stop_all() {
    for (int32_t i = 0; i < kHitVoiceCount; ++i) {
        audio_voice_stop(&app_audio_hit_voices_handle[i]);
        app_audio_hit_ttl[i] = 0;
        app_audio_hit_age[i] = 0;
    }
    for (int32_t i = 0; i < kRollVoiceCount; ++i) {
        stop_roll(i);
        app_audio_roll_marble[i] = -1;
    }
    // Clearing the last takes makes each set's next pick plain r % n; a seed of 1 or more is kept.
    for (int32_t s = 0; s < kHitSetCount; ++s) app_audio_last_take[s] = -1;
    if (app_audio_voice_seed < 1) app_audio_voice_seed = kFirstSeed;
}

void audio_update() {
    if (app_settings_sound_on == 0) {
        audio_stop_all();
        return;
    }
    // Ageing runs before this tick's events, so a hit started now keeps its full ttl for this
    // tick.
    age_hits();
    const int32_t count = clampi(app_events_count, 0, kEventCapacity);
    for (int32_t e = 0; e < count; ++e) play_event(e);
    for (int32_t i = 0; i < kRollVoiceCount; ++i) audio_roll_slot(i);
}
