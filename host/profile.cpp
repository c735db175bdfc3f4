// --profile: entry points as profiling sites, per-call durations for the percentiles, the table.
#include "host/profile.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tessel/devtools.h"
#include "tessel/profile_sites.h"
#include "tessel_dynload/tessel_dynload.hpp"

namespace host {

namespace {

// Roots of the entry points; the runtime's default root stays for code run outside them.
constexpr uint8_t kRootMain = 3;
// Each entry point runs under its own root so row_name can name the entry a site ran in; the three
// values must differ from each other, since only their values tell them apart.
constexpr uint8_t kRootTick = 4;
constexpr uint8_t kRootRender = 5;

// Set by start_profile; while false, profiled_call calls the entry straight through and the note
// and print functions return at once.
bool profiling = false;
uint64_t next_frame = 0;
// Keyed by root and site, so a site that runs under tick and under render keeps two lists;
// print_profile looks them up with the same key.
std::map<tessel::JitProfileKey, std::vector<uint64_t>> call_ns;  // per call, for the percentiles

/** The sprite atlas as the graphics runtime reports it after each frame. */
struct AtlasFrames {
    bool reported = false;
    uint32_t pages = 0;
    uint32_t most_switches = 0;
    // 0 also means no frame noted yet: while it is 0, note_submitted_frame takes any frame's count
    // as the most.
    int32_t most_frame = 0;
    uint32_t last_switches = 0;
    int32_t last_frame = 0;
} atlas;

// Returns nullptr for a site it does not know; row_name then prints it as the word site followed
// by its number.
const char* site_name(uint32_t site) {
    switch (site) {
        case TESSEL_PROFILE_SITE_MAIN:
            return "main";
        case TESSEL_PROFILE_SITE_TICK:
            return "tick";
        case TESSEL_PROFILE_SITE_RENDER:
            return "render";
        case TESSEL_PROFILE_SITE_LAYOUT:
            return "layout";
        case TESSEL_PROFILE_SITE_EVENTS:
            return "events";
        case TESSEL_PROFILE_SITE_UI:
            return "ui";
        case TESSEL_PROFILE_SITE_EDITOR:
            return "editor";
        case TESSEL_PROFILE_SITE_SIMULATION:
            return "simulation";
        case TESSEL_PROFILE_SITE_EFFECTS:
            return "effects";
        case TESSEL_PROFILE_SITE_SOUND:
            return "sound";
        default:
            return nullptr;
    }
}

/** "tick", "tick/simulation": the site under the entry point it ran in. */
std::string row_name(const tessel::JitProfileSample& s) {
    const char* root = s.root == kRootMain     ? "main"
                       : s.root == kRootTick   ? "tick"
                       : s.root == kRootRender ? "render"
                                               : nullptr;
    const char* site = site_name(s.site);
    std::string name = site != nullptr ? site : "site " + std::to_string(s.site);
    if (root == nullptr) return "(outside entries)/" + name;
    // An entry's own site under its own root prints once, as main; root tick with site simulation
    // gives tick/simulation.
    return name == root ? name : std::string(root) + "/" + name;
}

/** Nearest-rank percentile of sorted values. */
uint64_t percentile(const std::vector<uint64_t>& sorted, int p) {
    if (sorted.empty()) return 0;
    // The rank is the ceiling of n*p/100. With 10 values, p50 gives rank 5 and so sorted[4], and
    // p99 gives (990+99)/100 = 10 and so the maximum; the max with 1 keeps p = 0 from indexing
    // before the start.
    const std::size_t rank = (sorted.size() * static_cast<std::size_t>(p) + 99) / 100;
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

double us(uint64_t ns) { return static_cast<double>(ns) / 1000.0; }

}  // namespace

void start_profile() {
    tessel::enable_jit_profiler();
    profiling = true;
}

int32_t profiled_call(Entry entry) {
    if (!profiling) return call_entry(entry);
    const bool is_main = entry == Entry::main;
    const bool is_tick = entry == Entry::tick;
    // Any entry that is neither main nor tick is timed as render.
    const uint8_t root = is_main ? kRootMain : is_tick ? kRootTick : kRootRender;
    const uint32_t site = is_main   ? TESSEL_PROFILE_SITE_MAIN
                          : is_tick ? TESSEL_PROFILE_SITE_TICK
                                    : TESSEL_PROFILE_SITE_RENDER;

    // Both guards stay alive to the end of the function, so the call and the enter and leave of
    // the entry's site all fall inside the frame whose samples commit returns.
    const auto root_guard = tessel::JitProfileRootGuard::enter(root);
    auto frame = tessel::JitProfileFrameGuard::enter(next_frame++);
    tessel_jit_profile_frame_enter(site);
    const int32_t result = call_entry(entry);
    tessel_jit_profile_frame_leave(site);
    for (const tessel::JitProfileSample& s : frame.commit()) {
        // Every site runs at most once per entry call; one that ran more often counts its mean per call.
        std::vector<uint64_t>& calls = call_ns[{s.root, s.site}];
        // Example: 3 calls totalling 900 ns add three values of 300 ns, with the remainder of the
        // division dropped; a sample with 0 calls adds nothing and never divides.
        for (uint64_t i = 0; i < s.calls; ++i) calls.push_back(s.total_ns / s.calls);
    }
    return result;
}

void note_submitted_frame(const tessel::TesselGraphicsApi& gfx, int32_t frame) {
    if (!profiling) return;
    auto metrics = gfx.host_get_latest_performance_metrics_v1();
    // Without metrics, or with a null pointer, the atlas figures stay as the last reported frame
    // left them.
    if (!metrics.ok() || !metrics.value()) return;
    // The first eight reserved bytes: the frame's page switches and the open pages, little-endian.
    uint32_t words[2];
    std::memcpy(words, metrics.value()->reserved, sizeof words);
    atlas.reported = true;
    atlas.last_switches = words[0];
    atlas.last_frame = frame;
    atlas.pages = words[1];
    // Only a strictly higher count replaces the most, so ties keep the earlier frame.
    if (words[0] > atlas.most_switches || atlas.most_frame == 0) {
        atlas.most_switches = words[0];
        atlas.most_frame = frame;
    }
}

void print_profile(std::FILE* out) {
    if (!profiling) return;
    std::fprintf(out, "%-20s %8s %12s %10s %10s %10s %10s\n", "site", "calls", "total us", "mean us", "p50 us",
                 "p99 us", "max us");
    for (const tessel::JitProfileSample& s : tessel::jit_profile_snapshot()) {
        // Rows come from the runtime's snapshot. A key never filled adds an empty list here, for
        // which percentile gives 0, and sorting a copy leaves the stored lists as they were.
        std::vector<uint64_t> sorted = call_ns[{s.root, s.site}];
        std::sort(sorted.begin(), sorted.end());
        std::fprintf(out, "%-20s %8llu %12.1f %10.1f %10.1f %10.1f %10.1f\n", row_name(s).c_str(),
                     static_cast<unsigned long long>(s.calls), us(s.total_ns),
                     us(s.total_ns) / static_cast<double>(s.calls), us(percentile(sorted, 50)),
                     us(percentile(sorted, 99)), us(s.max_ns));
    }
    if (atlas.reported) {
        std::fprintf(out, "sprite atlas pages: %u; page switches per frame: most %u (frame %d), last %u (frame %d)\n",
                     atlas.pages, atlas.most_switches, atlas.most_frame, atlas.last_switches, atlas.last_frame);
    }
    std::fflush(out);
}

}  // namespace host
