// Hot reload: watching the module file, and swapping a new build in with the running state.
//
// Every build runs from a versioned copy in a private folder, the first build included: the watched
// file is never mapped, so a build written over it in place cannot change the code or data of one
// that runs.
//
// A swap, between two frames: copy the file to a versioned path; take the runtime snapshot, the
// module's replay record and its window request words; open the copy and bind it with its literals
// staged; run the old module's code swap hook; publish the new entry targets under a higher revision;
// put the state into the new module. Any failure drops the new module and binds the old one again.
//
// The old build stays loaded through the new one's first frames, each entry call of which runs with a
// crash guard: a crash brings the old build back with the state from before the call.
#include "host/hot_reload.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/crash_guard.hpp"
#include "host/emergency_save.hpp"
#include "host/module_file.hpp"
#include "host/profile.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowTitle = "Pellam Marble Wall";

/** How many frames a new build runs with its predecessor kept at hand, in case it crashes. */
constexpr int kTrialFrames = 30;

/** Puts the record into the module: none, or what went wrong. */
std::optional<std::string> restore_record(const ModuleLibrary& module, const std::vector<uint8_t>& record) {
    const int32_t size = module.state_record_size();
    if (size <= 0) return "the new build does not export its replay state snapshot";
    if (static_cast<std::size_t>(size) != record.size()) {
        return "the new build keeps its state in another layout (" + std::to_string(size) + " bytes, not " +
               std::to_string(record.size()) + ")";
    }
    if (!module.restore_state_record(record)) return std::string("the new build refused the running state");
    return std::nullopt;
}

/** Binds the module's state and literals to the runtime again, after the registry was cleared. */
tessel::Status rebind(ModuleLibrary& module) {
    if (auto staging = tessel::begin_jit_string_literal_staging(); !staging.ok()) return staging;
    auto bound = module.bind();
    auto literals = tessel::finish_jit_string_literal_staging();
    if (literals.ok()) tessel::replace_jit_string_literal_table(literals.value());
    if (!bound.ok()) return bound;
    if (!literals.ok()) return tessel::Status::failure(literals.error());
    return {};
}

}  // namespace

