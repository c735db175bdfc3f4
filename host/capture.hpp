// Captures: F12 writes the frame on screen as a PNG picture that carries the code of the wall it
// shows, so that the picture alone is enough to rebuild the wall (--wall PICTURE).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "host/options.hpp"
#include "tessel/host_frame.h"
#include "tessel_dynload/graphics_api.hpp"

namespace host {

/** USB HID usage of the F12 key. */
inline constexpr int32_t kCaptureKey = 69;

/** The folder captures go to: --captures, else XDG_PICTURES_DIR, else ~/Pictures when it is a
 *  folder, else the storage folder; empty when there is none of these. */
std::filesystem::path capture_folder(const Options& options);

/** The file name of a capture taken at this local time: "pellam-wall-YYYY-MM-DD-HHMMSS.png". */
std::string capture_name(std::time_t when);

/** Takes a capture on each press of F12 and says in the window title, for a few seconds, where it
 *  went (or why it failed: the system's reason and the path when the picture cannot be written). */
class Captures {
public:
    Captures(const tessel::TesselGraphicsApi& gfx, const Options& options);
    ~Captures();
    Captures(const Captures&) = delete;
    Captures& operator=(const Captures&) = delete;

    /** After render, before the frame is submitted: on a new press of F12 the frame is set to be
     *  written, and the code of the wall it shows is kept for it. */
    void before_submit(std::span<const int32_t, TESSEL_HOST_I32_CAPACITY> host_i32);
    /** After the frame was submitted: finishes a capture and times the title note. */
    void after_submit();

private:
    void show(const std::string& note);

    const tessel::TesselGraphicsApi& gfx_;
    std::filesystem::path folder_;
    int frame_ = -1;   // the file in memory the graphics runtime writes frames to; -1 until the first
    int waiting_ = 0;  // frames left to wait for the frame of a capture; 0 when none is under way
    std::string code_;
    bool key_down_ = false;
    std::optional<std::chrono::steady_clock::time_point> note_until_;  // when the title note goes
};

}  // namespace host
