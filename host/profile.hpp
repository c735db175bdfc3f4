// --profile: the module's entry points and the steps of its tick timed through the runtime's frame
// profiler, reported as a table when the run ends.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/module_library.hpp"
#include "tessel_dynload/graphics_api.hpp"

namespace host {

/** Switches the profiler on; from here every entry point called through profiled_call is timed. */
void start_profile();

/** Calls the entry point; while profiling, as a site of its own under a root of its own, in a host
 *  frame whose counters are kept per call for the percentiles of the report. */
int32_t profiled_call(Entry entry);

/** After a frame was submitted: while profiling, notes the sprite atlas's page switches in it. */
void note_submitted_frame(const tessel::TesselGraphicsApi& gfx, int32_t frame);

/** Writes the table of every site that ran: calls, then total, mean, p50, p99 and max microseconds;
 *  then the sprite atlas line: its pages, and the page switches of the frame that had the most and
 *  of the last frame. */
void print_profile(std::FILE* out);

}  // namespace host
