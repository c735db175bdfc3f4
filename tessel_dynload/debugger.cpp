// Debugger hooks: instrumented code reports calls, values and statements to one process-wide
// controller; a statement that hits a breakpoint or a pending step publishes a stop and blocks the
// program thread until the host resumes it or switches debugging off.
//
// Sections: controller; C ABI; host operations.
#include <exception>
#include <limits>

#include "tessel/devtools.h"
#include "tessel_dynload/internal/tables.hpp"
#include "tessel_dynload/internal/try_catch.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

namespace tessel {

// Read without the mutex by every hook, so with debugging off no hook touches the controller.
// disable_jit_debugger clears it with release ordering, which the hooks' acquire loads pair with.
std::atomic<bool> JIT_DEBUG_ENABLED{false};

// ---------------------------------------------------------------------------------------------
// Controller

JitDebugController::Locked::Locked(JitDebugController& controller)
    : controller_(&controller), lock_(controller.mutex_), exceptions_(std::uncaught_exceptions()) {
    // A previous holder that left by an exception marked the state poisoned, and every later lock
    // stops the process here.
    if (controller.poisoned_) internal::die_poisoned("jit debug controller mutex poisoned");
}

JitDebugController::Locked::~Locked() {
    // More exceptions in flight than at construction means the guarded block was left by a throw
    // and the state may be half updated. The flag is set before the lock member is destroyed, so
    // it is written under the mutex.
    if (std::uncaught_exceptions() > exceptions_) controller_->poisoned_ = true;
}

bool JitDebugController::Locked::wait_until(std::chrono::steady_clock::time_point deadline) {
    return controller_->changed_.wait_until(lock_, deadline);
}

// The mutex is released while waiting and held again on return.
void JitDebugController::Locked::wait() { controller_->changed_.wait(lock_); }

JitDebugController& jit_debug_controller() {
    // The controller is allocated once and never destroyed, so hooks running during static
    // destruction still find a live mutex.
    static JitDebugController* controller = new JitDebugController();
    return *controller;
}

}  // namespace tessel

using namespace tessel;

