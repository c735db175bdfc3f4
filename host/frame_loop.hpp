// The host's frame loop: input, tick, window requests, render, submission and pacing at 60 Hz.
#pragma once

#include <atomic>

#include "host/hot_reload.hpp"
#include "host/module_library.hpp"
#include "host/options.hpp"
#include "tessel_dynload/graphics_api.hpp"

namespace host {

/** Set from a signal handler: the next frame asks the module to quit (it then saves everything). */
extern std::atomic<bool> quit_signal;

/** Runs main, then frames until the module quits or the frame budget is spent. 0 on a clean quit. With
 *  --watch a new build of the module may replace module between two frames: reload opened it. */
int run_frames(const tessel::TesselGraphicsApi& gfx, ModuleLibrary& module, const Options& options, HotReload& reload);

}  // namespace host
