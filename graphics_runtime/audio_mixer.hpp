// Internal to the graphics runtime library: sounds, voices and the mixer that sums them into stereo
// float frames, for the audio device thread or for an offline recording pull alike.
//
// A voice plays one sound from its start, looping or once, at a volume (0..1) and a pan (-1 left ..
// 1 right) applied as a balance: pan p keeps min(1, 1 - p) of the left channel and min(1, 1 + p) of
// the right, so the centre plays both at full volume and pan -1 the left alone. Sounds are resampled
// linearly to the mix rate on the fly, sample-accurately from the first frame of the next mix.
//
// Changes reach a playing voice without clicks: a looping voice glides in from silence, a new volume
// or pan glides there over ramp_frames, and a stopped voice fades out over as many frames before it
// falls silent. A one-shot starts at full volume so that its attack stays sharp. The summed output goes
// through a limiter on the master bus: below limiter_ceiling it passes unchanged; a louder peak is
// scaled down to the ceiling at once and the gain recovers over about a tenth of a second, so a
// crowded wall gets quieter instead of clipping.
//
// Threads: the control side (every public member but mix) is serialised by a mutex; mix runs on the
// audio device thread and takes no lock and allocates nothing. The two sides meet in a table of
// voice slots made of atomics: the control side publishes what a slot should play, the mixer owns
// the playing position and reports when a voice has ended. A released sound is freed only once no
// mix that might still read it is running.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "handle_table.hpp"

namespace tessel::gfxrt {

/** Decoded audio: 32-bit float frames of one or two interleaved channels at a sample rate. */
struct SoundData {
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t frames = 0;
    std::vector<float> samples;
};

/** Decodes a WAV file (PCM, float, ADPCM or mu-law; mono, stereo or more, mixed down to two) at its
 *  own rate. None when it cannot be read, decoded or holds no frame. Safe from any thread. */
std::optional<SoundData> load_wav_file(const std::string& file);

/** Frees what the WAV reader keeps for the calling thread (its last error text); a thread that loaded
 *  sounds calls it before it ends. */
void release_wav_thread_state();

inline constexpr uint32_t max_sounds = 1024;
inline constexpr uint32_t max_voices = 256;
inline constexpr int32_t default_mix_rate = 48000;
inline constexpr int32_t min_mix_rate = 8000;
inline constexpr int32_t max_mix_rate = 192000;
/** Output channels of the mixer: always stereo. */
inline constexpr int32_t mix_channels = 2;
/** Frames over which a volume or pan change glides and a stopped voice fades out. */
inline constexpr int32_t ramp_frames = 256;
/** The master bus never goes above this level (about -1 dBFS). */
inline constexpr float limiter_ceiling = 0.89f;

/** Counters of the mixer, read for health and performance records. */
struct MixerCounters {
    uint32_t sounds = 0;
    uint32_t voices = 0;
    uint32_t queued_frames = 0;
    uint32_t underruns = 0;
    uint32_t dropped_frames = 0;
};

/** The sound and voice tables and the mixer; every member is thread safe. */
class AudioMixer {
public:
    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    /** Stores a decoded sound; its handle, or 0 when the table is full. */
    int32_t add_sound(SoundData data);
    /** Frees a sound and stops its voices; false for a handle that is not live. */
    bool release_sound(int32_t sound);

    /** Starts a voice; its handle, or 0 for an unknown sound or a full voice table. */
    int32_t play(int32_t sound, bool loop, float volume, float pan);
    /** Fades the voice out; its handle is refused from now on. */
    void stop(int32_t voice);
    /** True while the voice plays or is paused; false once it has ended or been stopped. */
    bool is_playing(int32_t voice);
    void set_paused(int32_t voice, bool paused);
    void set_volume_pan(int32_t voice, float volume, float pan);
    void stop_all();

    /** The music voice: one at a time, centred. play_music replaces the current one. */
    bool play_music(int32_t sound, bool loop, float volume);
    void stop_music(int32_t sound);
    void pause_music(int32_t sound, bool paused);
    void set_music_volume(int32_t sound, float volume);

    /** Queues stereo frames of a pushed stream (at most one second is kept); returns the frames taken. */
    int32_t push(const float* samples, int32_t frames);

    /** Writes frames stereo frames: every voice and the pushed stream summed, through the limiter.
     *  One thread at a time (the device thread, or the recording pull). */
    void mix(float* out, int32_t frames);

    /** The mix rate; changing it keeps the voices playing at their pitch and drops the pushed stream. */
    void set_rate(int32_t rate);
    int32_t rate();

    MixerCounters counters();

private:
    /** What the control side asks of one voice slot. A voice is identified by a serial that changes
     *  with every play; 0 asks the mixer to fade out whatever the slot played. */
    struct Slot {
        std::atomic<const SoundData*> sound{nullptr};
        std::atomic<uint32_t> serial{0};
        std::atomic<float> gain_left{0.0f};
        std::atomic<float> gain_right{0.0f};
        std::atomic<bool> loop{false};
        std::atomic<bool> paused{false};
        // Mixer to control side.
        std::atomic<uint32_t> ended{0};  // serial of the voice that played to its end
        std::atomic<bool> busy{false};   // the mixer may still sound this slot (playing or fading)
    };
    /** The mixer's own view of a slot. */
    struct Render {
        const SoundData* sound = nullptr;
        uint32_t serial = 0;
        uint64_t position = 0;  // frames in 32.32 fixed point
        float left = 0.0f, right = 0.0f;
        bool fading = false;
    };
    /** A voice handle's slot and serial. */
    struct VoiceRef {
        uint32_t slot = 0;
        uint32_t serial = 0;
        int32_t sound = 0;
    };
    /** A released sound waiting for the mixes that might read it. */
    struct Retired {
        std::shared_ptr<const SoundData> sound;
        uint64_t epoch = 0;
    };

    int32_t play_locked(int32_t sound, bool loop, float volume, float pan);
    VoiceRef* live_voice_locked(int32_t voice);
    void stop_locked(int32_t voice);
    void free_retired_locked();
    static void set_gains(Slot& slot, float volume, float pan);
    bool mix_voice(Slot& slot, Render& render, float* out, int32_t frames, int32_t rate);
    void mix_stream(float* out, int32_t frames);
    void limit(float* out, int32_t frames);

    std::mutex mutex_;  // the control side
    HandleTable<std::shared_ptr<const SoundData>, max_sounds, HandleKind::sound> sounds_;
    HandleTable<VoiceRef, max_voices, HandleKind::voice> voices_;
    std::vector<Retired> retired_;
    uint32_t next_serial_ = 0;
    int32_t music_voice_ = 0;
    int32_t music_sound_ = 0;
    uint32_t dropped_frames_ = 0;

    std::array<Slot, max_voices> slots_;
    std::array<Render, max_voices> renders_;  // the mixer's alone
    std::atomic<uint64_t> epoch_{0};          // odd while a mix runs
    std::atomic<int32_t> rate_{default_mix_rate};
    float limiter_reduction_ = 0.0f;  // 1 - the limiter's gain; the mixer's alone

    // The pushed stream: a ring of stereo frames, filled by the control side and drained by the mixer.
    std::vector<float> stream_;
    std::atomic<uint64_t> stream_written_{0};
    std::atomic<uint64_t> stream_read_{0};
    std::atomic<bool> stream_drop_{false};
    std::atomic<bool> streaming_{false};
    std::atomic<uint32_t> underruns_{0};
};

/** The process-wide mixer. */
AudioMixer& audio_mixer();

}  // namespace tessel::gfxrt