namespace {

bool hooks_on() { return JIT_DEBUG_ENABLED.load(std::memory_order_acquire); }

// Precondition: stopped_frames holds a value, since it is dereferenced.
JitDebugStop report_of(const JitDebugState& s) {
    return JitDebugStop{*s.stopped_frames, s.stop_location.sequence, s.stop_location.unit, s.stop_location.line};
}

// A breakpoint stops in any mode. Otherwise resume_depth is the frame count at resume: resumed at
// depth 3, step-over stops at depth 3 or less but not inside a callee at depth 4, and step-out
// stops only at depth 2 or less.
bool should_stop(const JitDebugState& s, uint32_t unit, uint32_t line) {
    if (s.breakpoints.contains({unit, line})) return true;
    const uint64_t depth = s.frames.size();
    switch (s.mode) {
        case kJitDebugStepIn:
            return true;
        case kJitDebugStepOver:
            return depth <= s.resume_depth;
        case kJitDebugStepOut:
            return depth < s.resume_depth;
        default:
            return false;
    }
}

// Overwrites the slot in the innermost frame. A value reported with no frame on the stack is
// dropped.
void set_value(uint32_t slot, JitDebugValue value) noexcept {
    TESSEL_TRY {
        auto locked = jit_debug_controller().lock();
        if (!locked->enabled || locked->frames.empty()) return;
        locked->frames.back().values[slot] = value;
    } TESSEL_CATCH(...) {
        // Out of memory: the controller is poisoned and the next user stops the process.
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// C ABI

extern "C" TESSEL_EXPORT void tessel_jit_debug_frame_enter(uint32_t function_id) noexcept {
    if (!hooks_on()) return;
    TESSEL_TRY {
        auto locked = jit_debug_controller().lock();
        if (locked->enabled) locked->frames.push_back(JitDebugFrame{function_id, 0, {}});
    } TESSEL_CATCH(...) {
    }
}

// A leaving function that is not the top frame means the stack no longer matches the program, so
// the whole stack is dropped rather than partly popped.
extern "C" TESSEL_EXPORT void tessel_jit_debug_frame_leave(uint32_t function_id) noexcept {
    if (!hooks_on()) return;
    auto locked = jit_debug_controller().lock();
    if (!locked->enabled || locked->frames.empty()) return;
    if (locked->frames.back().function_id == function_id) {
        locked->frames.pop_back();
    } else {
        locked->frames.clear();
    }
}

extern "C" TESSEL_EXPORT void tessel_jit_debug_values_begin(void) noexcept {
    if (!hooks_on()) return;
    auto locked = jit_debug_controller().lock();
    // Clears the top frame's slots so values reported for an earlier statement are not shown with
    // the next one.
    if (locked->enabled && !locked->frames.empty()) locked->frames.back().values.clear();
}

extern "C" TESSEL_EXPORT void tessel_jit_debug_value_i64(uint32_t slot, uint32_t type_code, int64_t value) noexcept {
    // The first field is 0 for an integer held in the third field; the float hook uses 1 and the
    // fourth field.
    if (hooks_on()) set_value(slot, JitDebugValue{0, type_code, value, 0.0});
}

extern "C" TESSEL_EXPORT void tessel_jit_debug_value_f64(uint32_t slot, uint32_t type_code, double value) noexcept {
    if (hooks_on()) set_value(slot, JitDebugValue{1, type_code, 0, value});
}

extern "C" TESSEL_EXPORT void tessel_jit_debug_statement(uint32_t unit_id, uint32_t line) noexcept {
    if (!hooks_on()) return;
    TESSEL_TRY {
        auto locked = jit_debug_controller().lock();
        JitDebugState& s = *locked;
        if (!s.enabled) return;
        if (!s.frames.empty()) s.frames.back().line = line;
        if (!should_stop(s, unit_id, line)) return;
        if (s.stop_counter != std::numeric_limits<uint64_t>::max()) s.stop_counter += 1;
        s.mode = kJitDebugRun;
        s.stopped_frames = s.frames;
        s.stop_location = {s.stop_counter, unit_id, line};
        locked.notify_all();
        while (s.enabled && s.stopped_frames) locked.wait();
    } TESSEL_CATCH(...) {
        // Out of memory while copying the stack: the controller is poisoned, the program runs on.
    }
}

// ---------------------------------------------------------------------------------------------
// Host operations

namespace tessel {

Status pause_jit_debugger() {
    auto locked = jit_debug_controller().lock();
    if (!locked->enabled) return Status::failure("JIT debugger is not enabled");
    // Step-in makes the next statement at any depth stop; this call does not wait for it.
    locked->mode = kJitDebugStepIn;
    return {};
}

Status resume_jit_debugger(uint8_t mode) {
    auto locked = jit_debug_controller().lock();
    if (!locked->enabled) return Status::failure("JIT debugger is not enabled");
    locked->mode = mode;
    // While stopped, frames still equal the stopped stack, so this depth is where the program is
    // paused.
    locked->resume_depth = locked->frames.size();
    // Resetting the snapshot is what releases the thread blocked in the statement hook.
    locked->stopped_frames.reset();
    locked.notify_all();
    return {};
}

void disable_jit_debugger() {
    auto locked = jit_debug_controller().lock();
    // Cleared first so new hooks return early; the blocked program thread wakes on the notify and
    // sees enabled false.
    JIT_DEBUG_ENABLED.store(false, std::memory_order_release);
    locked->enabled = false;
    locked->frames.clear();
    locked->stopped_frames.reset();
    locked->mode = kJitDebugRun;
    locked.notify_all();
}

std::optional<JitDebugStop> jit_debug_stop() {
    auto locked = jit_debug_controller().lock();
    if (!locked->stopped_frames) return std::nullopt;
    return report_of(*locked);
}

std::optional<JitDebugStop> wait_for_jit_debug_stop(uint64_t after, std::chrono::nanoseconds timeout) {
    const auto now = std::chrono::steady_clock::now();
    // The deadline saturates at time_point::max instead of overflowing, so a huge timeout waits
    // without limit.
    const auto deadline = timeout > std::chrono::steady_clock::time_point::max() - now
                              ? std::chrono::steady_clock::time_point::max()
                              : now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    auto locked = jit_debug_controller().lock();
    for (;;) {
        // Checked before any wait, so a stop already published is returned at once. With after =
        // 5, stop 5 is skipped while it is still pending, and only stop 6 or later is returned.
        if (locked->stopped_frames && locked->stop_location.sequence > after) return report_of(*locked);
        if (!locked->enabled || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        locked.wait_until(deadline);
    }
}

}  // namespace tessel
