// Host entry and code swap: the active entry targets record and its trampolines, the invoke
// operations that call guest code inside a guest execution window, and the code swap hook protocol.
//
// Sections: active record; publication; trampolines; invoke operations; code swap; C ABI.
#include "tessel/host_entry.h"

#include <atomic>
#include <optional>
#include <string>

#include "tessel_dynload/links.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

namespace tessel {

namespace {

// ---------------------------------------------------------------------------------------------
// Active record

// An accepted record, immutable once published. Replaced records are never freed, since a trampoline
// that read the old pointer keeps calling through it; each keeps the one it replaced reachable. One
// record per code swap, so they are bounded by the swaps a process makes.
struct Published {
    TesselJitHostEntryTargets targets;
    const Published* replaced;
};

std::atomic<const Published*> active_record{nullptr};

/** Makes a copy of targets the active record when accept(the active record or null) holds. */
template <class Accept>
bool activate_if(const TesselJitHostEntryTargets& targets, Accept accept) {
    auto* fresh = new Published{targets, nullptr};
    const Published* current = active_record.load(std::memory_order_acquire);
    for (;;) {
        if (!accept(current)) {
            delete fresh;
            return false;
        }
        fresh->replaced = current;
        if (active_record.compare_exchange_weak(current, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return true;
        }
    }
}

const TesselJitHostEntryTargets* active() {
    const Published* record = active_record.load(std::memory_order_acquire);
    return record != nullptr ? &record->targets : nullptr;
}

// This thread's code swap rejection: set by the guest's hook, taken by invoke_code_swap_hook.
thread_local std::optional<std::string> code_swap_rejection;

// ---------------------------------------------------------------------------------------------
// Invoke operations

template <class R, class... Params, class... Args>
Result<R> invoke_guest(R (*fn)(Params...), Args... args) {
    if (fn == nullptr) return Result<R>::failure("cannot invoke null function pointer");
    struct Window {
        Window() { enter_guest_execution(); }
        ~Window() { leave_guest_execution(); }
    } window;
    if constexpr (std::is_void_v<R>) {
        fn(args...);
        return {};
    } else {
        return fn(args...);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Publication

Status validate_jit_host_entry_targets(const TesselJitHostEntryTargets& targets) {
    if (targets.main == nullptr || targets.tick == nullptr || targets.render == nullptr) {
        return Status::failure("JIT host-entry publication requires non-zero main, tick, and render targets");
    }
    return {};
}

Status begin_jit_host_entry_session(const TesselJitHostEntryTargets& targets) {
    if (Status valid = validate_jit_host_entry_targets(targets); !valid) return valid;
    activate_if(targets, [](const Published*) { return true; });
    return {};
}

Status publish_jit_host_entry_targets(const TesselJitHostEntryTargets& targets) {
    if (Status valid = validate_jit_host_entry_targets(targets); !valid) return valid;
    // The revision check and the store are one step: of two racing publications the older fails.
    uint64_t active_revision = 0;
    const bool newer = activate_if(targets, [&](const Published* current) {
        if (current == nullptr || targets.revision > current->targets.revision) return true;
        active_revision = current->targets.revision;
        return false;
    });
    if (!newer) {
        return Status::failure("stale JIT host-entry revision " + std::to_string(targets.revision) +
                               " cannot replace active revision " + std::to_string(active_revision));
    }
    return {};
}

TesselJitHostEntryTargets jit_host_entry_targets() {
    if (const TesselJitHostEntryTargets* current = active()) return *current;
    TesselJitHostEntryTargets none{};
    none.render_mode = TESSEL_RENDER_MODE_NONE;
    return none;
}

Status invoke_noarg_void(void (*fn)()) { return invoke_guest(fn); }
Result<int32_t> invoke_noarg_i32(int32_t (*fn)()) { return invoke_guest(fn); }
Result<uint64_t> invoke_noarg_u64(uint64_t (*fn)()) { return invoke_guest(fn); }
Status invoke_i32_to_void(void (*fn)(int32_t), int32_t a) { return invoke_guest(fn, a); }
Result<int32_t> invoke_i32_to_i32(int32_t (*fn)(int32_t), int32_t a) { return invoke_guest(fn, a); }
Status invoke_i32_i32_to_void(void (*fn)(int32_t, int32_t), int32_t a, int32_t b) { return invoke_guest(fn, a, b); }
Result<int32_t> invoke_i32_i32_to_i32(int32_t (*fn)(int32_t, int32_t), int32_t a, int32_t b) {
    return invoke_guest(fn, a, b);
}
Status invoke_i32_i32_i32_to_void(void (*fn)(int32_t, int32_t, int32_t), int32_t a, int32_t b, int32_t c) {
    return invoke_guest(fn, a, b, c);
}
Result<int32_t> invoke_i32_i32_i32_to_i32(int32_t (*fn)(int32_t, int32_t, int32_t), int32_t a, int32_t b, int32_t c) {
    return invoke_guest(fn, a, b, c);
}
Status invoke_i32_i32_i32_f32_to_void(void (*fn)(int32_t, int32_t, int32_t, float), int32_t a, int32_t b, int32_t c,
                                      float d) {
    return invoke_guest(fn, a, b, c, d);
}
Status invoke_i32_i32_i32_i32_to_void(void (*fn)(int32_t, int32_t, int32_t, int32_t), int32_t a, int32_t b, int32_t c,
                                      int32_t d) {
    return invoke_guest(fn, a, b, c, d);
}

// ---------------------------------------------------------------------------------------------
// Code swap

Result<std::optional<std::string>> invoke_code_swap_hook(void (*hook)()) {
    using R = Result<std::optional<std::string>>;
    const ExternalUrlSuppression no_links;
    code_swap_rejection.reset();
    if (Status ran = invoke_noarg_void(hook); !ran) return R::failure(ran.error());
    std::optional<std::string> rejection = std::move(code_swap_rejection);
    code_swap_rejection.reset();
    return rejection;
}

}  // namespace tessel

// ---------------------------------------------------------------------------------------------
// C ABI

using namespace tessel;

int32_t tessel_jit_host_main_trampoline() noexcept {
    const TesselJitHostEntryTargets* t = active();
    return t != nullptr && t->main != nullptr ? t->main() : -1;
}

int32_t tessel_jit_host_tick_trampoline() noexcept {
    const TesselJitHostEntryTargets* t = active();
    return t != nullptr && t->tick != nullptr ? t->tick() : -1;
}

int32_t tessel_jit_host_render_trampoline() noexcept {
    const TesselJitHostEntryTargets* t = active();
    if (t == nullptr) return -1;
    const bool framed = (t->render_framed & 1) != 0;
    if (t->render_mode == TESSEL_RENDER_MODE_PLAIN) return t->render != nullptr && !framed ? t->render() : -1;
    if (t->render_mode != TESSEL_RENDER_MODE_FRAMED || !framed) return -1;
    if (t->before_render != nullptr) t->before_render();
    const int32_t rendered = t->render != nullptr ? t->render() : -1;
    return t->after_render != nullptr ? t->after_render(rendered) : -1;
}

void tessel_jit_host_on_code_swap_trampoline() noexcept {
    const ExternalUrlSuppression no_links;
    const TesselJitHostEntryTargets* t = active();
    if (t != nullptr && (t->on_code_swap_enabled & 1) != 0 && t->on_code_swap != nullptr) t->on_code_swap();
}

void tessel_jit_reject_code_swap() noexcept { code_swap_rejection = "hook requested rejection"; }
