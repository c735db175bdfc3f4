// Marble sounds: the 18 recordings, requested once at start-up, and the voice calls that play them.
#include "app/sound/sound.hpp"
#include "app/world/world.hpp"
#include "tessel/services.h"

namespace {

// Indexed by take number, so the path layout matches the sets: wood takes 0..5, glass 6..11,
// plastic 12..14, each entry the compile-time text id of its path.
constexpr int32_t kHitPaths[kHitAssetCount] = {
    text_id("assets/audio/hit_wood_0.wav"),    text_id("assets/audio/hit_wood_1.wav"),
    text_id("assets/audio/hit_wood_2.wav"),    text_id("assets/audio/hit_wood_3.wav"),
    text_id("assets/audio/hit_wood_4.wav"),    text_id("assets/audio/hit_wood_5.wav"),
    text_id("assets/audio/hit_glass_0.wav"),   text_id("assets/audio/hit_glass_1.wav"),
    text_id("assets/audio/hit_glass_2.wav"),   text_id("assets/audio/hit_glass_3.wav"),
    text_id("assets/audio/hit_glass_4.wav"),   text_id("assets/audio/hit_glass_5.wav"),
    text_id("assets/audio/hit_plastic_0.wav"), text_id("assets/audio/hit_plastic_1.wav"),
    text_id("assets/audio/hit_plastic_2.wav"),
};
constexpr int32_t kRollPaths[kRollAssetCount] = {
    text_id("assets/audio/roll_wood.wav"),
    text_id("assets/audio/roll_dark_wood.wav"),
    text_id("assets/audio/roll_glass.wav"),
};

/** One asset record: three parallel fields at one index. */
struct AssetRef {
    // The fields are references into the module's parallel arrays, so an AssetRef passed by value
    // still writes the stored record.
    int32_t& handle;
    int32_t& request;
    int32_t& state;
};

AssetRef hit_asset(int32_t i) {
    return {app_audio_hit_assets_handle[i], app_audio_hit_assets_request[i], app_audio_hit_assets_state[i]};
}
AssetRef roll_asset(int32_t i) {
    return {app_audio_roll_assets_handle[i], app_audio_roll_assets_request[i], app_audio_roll_assets_state[i]};
}

// Cancels a pending task and frees a loaded handle before zeroing both, returning the record to
// idle; zero or negative values make no runtime call.
void release(AssetRef a) {
    if (a.request > 0) tessel_jit_asset_task_cancel(a.request);
    if (a.handle > 0) tessel_jit_audio_release(a.handle);
    a.handle = 0;
    a.request = 0;
    a.state = kAssetIdle;
}

// Releases first, so a repeated request never leaves an earlier task or handle behind; a
// non-positive task id marks the record failed at once.
void request(AssetRef a, int32_t path) {
    release(a);
    a.request = tessel_jit_asset_request_audio(path);
    a.state = a.request > 0 ? kAssetRequested : kAssetFailed;
}

// Polls only while a task is pending. On ready it takes the handle and drops the task id, and a
// zero handle turns ready into failed. Later calls with no task report the kept state, so a loaded
// asset stays ready without more polling.
bool ready(AssetRef a) {
    if (a.request > 0) {
        a.state = tessel_jit_asset_task_poll(a.request);
        if (a.state == kAssetReady) {
            a.handle = tessel_jit_asset_task_take_handle(a.request);
            a.request = 0;
            if (a.handle == 0) a.state = kAssetFailed;
        }
    }
    return a.state == kAssetReady;
}

}  // namespace

void audio_request_assets() {
    for (int32_t i = 0; i < kHitAssetCount; ++i) request(hit_asset(i), kHitPaths[i]);
    for (int32_t i = 0; i < kRollAssetCount; ++i) request(roll_asset(i), kRollPaths[i]);
    app_audio_loaded = 1;
}

void audio_voice_stop(int32_t* handle) {
    if (*handle > 0) tessel_jit_audio_stop(*handle);
    *handle = 0;
}

namespace {

// Stops the voice before checking the asset, so a voice asked to play an unready recording ends
// silent with handle 0; true only when the runtime returns a positive voice.
bool play(int32_t* voice, AssetRef asset, bool loop, float volume, float pan) {
    audio_voice_stop(voice);
    if (!ready(asset)) return false;
    *voice = tessel_jit_audio_play(asset.handle, loop ? 1 : 0, volume, pan);
    return *voice > 0;
}

}  // namespace

bool audio_play_take(int32_t voice, int32_t take, float volume, float pan) {
    // A voice out of range touches nothing, while a take out of range still silences the named
    // voice.
    if (voice < 0 || voice >= kHitVoiceCount) return false;
    if (take < 0 || take >= kHitAssetCount) {
        audio_voice_stop(&app_audio_hit_voices_handle[voice]);
        return false;
    }
    return play(&app_audio_hit_voices_handle[voice], hit_asset(take), false, volume, pan);
}

bool audio_play_roll(int32_t voice, int32_t clip, float volume, float pan) {
    if (voice < 0 || voice >= kRollVoiceCount) return false;
    if (clip < 0 || clip >= kRollAssetCount) {
        audio_voice_stop(&app_audio_roll_voices_handle[voice]);
        return false;
    }
    return play(&app_audio_roll_voices_handle[voice], roll_asset(clip), true, volume, pan);
}
