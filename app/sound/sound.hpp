// Sound and effects: marble sounds from contact events and the visual effects.
#pragma once

#include <cstdint>
#include <iterator>

#include "app/state/state.hpp"

/** Requests the 15 impact takes and 3 rolling loops from the runtime's asset tasks, releasing what
 *  the records held before; loaded becomes 1. */
void audio_request_assets();
/** Stops every voice and clears the voice bookkeeping (a seed below 1 becomes 17). Makes no audio
 *  call for a voice that is not playing. */
void audio_stop_all();
/** One tick of sound: with sound off, audio_stop_all and nothing else; otherwise ages the impacts,
 *  plays this tick's events and drives one rolling loop per marble slot. */
void audio_update();
/** One tick of the visual effects, after the simulation: chimes struck this tick are kicked, every
 *  swing springs back and is damped, the hopper bump decays, and the ring takes this tick's marbles,
 *  swings and bump. */
void fx_update();

// ---------------------------------------------------------------------------------------------------
// Marble sounds (app.audio): assets, impact voices, rolling loops.

inline constexpr int32_t kHitAssetCount = 15;  // takes 0..5 wood, 6..11 glass, 12..14 plastic
inline constexpr int32_t kRollAssetCount = 3;  // wood, dark wood, glass
inline constexpr int32_t kHitVoiceCount = 16;
inline constexpr int32_t kRollVoiceCount = 24;  // one per marble slot
inline constexpr int32_t kHitSetCount = 3;
static_assert(std::size(app_audio_hit_assets_handle) >= kHitAssetCount);
static_assert(std::size(app_audio_roll_assets_handle) == kRollAssetCount);
static_assert(std::size(app_audio_hit_voices_handle) == kHitVoiceCount);
static_assert(std::size(app_audio_hit_ttl) == kHitVoiceCount && std::size(app_audio_hit_age) == kHitVoiceCount);
static_assert(std::size(app_audio_roll_voices_handle) == kRollVoiceCount);
static_assert(std::size(app_audio_roll_gain) == kRollVoiceCount && std::size(app_audio_roll_marble) == kRollVoiceCount);
static_assert(std::size(app_audio_last_take) == kHitSetCount);

/** Impact sets: their first take and number of takes. */
enum HitSet : int32_t { kHitWood = 0, kHitGlass = 1, kHitPlastic = 2 };
/** Rolling loops. */
enum RollClip : int32_t { kRollWood = 0, kRollDarkWood = 1, kRollGlass = 2 };

/** Asset states: what the record holds (other values are the task's own while it loads). */
inline constexpr int32_t kAssetIdle = 0;
inline constexpr int32_t kAssetRequested = 1;
inline constexpr int32_t kAssetReady = 3;
inline constexpr int32_t kAssetFailed = 4;

/** Impacts quieter than this are not played. */
inline constexpr float kHitThreshold = 0.14f;

/** Loudness of an event of this strength: 0.125 at rest, 0.5 at 1000 units/s, approaching 1. */
float audio_loudness(float strength);
/** Ticks an impact of loudness v plays before it is cut: 12 to 30. */
int32_t audio_hit_ttl(float v);
/** Pan of a wall position: -0.76 at the left edge, +0.76 at the right, 0 when the wall has no width. */
float audio_pan(float x);
/** The settings' volume as a gain 0..1. */
float audio_master();
/** Advances voice_seed by the minimal standard generator and returns it. */
int32_t audio_next_random();
/** Impact of loudness v at wall x from a set: takes a voice (the oldest when all 16 are busy) and a take
 *  that differs from the set's last, and plays it unless v is below the threshold. */
void audio_play_hit(float v, float x, int32_t set);
/** Drives roll voice i from marble slot i. */
void audio_roll_slot(int32_t i);

/** Stops the voice held in *handle (if its handle is positive) and zeroes it. */
void audio_voice_stop(int32_t* handle);
/** Hit voice 0..15 plays take 0..14 once; roll voice 0..23 loops clip 0..2. The voice is stopped first;
 *  a recording that is not loaded (its task is polled and its handle taken when it finished) plays
 *  nothing. True when a voice started. */
bool audio_play_take(int32_t voice, int32_t take, float volume, float pan);
bool audio_play_roll(int32_t voice, int32_t clip, float volume, float pan);

// ---------------------------------------------------------------------------------------------------
// Visual effects (app.fx): chime swing, hopper bump and the ring of recently shown world states.

/** Slots of the ring of shown states: the last 8 ticks. */
inline constexpr int32_t kShownRingSize = 8;
/** Marble records per ring slot. */
inline constexpr int32_t kShownMarbles = 24;
/** Wobble values per ring slot, one per piece slot. */
inline constexpr int32_t kShownPieces = 100;
static_assert(std::size(app_fx_shown_marbles_x) == kShownRingSize * kShownMarbles);
static_assert(std::size(app_fx_shown_wobble) == kShownRingSize * kShownPieces);
static_assert(std::size(app_fx_shown_bump) == kShownRingSize);
static_assert(std::size(app_fx_wobble) == kShownPieces);
static_assert(std::size(app_sim_marbles_x) == kShownMarbles);

/** Largest swing of a chime either way, degrees. */
inline constexpr float kWobbleLimit = 12.0f;

/** The ring slot drawing should use, or -1 for the live state: -1 while the ring is empty; otherwise
 *  the slot written last (sound off) or the one before it (sound on, so the picture follows the
 *  sound's one-tick delay), never older than the ring holds. */
int32_t fx_shown_slot();
