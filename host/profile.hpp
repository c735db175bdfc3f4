// --profile: the module's entry points and the steps of its tick timed through the runtime's frame
// profiler, reported as a table when the run ends.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/module_library.hpp"

namespace host {

/** Switches the profiler on; from here every entry point called through profiled_call is timed. */
void start_profile();

/** Calls the entry point; while profiling, as a site of its own under a root of its own, in a host
 *  frame whose counters are kept per call for the percentiles of the report. */
int32_t profiled_call(Entry entry);

/** Writes the table of every site that ran: calls, then total, mean, p50, p99 and max microseconds. */
void print_profile(std::FILE* out);

}  // namespace host
