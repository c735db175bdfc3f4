// Sounds, voices and mixing.
#include "audio_mixer.hpp"

#include <algorithm>
#include <cmath>

namespace tessel::gfxrt {

namespace {

// NaN takes the fallback, because clamp cannot order it; infinities clamp to lo or hi.
float sane(float v, float lo, float hi, float fallback) { return std::isnan(v) ? fallback : std::clamp(v, lo, hi); }

uint64_t step_for(int32_t sound_rate, int32_t mix_rate) {
    // This is a 32.32 fixed-point ratio of source frames per output frame. A 22050 Hz sound mixed
    // at 44100 Hz steps by 2^31, which is half a source frame per output frame.
    return (static_cast<uint64_t>(sound_rate) << 32) / static_cast<uint64_t>(mix_rate);
}

// A gain moves at most 1/ramp_frames per output frame, so going from 0 to 1 takes ramp_frames
// frames.
constexpr float gain_step = 1.0f / ramp_frames;
constexpr float limiter_release_s = 0.1f;

/** Moves a gain one frame's step toward its target. */
float glide(float now, float target) { return now + std::clamp(target - now, -gain_step, gain_step); }

}  // namespace

// The stream ring is allocated once, holding max_mix_rate frames of mix_channels samples, so the
// mixer side never allocates.
AudioMixer::AudioMixer() : stream_(static_cast<size_t>(max_mix_rate) * mix_channels, 0.0f) {}

AudioMixer::~AudioMixer() = default;

// ---------------------------------------------------------------------------------------------
// Control side

int32_t AudioMixer::add_sound(SoundData data) {
    // Invalid data returns handle 0 before the lock is taken.
    if (data.frames < 1 || (data.channels != 1 && data.channels != 2) || data.rate < 1 ||
        data.samples.size() != static_cast<size_t>(data.frames) * static_cast<size_t>(data.channels)) {
        return 0;
    }
    // Non-finite samples become silence, so one bad value cannot turn the mix and the limiter
    // state into NaN.
    for (float& v : data.samples) {
        if (!std::isfinite(v)) v = 0.0f;
    }
    auto shared = std::make_shared<const SoundData>(std::move(data));
    const std::lock_guard lock(mutex_);
    return sounds_.insert(std::move(shared));
}

void AudioMixer::free_retired_locked() {
    const uint64_t now = epoch_.load();
    // Each retired entry is stamped with the odd epoch of a mix that was running when its sound
    // was released. Once the epoch has moved on, that mix has finished with the pointer and the
    // entry can be freed.
    std::erase_if(retired_, [&](const Retired& r) { return now != r.epoch; });
}

bool AudioMixer::release_sound(int32_t sound) {
    std::shared_ptr<const SoundData> released;  // freed after the lock is dropped, when no mix can read it
    const std::lock_guard lock(mutex_);
    std::optional<std::shared_ptr<const SoundData>> entry = sounds_.erase(sound);
    if (!entry) return false;
    released = std::move(*entry);
    // Handles are collected first because stop_locked erases from voices_, which for_each is still
    // walking.
    std::array<int32_t, max_voices> doomed{};
    size_t n = 0;
    voices_.for_each([&](int32_t handle, VoiceRef& ref) {
        if (ref.sound == sound) doomed[n++] = handle;
    });
    for (size_t i = 0; i < n; ++i) stop_locked(doomed[i]);
    // Fading voices read the sound too: they end at once.
    for (Slot& slot : slots_) {
        const SoundData* expected = released.get();
        // The compare-exchange clears only slots that still hold this sound. mix_voice then sees a
        // null sound and ends the voice without a fade.
        slot.sound.compare_exchange_strong(expected, nullptr);
    }
    free_retired_locked();
    // An even epoch: no mix runs, and the next one sees the cleared slots.
    if (const uint64_t epoch = epoch_.load(); epoch % 2 == 1) retired_.push_back({std::move(released), epoch});
    return true;
}

void AudioMixer::set_gains(Slot& slot, float volume, float pan) {
    volume = sane(volume, 0.0f, 1.0f, 0.0f);
    pan = sane(pan, -1.0f, 1.0f, 0.0f);
    // The pan law leaves the near side at full level and cuts the far side. Volume 0.8 at pan 0.5
    // gives a left gain of 0.4 and a right gain of 0.8.
    slot.gain_left.store(volume * std::min(1.0f, 1.0f - pan), std::memory_order_relaxed);
    slot.gain_right.store(volume * std::min(1.0f, 1.0f + pan), std::memory_order_relaxed);
}

AudioMixer::VoiceRef* AudioMixer::live_voice_locked(int32_t voice) {
    VoiceRef* ref = voices_.find(voice);
    if (ref == nullptr) return nullptr;
    // A voice the mixer has marked ended has its handle dropped here, so every query sees it as
    // gone.
    if (slots_[ref->slot].ended.load(std::memory_order_acquire) == ref->serial) {
        voices_.erase(voice);
        return nullptr;
    }
    return ref;
}

int32_t AudioMixer::play_locked(int32_t sound, bool loop, float volume, float pan) {
    const std::shared_ptr<const SoundData>* data = sounds_.find(sound);
    if (data == nullptr) return 0;
    // A slot the mixer has let go of and no live voice holds.
    std::array<bool, max_voices> held{};
    // Every slot named by a handle is marked held first; the next pass then frees the slots of
    // voices that have already ended.
    voices_.for_each([&](int32_t, VoiceRef& ref) { held[ref.slot] = true; });
    std::array<int32_t, max_voices> ended{};
    size_t n_ended = 0;
    voices_.for_each([&](int32_t handle, VoiceRef& ref) {
        if (slots_[ref.slot].ended.load(std::memory_order_acquire) == ref.serial) {
            ended[n_ended++] = handle;
            held[ref.slot] = false;
        }
    });
    for (size_t i = 0; i < n_ended; ++i) voices_.erase(ended[i]);
    uint32_t index = 0;
    while (index < max_voices && (held[index] || slots_[index].busy.load(std::memory_order_acquire))) ++index;
    if (index == max_voices) return 0;

    // The serial wraps past 0 because a 0 serial in a slot means stopped.
    next_serial_ = next_serial_ + 1 == 0 ? 1 : next_serial_ + 1;
    Slot& slot = slots_[index];
    slot.sound.store(data->get(), std::memory_order_relaxed);
    slot.loop.store(loop, std::memory_order_relaxed);
    slot.paused.store(false, std::memory_order_relaxed);
    set_gains(slot, volume, pan);
    // The serial is stored last, with release. A mixer that acquires the new serial therefore also
    // sees the sound, loop, pause and gain stores above.
    slot.serial.store(next_serial_, std::memory_order_release);
    return voices_.insert(VoiceRef{index, next_serial_, sound});
}

int32_t AudioMixer::play(int32_t sound, bool loop, float volume, float pan) {
    const std::lock_guard lock(mutex_);
    free_retired_locked();
    return play_locked(sound, loop, volume, pan);
}

void AudioMixer::stop_locked(int32_t voice) {
    std::optional<VoiceRef> ref = voices_.erase(voice);
    if (!ref) return;
    Slot& slot = slots_[ref->slot];
    uint32_t expected = ref->serial;
    // The serial is zeroed only if the slot still carries this voice's serial. The mixer reads 0
    // and fades the voice out.
    slot.serial.compare_exchange_strong(expected, 0, std::memory_order_release);
    if (voice == music_voice_) music_voice_ = music_sound_ = 0;
}

void AudioMixer::stop(int32_t voice) {
    const std::lock_guard lock(mutex_);
    stop_locked(voice);
}

bool AudioMixer::is_playing(int32_t voice) {
    const std::lock_guard lock(mutex_);
    return live_voice_locked(voice) != nullptr;
}

void AudioMixer::set_paused(int32_t voice, bool paused) {
    const std::lock_guard lock(mutex_);
    if (VoiceRef* ref = live_voice_locked(voice)) slots_[ref->slot].paused.store(paused, std::memory_order_relaxed);
}

void AudioMixer::set_volume_pan(int32_t voice, float volume, float pan) {
    const std::lock_guard lock(mutex_);
    if (VoiceRef* ref = live_voice_locked(voice)) set_gains(slots_[ref->slot], volume, pan);
}

void AudioMixer::stop_all() {
    const std::lock_guard lock(mutex_);
    std::array<int32_t, max_voices> all{};
    size_t n = 0;
    voices_.for_each([&](int32_t handle, VoiceRef&) { all[n++] = handle; });
    for (size_t i = 0; i < n; ++i) stop_locked(all[i]);
    music_voice_ = music_sound_ = 0;
}

bool AudioMixer::play_music(int32_t sound, bool loop, float volume) {
    const std::lock_guard lock(mutex_);
    if (sounds_.find(sound) == nullptr) return false;
    stop_locked(music_voice_);
    music_voice_ = play_locked(sound, loop, volume, 0.0f);
    music_sound_ = music_voice_ != 0 ? sound : 0;
    return music_voice_ != 0;
}

void AudioMixer::stop_music(int32_t sound) {
    const std::lock_guard lock(mutex_);
    // The sound passed must match the current music; 0 never matches.
    if (sound == 0 || sound != music_sound_) return;
    stop_locked(music_voice_);
    music_voice_ = music_sound_ = 0;
}

void AudioMixer::pause_music(int32_t sound, bool paused) {
    const std::lock_guard lock(mutex_);
    if (sound == 0 || sound != music_sound_) return;
    if (VoiceRef* ref = live_voice_locked(music_voice_))
        slots_[ref->slot].paused.store(paused, std::memory_order_relaxed);
}

void AudioMixer::set_music_volume(int32_t sound, float volume) {
    const std::lock_guard lock(mutex_);
    if (sound == 0 || sound != music_sound_) return;
    if (VoiceRef* ref = live_voice_locked(music_voice_)) set_gains(slots_[ref->slot], volume, 0.0f);
}

int32_t AudioMixer::push(const float* samples, int32_t frames) {
    if (samples == nullptr || frames <= 0) return 0;
    const std::lock_guard lock(mutex_);
    const uint64_t capacity = stream_.size() / mix_channels;
    const uint64_t limit = static_cast<uint64_t>(rate_.load(std::memory_order_relaxed));
    const uint64_t written = stream_written_.load(std::memory_order_relaxed);
    const uint64_t queued = written - stream_read_.load(std::memory_order_acquire);
    // The queue is capped at rate_ frames, one second at the current rate. At 48000 Hz with 47000
    // frames queued, pushing 1500 frames takes 1000 and counts 500 as dropped.
    const uint64_t room = queued < limit ? limit - queued : 0;
    const uint64_t taken = std::min<uint64_t>(static_cast<uint64_t>(frames), room);
    for (uint64_t i = 0; i < taken; ++i) {
        // The capacity is max_mix_rate frames and the rate never exceeds it, so writing never
        // overwrites unread frames.
        const uint64_t at = (written + i) % capacity;
        stream_[mix_channels * at] = samples[mix_channels * i];
        stream_[mix_channels * at + 1] = samples[mix_channels * i + 1];
    }
    stream_written_.store(written + taken, std::memory_order_release);
    dropped_frames_ += static_cast<uint32_t>(static_cast<uint64_t>(frames) - taken);
    if (taken > 0) streaming_.store(true, std::memory_order_relaxed);
    return static_cast<int32_t>(taken);
}

void AudioMixer::set_rate(int32_t rate) {
    if (rate < min_mix_rate || rate > max_mix_rate) return;
    const std::lock_guard lock(mutex_);
    // Frames queued at the old rate are discarded by the mixer on its next call. Clearing
    // streaming_ keeps that drop from counting as an underrun.
    if (rate_.exchange(rate) != rate) {
        stream_drop_.store(true, std::memory_order_release);
        streaming_.store(false, std::memory_order_relaxed);
    }
}

int32_t AudioMixer::rate() { return rate_.load(); }

MixerCounters AudioMixer::counters() {
    const std::lock_guard lock(mutex_);
    uint32_t playing = 0;
    voices_.for_each([&](int32_t, VoiceRef& ref) {
        if (slots_[ref.slot].ended.load(std::memory_order_acquire) != ref.serial) ++playing;
    });
    const uint64_t queued = stream_written_.load() - stream_read_.load();
    return MixerCounters{sounds_.size(), playing, static_cast<uint32_t>(queued), underruns_.load(), dropped_frames_};
}

// ---------------------------------------------------------------------------------------------
// Mixer side: no lock, no allocation.

bool AudioMixer::mix_voice(Slot& slot, Render& r, float* out, int32_t frames, int32_t rate) {
    const uint32_t serial = slot.serial.load(std::memory_order_acquire);
    const SoundData* sound = slot.sound.load(std::memory_order_acquire);
    // A voice that played to its end keeps its serial in the slot until the slot is reused.
    if (serial != 0 && serial != r.serial && serial != slot.ended.load(std::memory_order_relaxed)) {
        r.sound = sound;
        r.serial = serial;
        r.position = 0;
        // A one-shot starts at full volume, keeping its attack; a loop may begin anywhere in its wave
        // and glides in.
        const bool glide_in = slot.loop.load(std::memory_order_relaxed);
        r.left = glide_in ? 0.0f : slot.gain_left.load(std::memory_order_relaxed);
        r.right = glide_in ? 0.0f : slot.gain_right.load(std::memory_order_relaxed);
        r.fading = false;
        slot.busy.store(true, std::memory_order_release);
    } else if (serial == 0 && r.serial != 0) {
        r.fading = true;
    }
    if (r.serial == 0) return false;
    const bool paused = slot.paused.load(std::memory_order_relaxed);
    // A stopped voice that is paused cannot fade, so it ends immediately.
    if (sound == nullptr || sound != r.sound || (paused && r.fading)) return true;  // released: ends at once
    // A paused voice keeps its position and its gains and is not ended.
    if (paused) return false;

    const float target_left = r.fading ? 0.0f : slot.gain_left.load(std::memory_order_relaxed);
    const float target_right = r.fading ? 0.0f : slot.gain_right.load(std::memory_order_relaxed);
    const bool loop = slot.loop.load(std::memory_order_relaxed);
    const float* data = sound->samples.data();
    const uint64_t length = static_cast<uint64_t>(sound->frames);
    // The upper 32 bits of position are the frame index and the lower 32 bits the fraction.
    // Position (3 << 32) | 0x80000000 reads frame 3 at t = 0.5.
    const uint64_t end = length << 32;
    const uint64_t step = step_for(sound->rate, rate);
    const bool stereo = sound->channels == 2;
    constexpr float fraction_scale = 1.0f / 4294967296.0f;
    float left = r.left, right = r.right;
    uint64_t position = r.position;
    for (int32_t i = 0; i < frames; ++i) {
        if (position >= end) {
            if (!loop) break;
            // The modulo wraps a loop while keeping the fractional part.
            position %= end;
        }
        const uint64_t index = position >> 32;
        const float t = static_cast<float>(position & 0xFFFFFFFFu) * fraction_scale;
        // The frame after the last is silence, or the first frame again when looping.
        const bool has_next = index + 1 < length || loop;
        const uint64_t next = index + 1 < length ? index + 1 : 0;
        float sl, sr;
        if (stereo) {
            const float al = data[2 * index], bl = has_next ? data[2 * next] : 0.0f;
            const float ar = data[2 * index + 1], br = has_next ? data[2 * next + 1] : 0.0f;
            sl = al + (bl - al) * t;
            sr = ar + (br - ar) * t;
        } else {
            const float a = data[index], b = has_next ? data[next] : 0.0f;
            sl = sr = a + (b - a) * t;
        }
        if (left != target_left || right != target_right) {
            left = glide(left, target_left);
            right = glide(right, target_right);
        }
        // Voices add into out, which mix zeroes first.
        out[2 * i] += sl * left;
        out[2 * i + 1] += sr * right;
        position += step;
    }
    r.left = left;
    r.right = right;
    r.position = position;
    // A fading voice ends once both gains reach 0; a one-shot ends once it has played past its
    // last frame.
    if (r.fading && left == 0.0f && right == 0.0f) return true;
    return position >= end && !loop;
}

void AudioMixer::mix_stream(float* out, int32_t frames) {
    const uint64_t capacity = stream_.size() / mix_channels;
    uint64_t read = stream_read_.load(std::memory_order_relaxed);
    const uint64_t written = stream_written_.load(std::memory_order_acquire);
    if (stream_drop_.exchange(false, std::memory_order_acq_rel)) {
        // After a rate change the whole queue is skipped and nothing is mixed from the stream this
        // call.
        stream_read_.store(written, std::memory_order_release);
        return;
    }
    const uint64_t taken = std::min<uint64_t>(static_cast<uint64_t>(frames), written - read);
    for (uint64_t i = 0; i < taken; ++i) {
        const uint64_t at = (read + i) % capacity;
        out[mix_channels * i] += stream_[mix_channels * at];
        out[mix_channels * i + 1] += stream_[mix_channels * at + 1];
    }
    read += taken;
    stream_read_.store(read, std::memory_order_release);
    // A stream that runs dry in the middle of an output buffer has underrun.
    if (taken < static_cast<uint64_t>(frames) && streaming_.exchange(false, std::memory_order_relaxed)) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
    }
}

