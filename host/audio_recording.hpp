// Offline recording of the toy's sound (--record-audio): the graphics runtime mixes without a device,
// and after every tick the host pulls exactly one frame's worth of stereo samples, so N frames make
// N/60 seconds of sound, the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/module_library.hpp"
#include "host/options.hpp"
#include "tessel_dynload/graphics_api.hpp"

namespace host {

/** Sample rate of recordings. */
inline constexpr int32_t kRecordingRate = 48000;

/** Collects the sound of a run; does nothing when no --record-audio file was given. */
class AudioRecording {
public:
    /** Before main: puts the runtime's audio into recording mode at kRecordingRate. */
    AudioRecording(const tessel::TesselGraphicsApi& gfx, const Options& options);

    /** False when recording was asked for and could not be set up (the reason is on standard error). */
    bool ready() const { return ready_; }

    /** After main: waits until every sound the module asked for has loaded or failed, so that the
     *  first recorded frame hears the same sounds on every run; a failed one is named on standard error. */
    void wait_for_sounds() const;

    /** After a tick: the sound of one frame (1/60 s), silence under --mute. */
    void capture();

    /** After the last frame: writes the WAV file; false (reason on standard error) when it cannot. */
    bool finish() const;

private:
    const tessel::TesselGraphicsApi& gfx_;
    std::string path_;
    bool mute_ = false;
    bool ready_ = true;
    uint64_t frames_ = 0;
    std::vector<float> frame_;
    std::vector<int16_t> samples_;
};

}  // namespace host
