// Hot reload (--watch): when the module file changes, the new build replaces the running one between
// two frames and carries on with the running state, or the old build keeps running and the reason is
// given on standard error and in the window title.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "host/module_library.hpp"
#include "host/options.hpp"
#include "tessel_dynload/graphics_api.hpp"

namespace host {

/** Watches the module file; does nothing without --watch. */
class HotReload {
public:
    /** Starts the entry targets session of the running module and watches its file. */
    HotReload(const tessel::TesselGraphicsApi& gfx, ModuleLibrary& module, const Options& options);
    ~HotReload();
    HotReload(const HotReload&) = delete;
    HotReload& operator=(const HotReload&) = delete;

    /** False when the file cannot be watched; the reason is on standard error. */
    bool ready() const { return ready_; }

    /** Between frames: swaps in the new build when the module file was written or replaced. */
    void poll();

private:
    /** Copies the file to a path of its own (the loader would hand back the running library for the same
     *  path) and swaps it in; what went wrong, or none. */
    std::optional<std::string> reload();
    /** Swaps the copy in; on failure the old module is bound again with its runtime state. */
    std::optional<std::string> swap_to(const std::filesystem::path& copy);

    const tessel::TesselGraphicsApi& gfx_;
    ModuleLibrary& module_;
    std::filesystem::path watched_;
    std::filesystem::path copies_;  // private folder of the versioned copies
    int inotify_ = -1;
    uint64_t revision_ = 1;
    int copies_made_ = 0;
    bool ready_ = true;
};

}  // namespace host