HotReload::HotReload(const tessel::TesselGraphicsApi& gfx, const fs::path& module_file, const Options& options)
    : gfx_(gfx), watched_(module_file), first_build_(module_file) {
    if (!options.watch) return;
    std::error_code ec;
    std::string dir = (fs::temp_directory_path(ec) / "pellam-module-XXXXXX").string();
    if (!ec && ::mkdtemp(dir.data()) != nullptr) copies_ = dir;
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder is watched, not the file: a build usually replaces the file rather than rewriting it.
    // The watch begins before the first copy, so that a build written in between is not missed.
    if (copies_.empty() || inotify_ < 0 ||
        ::inotify_add_watch(inotify_, watched_.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::fprintf(stderr, "pellam-marble-wall: cannot watch %s: %s\n", watched_.c_str(), std::strerror(errno));
        ready_ = false;
        return;
    }
    remove_at_any_end(copies_);
    auto copy = copy_watched();
    if (!copy.ok()) {
        const std::string why = module_file_problem(watched_).value_or(copy.error());
        std::fprintf(stderr, "pellam-marble-wall: cannot load the module %s: %s\n", watched_.c_str(), why.c_str());
        ready_ = false;
        return;
    }
    first_build_ = copy.value();
}

void HotReload::start(ModuleLibrary& module) {
    module_ = &module;
    revision_ = tessel::jit_host_entry_targets().revision;
    if (inotify_ >= 0) std::fprintf(stderr, "pellam-marble-wall: watching %s for new builds\n", watched_.c_str());
}

HotReload::~HotReload() {
    if (inotify_ >= 0) ::close(inotify_);
    // The copies in use stay mapped after their files go.
    std::error_code ec;
    if (!copies_.empty()) fs::remove_all(copies_, ec);
    forget_folder(copies_);
}

void HotReload::poll() {
    if (previous_ && trial_frames_left_ == 0) retire_previous();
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
    if (changed) report(reload());
}

void HotReload::report(const std::optional<std::string>& problem) {
    if (problem) {
        std::fprintf(stderr, "pellam-marble-wall: the new build of the module was not loaded: %s\n", problem->c_str());
        (void)gfx_.set_window_title(std::string(kWindowTitle) + " - new build not loaded: " + *problem);
        return;
    }
    std::fprintf(stderr, "pellam-marble-wall: the new build of the module is running (revision %llu)\n",
                 static_cast<unsigned long long>(revision_));
    (void)gfx_.set_window_title(kWindowTitle);
}

int32_t HotReload::call(Entry entry) {
    if (!previous_ || !module_->write_state_record(held_.record)) return profiled_call(entry);
    module_->read_requests(held_.requests);
    held_.runtime = tessel::snapshot_jit_runtime_state();
    int signal = 0;
    const int32_t result = call_catching_crash(entry, signal);
    if (signal == 0) {
        if (entry == Entry::render) --trial_frames_left_;
        return result;
    }
    fall_back(signal);
    return profiled_call(entry);
}

void HotReload::fall_back(int signal) {
    {
        // The crashed build goes, and with it the registry; the one before is bound again.
        ModuleLibrary crashed = module_->exchange(std::move(*previous_));
    }
    previous_.reset();
    trial_frames_left_ = 0;
    std::string problem = std::string("the new build of the module crashed in its first frames (") + signal_name(signal) +
                          "); the build from before runs on";
    if (auto bound = rebind(*module_); !bound.ok()) problem += "; binding the old build again failed: " + bound.error();
    if (auto restored = restore_record(*module_, held_.record)) problem += "; " + *restored;
    if (auto restored = tessel::restore_jit_runtime_state(held_.runtime); !restored.ok()) {
        problem += "; " + restored.error();
    }
    module_->write_requests(held_.requests);
    (void)tessel::publish_jit_host_entry_targets(module_->entry_targets(++revision_));
    std::fprintf(stderr, "pellam-marble-wall: %s\n", problem.c_str());
    (void)gfx_.set_window_title(std::string(kWindowTitle) + " - " + problem);
}

void HotReload::retire_previous() {
    const fs::path file = previous_->path();
    previous_.reset();  // forgets the registry, which the running build then fills again
    if (auto bound = rebind(*module_); !bound.ok()) {
        std::fprintf(stderr, "pellam-marble-wall: binding the running module again failed: %s\n",
                     bound.error().c_str());
    }
    std::error_code ec;
    if (file.parent_path() == copies_) fs::remove(file, ec);
}

tessel::Result<fs::path> HotReload::copy_watched() {
    const fs::path copy =
        copies_ / (watched_.stem().string() + "." + std::to_string(++copies_made_) + watched_.extension().string());
    std::error_code ec;
    fs::copy_file(watched_, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(copy, ec);
        return tessel::Result<fs::path>::failure("cannot copy " + watched_.string() + ": " + ec.message());
    }
    return copy;
}

std::optional<std::string> HotReload::reload() {
    auto copy = copy_watched();
    if (!copy.ok()) return copy.error();
    auto problem = swap_to(copy.value());
    std::error_code ec;
    if (problem) fs::remove(copy.value(), ec);
    return problem;
}

std::optional<std::string> HotReload::swap_to(const fs::path& copy) {
    if (previous_) retire_previous();  // the build on trial has run long enough
    HeldState state;
    if (!module_->write_state_record(state.record))
        return std::string("the running module does not export its replay state snapshot");
    module_->read_requests(state.requests);
    state.runtime = tessel::snapshot_jit_runtime_state();
    const TesselJitHostEntryTargets old_targets = tessel::jit_host_entry_targets();
    const uint64_t old_revision = revision_;

    std::string why;
    {
        if (auto staging = tessel::begin_jit_string_literal_staging(); !staging.ok()) return staging.error();
        auto next = ModuleLibrary::open(copy, watched_);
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
                if (auto restored = restore_record(next.value(), state.record)) return *restored;
                if (auto restored = tessel::restore_jit_runtime_state(state.runtime); !restored.ok()) return restored.error();
                // The request words are host state, outside the record: the new build continues the old one's.
                next.value().write_requests(state.requests);
                return {};
            }();
        }
        if (why.empty()) {
            previous_.emplace(module_->exchange(std::move(next).value()));
            trial_frames_left_ = kTrialFrames;
            return std::nullopt;
        }
    }
    // The failed build is closed by now, which emptied the registry: bind the old module again, with
    // its literals, its runtime state and, if the new build had been published, its entry targets.
    if (auto bound = rebind(*module_); !bound.ok())
        why += "; binding the running module again failed too: " + bound.error();
    (void)tessel::restore_jit_runtime_state(state.runtime);
    if (revision_ != old_revision) (void)tessel::publish_jit_host_entry_targets(module_->entry_targets(++revision_));
    return why;
}

}  // namespace host