void AudioMixer::limit(float* out, int32_t frames) {
    // Kept as the reduction below 1, which decays to exactly 0 where a gain creeping up on 1 would stall.
    const float recover =
        std::exp(-1.0f / (limiter_release_s * static_cast<float>(rate_.load(std::memory_order_relaxed))));
    float reduction = limiter_reduction_;
    for (int32_t i = 0; i < frames; ++i) {
        float& l = out[2 * i];
        float& r = out[2 * i + 1];
        reduction = reduction < 1e-4f ? 0.0f : reduction * recover;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        // The reduction is set so that the peak lands exactly on limiter_ceiling; a peak twice the
        // ceiling gets a gain of 0.5.
        if (peak * (1.0f - reduction) > limiter_ceiling) reduction = 1.0f - limiter_ceiling / peak;
        const float gain = 1.0f - reduction;
        l *= gain;
        r *= gain;
    }
    // The reduction carries into the next buffer, so the release continues across calls.
    limiter_reduction_ = reduction;
}

void AudioMixer::mix(float* out, int32_t frames) {
    if (out == nullptr || frames <= 0) return;
    std::fill(out, out + static_cast<size_t>(frames) * mix_channels, 0.0f);
    // The epoch is odd only while the voice loop reads sounds from the slots; release_sound checks
    // this to decide whether a sound must be retired.
    epoch_.fetch_add(1);  // odd: sounds in the slots may be read
    const int32_t rate = rate_.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < max_voices; ++i) {
        Slot& slot = slots_[i];
        Render& r = renders_[i];
        // An idle render is skipped unless its slot holds a serial that has not yet ended.
        if (r.serial == 0) {
            const uint32_t serial = slot.serial.load(std::memory_order_relaxed);
            if (serial == 0 || serial == slot.ended.load(std::memory_order_relaxed)) continue;
        }
        if (mix_voice(slot, r, out, frames, rate)) {
            // ended is stored with release, so the control side's acquire load sees the voice
            // finished. Clearing busy then lets play_locked reuse the slot.
            slot.ended.store(r.serial, std::memory_order_release);
            r.serial = 0;
            r.sound = nullptr;
            slot.busy.store(false, std::memory_order_release);
        }
    }
    epoch_.fetch_add(1);  // even: done with the sounds
    // The stream and the limiter run after the epoch closes; they read no released sounds, and the
    // limiter sees the full sum.
    mix_stream(out, frames);
    limit(out, frames);
}

AudioMixer& audio_mixer() {
    // The mixer is constructed once, on the first call, and lives until the program exits.
    static AudioMixer mixer;
    return mixer;
}

}  // namespace tessel::gfxrt
