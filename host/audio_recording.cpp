// Offline recording of the toy's sound.
#include "host/audio_recording.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "tessel/fnv1a.h"
#include "tessel/jit.h"
#include "tessel/services.h"
#include "tessel_dynload/services.hpp"

namespace host {

namespace {

// 48000 / 60 gives 800 samples per channel per frame. The assert keeps that exact, so N frames
// always make N × 800 sample pairs.
constexpr int32_t kFramesPerSecond = 60;
constexpr int32_t kSamplesPerFrame = kRecordingRate / kFramesPerSecond;
static_assert(kRecordingRate % kFramesPerSecond == 0);

// Asset task states of the graphics runtime.
constexpr int32_t kTaskQueued = 1;
constexpr int32_t kTaskLoading = 2;
constexpr int32_t kTaskReady = 3;
constexpr int32_t kAssetFailed = 4;  // the module's record: the request itself was refused

// One deadline covers every sound together, not each sound on its own.
constexpr auto kLoadPatience = std::chrono::seconds(30);

/** The module's sound records: a task id and a state per sound. */
struct SoundRecords {
    const char* path;
    int32_t count;
};
constexpr SoundRecords kSoundRecords[] = {{"app.audio.hit_assets", 15}, {"app.audio.roll_assets", 3}};

// Writes the low bytes first (little-endian): v = 16 with bytes = 4 writes 10 00 00 00.
void put(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

}  // namespace

AudioRecording::AudioRecording(const tessel::TesselGraphicsApi& gfx, const Options& options)
    : gfx_(gfx), path_(options.record_audio), mute_(options.mute) {
    // With no path nothing is configured and ready_ stays true. A configuration failure sets
    // ready_ to false and leaves frame_ empty.
    if (path_.empty()) return;
    tessel::Status on = gfx_.set_recording_audio_config(true);
    if (on.ok()) on = gfx_.configure_recording_audio_device_v1(kRecordingRate, kSamplesPerFrame);
    if (!on.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: cannot record sound: %s\n", on.error().c_str());
        ready_ = false;
        return;
    }
    tessel::set_recording_clock(kFramesPerSecond, 0);
    // Interleaved stereo: 2 × 800 = 1600 floats per frame.
    frame_.resize(2 * kSamplesPerFrame);
    if (options.frames > 0) samples_.reserve(static_cast<size_t>(options.frames) * frame_.size());
}

void AudioRecording::wait_for_sounds() const {
    if (path_.empty()) return;
    const auto deadline = std::chrono::steady_clock::now() + kLoadPatience;
    int failed = 0;
    for (const SoundRecords& r : kSoundRecords) {
        const int32_t name = tessel::name_hash(r.path);
        const int32_t* tasks = tessel_jit_global_i32_array_ptr(name, tessel::name_hash("request"), r.count);
        const int32_t* states = tessel_jit_global_i32_array_ptr(name, tessel::name_hash("state"), r.count);
        if (tasks == nullptr || states == nullptr) continue;  // a module without these sounds
        // A task id of 0 or below counts as failed only when its state is kAssetFailed. Other
        // entries are polled every millisecond until they leave queued or loading, or the shared
        // deadline passes. Any final state other than ready counts as a failure.
        for (int32_t i = 0; i < r.count; ++i) {
            if (tasks[i] <= 0) {
                failed += states[i] == kAssetFailed ? 1 : 0;
                continue;
            }
            int32_t state = tessel_jit_asset_task_poll(tasks[i]);
            while ((state == kTaskQueued || state == kTaskLoading) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                state = tessel_jit_asset_task_poll(tasks[i]);
            }
            failed += state == kTaskReady ? 0 : 1;
        }
    }
    if (failed > 0) {
        std::fprintf(stderr, "pellam-marble-wall: %d of the toy's sounds did not load; the recording lacks them\n",
                     failed);
    }
}

void AudioRecording::capture() {
    if (path_.empty() || !ready_) return;
    // frames_ is advanced first, so the first captured frame sets the clock to frame 1.
    ++frames_;
    tessel::set_recording_clock_frame(frames_);
    // Zeroed before the pull and again after a failed pull, so a muted or failed frame is still
    // appended as silence and the length still matches the frame count.
    std::fill(frame_.begin(), frame_.end(), 0.0f);
    if (!mute_) {
        if (tessel::Status pulled = gfx_.pull_recording_audio_f32_interleaved(frame_); !pulled.ok()) {
            std::fprintf(stderr, "pellam-marble-wall: recording: %s\n", pulled.error().c_str());
            std::fill(frame_.begin(), frame_.end(), 0.0f);
        }
    }
    for (float v : frame_) {
        // Clamped, then scaled and rounded: 0.5 gives lround(16383.5) = 16384, and -1.0 gives
        // -32767.
        samples_.push_back(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
    }
}

// Returns true when no recording was asked for, and false when setup had failed.
bool AudioRecording::finish() const {
    if (path_.empty()) return true;
    if (!ready_) return false;
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "pellam-marble-wall: cannot write %s\n", path_.c_str());
        return false;
    }
    const uint32_t data_bytes = static_cast<uint32_t>(samples_.size() * sizeof(int16_t));
    std::fputs("RIFF", f);
    // 36 = 4 for "WAVE" + 8 for the fmt header + 16 for the fmt body + 8 for the data header.
    put(f, 36 + data_bytes, 4);
    std::fputs("WAVEfmt ", f);
    put(f, 16, 4);                  // format chunk size
    put(f, 1, 2);                   // PCM
    put(f, 2, 2);                   // stereo
    put(f, kRecordingRate, 4);      // frames per second
    // 48000 × 4 bytes per stereo 16-bit frame = 192000.
    put(f, kRecordingRate * 4, 4);  // bytes per second
    put(f, 4, 2);                   // bytes per frame
    put(f, 16, 2);                  // bits per sample
    std::fputs("data", f);
    put(f, data_bytes, 4);
    // The cast to uint16_t keeps the two's-complement bits, so -1 is written as FF FF.
    for (int16_t s : samples_) put(f, static_cast<uint16_t>(s), 2);
    // The stream error is read before fclose; a failed close is reported as well.
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "pellam-marble-wall: cannot write %s\n", path_.c_str());
        return false;
    }
    return true;
}

}  // namespace host
