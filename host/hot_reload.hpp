// Hot reload (--watch): when the module file changes, the new build replaces the running one between
// two frames and carries on with the running state, or the old build keeps running and the reason is
// given on standard error and in the window title. Every build, the first included, runs from a
// private copy of the file: a build written over the file in place never changes a mapped library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/module_library.hpp"
#include "host/options.hpp"
#include "tessel_dynload/graphics_api.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

namespace host {

/** Watches the module file; does nothing without --watch. */
class HotReload {
public:
    /** Before the module is opened: with --watch, watches the folder of module_file and copies the
     *  file for the first build to run from. */
    HotReload(const tessel::TesselGraphicsApi& gfx, const std::filesystem::path& module_file, const Options& options);
    ~HotReload();
    HotReload(const HotReload&) = delete;
    HotReload& operator=(const HotReload&) = delete;

    /** False when the file cannot be watched or copied; the reason is on standard error. */
    bool ready() const { return ready_; }

    /** The file to open the first build from: its private copy with --watch, else the module file. */
    const std::filesystem::path& first_build() const { return first_build_; }

    /** Once the first build, opened from first_build(), has begun its entry targets session. */
    void start(ModuleLibrary& module);

    /** Between frames: swaps in the new build when the module file was written or replaced. */
    void poll();

    /** Calls an entry point for the frame loop. In the first frames of a new build a crash in it is
     *  caught: the build that ran before comes back with the state it had before the call, and makes
     *  the call instead. */
    int32_t call(Entry entry);

private:
    /** The module's whole running state: its replay record, its request words and the runtime's. */
    struct HeldState {
        std::vector<uint8_t> record;
        int32_t requests[4] = {};
        tessel::JitRuntimeSnapshot runtime;
    };

    /** Copies the watched file to a path of its own: the loader would hand back the running library for
     *  the same path, and a file written in place would change under the mapping. The copy, or why none. */
    tessel::Result<std::filesystem::path> copy_watched();
    /** Copies the file and swaps the copy in; what went wrong, or none. */
    std::optional<std::string> reload();
    /** Swaps the copy in; on failure the old module is bound again with its runtime state. */
    std::optional<std::string> swap_to(const std::filesystem::path& copy);
    /** After a crash of the new build: binds the previous one again and puts held_ into it. */
    void fall_back(int signal);
    /** Closes the previous build once the new one has run its first frames. */
    void retire_previous();
    /** Tells what happened on standard error and in the window title. */
    void report(const std::optional<std::string>& problem);

    const tessel::TesselGraphicsApi& gfx_;
    ModuleLibrary* module_ = nullptr;  // from start on
    std::filesystem::path watched_;
    std::filesystem::path first_build_;
    std::filesystem::path copies_;  // private folder of the versioned copies
    int inotify_ = -1;
    uint64_t revision_ = 1;
    int copies_made_ = 0;
    bool ready_ = true;
    std::optional<ModuleLibrary> previous_;  // the build that ran before, while the new one is on trial
    int trial_frames_left_ = 0;
    HeldState held_;  // the state before the current call, while on trial
};

}  // namespace host
