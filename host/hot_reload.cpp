// Hot reload: watching the module file, and swapping a new build in with the running state.
//
// A swap, between two frames: copy the file to a versioned path; take the runtime snapshot, the
// module's replay record and its window request words; open the copy and bind it with its literals
// staged; run the old module's code swap hook; publish the new entry targets under a higher revision;
// put the state into the new module. Any failure drops the new module and binds the old one again.
#include "host/hot_reload.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tessel/fnv1a.h"
#include "tessel/jit.h"
#include "tessel/module.h"
#include "tessel_dynload/tessel_dynload.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowTitle = "Pellam Marble Wall";

constexpr int32_t kRequestNames[4] = {
    tessel::name_hash("host_req_seq"),
    tessel::name_hash("host_req_flags"),
    tessel::name_hash("host_req_window_w_px"),
    tessel::name_hash("host_req_window_h_px"),
};

/** The module's replay record, or none when it does not export the snapshot entry points. */
std::optional<std::vector<uint8_t>> replay_record(const ModuleLibrary& module) {
    auto size = reinterpret_cast<tessel_replay_size_fn>(module.symbol("tessel_replay_state_snapshot_size"));
    auto write = reinterpret_cast<tessel_replay_io_fn>(module.symbol("tessel_replay_state_snapshot_write"));
    if (size == nullptr || write == nullptr || size() <= 0) return std::nullopt;
    std::vector<uint8_t> record(static_cast<std::size_t>(size()));
    if (write(record.data(), static_cast<int32_t>(record.size())) != static_cast<int32_t>(record.size())) {
        return std::nullopt;
    }
    return record;
}

/** Puts the record into the module: none, or what went wrong. */
std::optional<std::string> restore_record(const ModuleLibrary& module, std::vector<uint8_t> record) {
    auto size = reinterpret_cast<tessel_replay_size_fn>(module.symbol("tessel_replay_state_snapshot_size"));
    auto restore = reinterpret_cast<tessel_replay_io_fn>(module.symbol("tessel_replay_state_snapshot_restore"));
    if (size == nullptr || restore == nullptr) return "the new build does not export its replay state snapshot";
    if (static_cast<std::size_t>(size()) != record.size()) {
        return "the new build keeps its state in another layout (" + std::to_string(size()) + " bytes, not " +
               std::to_string(record.size()) + ")";
    }
    if (restore(record.data(), static_cast<int32_t>(record.size())) != static_cast<int32_t>(record.size())) {
        return std::string("the new build refused the running state");
    }
    return std::nullopt;
}

}  // namespace

HotReload::HotReload(const tessel::TesselGraphicsApi& gfx, ModuleLibrary& module, const Options& options)
    : gfx_(gfx), module_(module) {
    if (!options.watch) return;
    watched_ = module.path();
    if (auto begun = tessel::begin_jit_host_entry_session(module.entry_targets(revision_)); !begun.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: cannot watch the module: %s\n", begun.error().c_str());
        ready_ = false;
        return;
    }
    std::string dir = (fs::temp_directory_path() / "pellam-module-XXXXXX").string();
    if (::mkdtemp(dir.data()) != nullptr) copies_ = dir;
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder is watched, not the file: a build usually replaces the file rather than rewriting it.
    if (copies_.empty() || inotify_ < 0 ||
        ::inotify_add_watch(inotify_, watched_.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::fprintf(stderr, "pellam-marble-wall: cannot watch %s: %s\n", watched_.c_str(), std::strerror(errno));
        ready_ = false;
        return;
    }
    std::fprintf(stderr, "pellam-marble-wall: watching %s for new builds\n", watched_.c_str());
}

HotReload::~HotReload() {
    if (inotify_ >= 0) ::close(inotify_);
    // The copies in use stay mapped after their files go.
    std::error_code ec;
    if (!copies_.empty()) fs::remove_all(copies_, ec);
}

void HotReload::poll() {
    if (inotify_ < 0) return;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && watched_.filename() == event->name) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (!changed) return;
    if (auto problem = reload()) {
        std::fprintf(stderr, "pellam-marble-wall: the new build of the module was not loaded: %s\n", problem->c_str());
        (void)gfx_.set_window_title(std::string(kWindowTitle) + " - new build not loaded: " + *problem);
        return;
    }
    std::fprintf(stderr, "pellam-marble-wall: the new build of the module is running (revision %llu)\n",
                 static_cast<unsigned long long>(revision_));
    (void)gfx_.set_window_title(kWindowTitle);
}

std::optional<std::string> HotReload::reload() {
    const fs::path copy =
        copies_ / (watched_.stem().string() + "." + std::to_string(++copies_made_) + watched_.extension().string());
    std::error_code ec;
    fs::copy_file(watched_, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return "cannot copy " + watched_.string() + ": " + ec.message();
    auto problem = swap_to(copy);
    if (problem) fs::remove(copy, ec);
    return problem;
}

std::optional<std::string> HotReload::swap_to(const fs::path& copy) {
    auto record = replay_record(module_);
    if (!record) return std::string("the running module does not export its replay state snapshot");
    int32_t requests[4];
    module_.read_requests(requests);
    const tessel::JitRuntimeSnapshot runtime = tessel::snapshot_jit_runtime_state();
    const TesselJitHostEntryTargets old_targets = tessel::jit_host_entry_targets();
    const uint64_t old_revision = revision_;

    std::string why;
    {
        if (auto staging = tessel::begin_jit_string_literal_staging(); !staging.ok()) return staging.error();
        auto next = ModuleLibrary::open(copy);
        auto literals = tessel::finish_jit_string_literal_staging();
        if (!next.ok()) {
            why = next.error();
        } else if (!literals.ok()) {
            why = literals.error();
        } else {
            tessel::replace_jit_string_literal_table(literals.value());
            why = [&]() -> std::string {
                if (old_targets.on_code_swap != nullptr && (old_targets.on_code_swap_enabled & 1) != 0) {
                    auto swapped = tessel::invoke_code_swap_hook(old_targets.on_code_swap);
                    if (!swapped.ok()) return swapped.error();
                    if (swapped.value()) return "the running module refused the swap: " + *swapped.value();
                }
                if (auto published = tessel::publish_jit_host_entry_targets(next.value().entry_targets(revision_ + 1));
                    !published.ok()) {
                    return published.error();
                }
                ++revision_;
                if (auto restored = restore_record(next.value(), *record)) return *restored;
                if (auto restored = tessel::restore_jit_runtime_state(runtime); !restored.ok()) return restored.error();
                // The request words are host state, outside the record: the new build continues the old one's.
                for (int i = 0; i < 4; ++i) tessel_jit_global_i32_store(kRequestNames[i], requests[i]);
                return {};
            }();
        }
        if (why.empty()) {
            module_.replace(std::move(next).value());
            return std::nullopt;
        }
    }
    // The failed build is closed by now, which emptied the registry: bind the old module again, with
    // its literals, its runtime state and, if the new build had been published, its entry targets.
    if (tessel::begin_jit_string_literal_staging().ok()) {
        auto bound = module_.bind();
        auto literals = tessel::finish_jit_string_literal_staging();
        if (literals.ok()) tessel::replace_jit_string_literal_table(literals.value());
        if (!bound.ok()) why += "; binding the running module again failed too: " + bound.error();
    }
    (void)tessel::restore_jit_runtime_state(runtime);
    if (revision_ != old_revision) (void)tessel::publish_jit_host_entry_targets(module_.entry_targets(++revision_));
    return why;
}

}  // namespace host
