// Debugger hooks: a program thread runs hook scripts while the test, as the host, waits for its stops,
// reads them and resumes it in every mode, pauses it, and switches debugging off under a stopped
// program.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tessel/devtools.h"
#include "tessel_dynload/tessel_dynload.hpp"

namespace {

using namespace std::chrono_literals;
using tessel::JitDebugStop;

// A bound on waiting for a stop that must come, so that a fault fails the test instead of hanging it.
constexpr auto kStopMustCome = 60s;

/** The program: runs its script of hooks on a thread of its own. */
class Program {
public:
    // The thread starts as soon as the Program is built, so its script may reach a hook before the
    // test starts waiting; waiting by sequence number finds the stop either way.
    explicit Program(std::function<void()> script) : thread_(std::move(script)) {}
    // If a test fails before join(), the program thread may still be blocked at a stop, and join()
    // would then never return. Disabling the debugger first releases it, as
    // DisablingWhileStoppedReleasesTheProgram shows.
    ~Program() {
        if (thread_.joinable()) {
            tessel::disable_jit_debugger();
            thread_.join();
        }
    }
    void join() { thread_.join(); }

private:
    std::thread thread_;
};

// Returns the first stop whose sequence is greater than the one given (stop_after(4) yields stop
// 5). On a timeout it records a failure and returns an empty JitDebugStop, so the test's later
// checks fail instead of reading an empty optional.
JitDebugStop stop_after(uint64_t sequence) {
    auto stop = tessel::wait_for_jit_debug_stop(sequence, kStopMustCome);
    if (!stop) ADD_FAILURE() << "no stop after " << sequence;
    return stop.value_or(JitDebugStop{});
}

// ASSERT_TRUE in a void helper only leaves this helper on failure, not the calling test.
void resume(uint8_t mode) { ASSERT_TRUE(tessel::resume_jit_debugger(mode).ok()); }

class Debugger : public ::testing::Test {
protected:
    // Resets the shared controller to its defaults and sets two flags: the controller's enabled
    // field and the global JIT_DEBUG_ENABLED. The hooks check the global flag (see
    // HooksDoNothingWhileTheFlagIsOff), so both must be set before any hook runs.
    void SetUp() override {
        auto locked = tessel::jit_debug_controller().lock();
        *locked = tessel::JitDebugState{};
        locked->enabled = true;
        tessel::JIT_DEBUG_ENABLED.store(true);
    }
    // Disabling here releases a program still stopped by a failed test. It also leaves the hooks
    // inert for the next test.
    void TearDown() override { tessel::disable_jit_debugger(); }

    // Breakpoints are keyed by unit and line. Tests set them before building the Program, so the
    // thread cannot pass the line first.
    static void set_breakpoint(uint32_t unit, uint32_t line) {
        tessel::jit_debug_controller().lock()->breakpoints.insert({unit, line});
    }
    // Stop sequence numbers continue from this counter: with 4, the next stops are 5 and 6.
    static void set_stop_counter(uint64_t value) { tessel::jit_debug_controller().lock()->stop_counter = value; }
};

TEST_F(Debugger, ABreakpointStopsEachTimeItIsReached) {
    set_breakpoint(3, 10);
    Program program([] {
        tessel_jit_debug_frame_enter(1);
        tessel_jit_debug_statement(3, 9);
        tessel_jit_debug_statement(3, 10);
        tessel_jit_debug_statement(3, 11);
        tessel_jit_debug_statement(3, 10);
    });
    // The counter starts at 0 after SetUp, so this first stop is numbered 1.
    JitDebugStop first = stop_after(0);
    EXPECT_EQ(first.sequence, 1u);
    EXPECT_EQ(first.unit, 3u);
    EXPECT_EQ(first.line, 10u);
    ASSERT_EQ(first.frames.size(), 1u);
    EXPECT_EQ(first.frames[0].function_id, 1u);
    EXPECT_EQ(first.frames[0].line, 10u);
    resume(tessel::kJitDebugRun);
    JitDebugStop second = stop_after(1);
    EXPECT_EQ(second.sequence, 2u);
    EXPECT_EQ(second.line, 10u);
    resume(tessel::kJitDebugRun);
    program.join();
    // Once the program has run past its last stop, no stop is left to read.
    EXPECT_FALSE(tessel::jit_debug_stop().has_value());
}

/** Stepping from a stop at depth 2 on line 20 through a program that goes one call deeper (line 30),
 *  back (21), out (40): where each mode stops next. */
struct StepCase {
    // Becomes the suffix of each instantiated test's name.
    const char* name;
    uint8_t mode;
    uint32_t line;
    // The number of frames expected on the stack at the next stop.
    std::size_t depth;
};

// Inherits Debugger's SetUp and TearDown, so each mode starts from a reset, enabled controller.
class Stepping : public Debugger, public ::testing::WithParamInterface<StepCase> {};

TEST_P(Stepping, StopsAtTheFirstStatementTheModeAllows) {
    set_breakpoint(1, 20);
    Program program([] {
        tessel_jit_debug_frame_enter(1);
        tessel_jit_debug_frame_enter(2);
        tessel_jit_debug_statement(1, 20);
        tessel_jit_debug_frame_enter(3);
        tessel_jit_debug_statement(1, 30);
        tessel_jit_debug_frame_leave(3);
        tessel_jit_debug_statement(1, 21);
        tessel_jit_debug_frame_leave(2);
        tessel_jit_debug_statement(1, 40);
        tessel_jit_debug_frame_leave(1);
    });
    ASSERT_EQ(stop_after(0).frames.size(), 2u);
    resume(GetParam().mode);
    JitDebugStop next = stop_after(1);
    EXPECT_EQ(next.line, GetParam().line);
    EXPECT_EQ(next.frames.size(), GetParam().depth);
    resume(tessel::kJitDebugRun);
    program.join();
}

// The name generator gives each case a readable name, such as
// Modes/Stepping.StopsAtTheFirstStatementTheModeAllows/StepIn.
INSTANTIATE_TEST_SUITE_P(Modes, Stepping,
                         ::testing::Values(StepCase{"StepIn", tessel::kJitDebugStepIn, 30, 3},
                                           StepCase{"StepOver", tessel::kJitDebugStepOver, 21, 2},
                                           StepCase{"StepOut", tessel::kJitDebugStepOut, 40, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Debugger, PauseStopsAtTheNextStatement) {
    ASSERT_TRUE(tessel::pause_jit_debugger().ok());
    Program program([] {
        tessel_jit_debug_frame_enter(4);
        tessel_jit_debug_statement(2, 5);
        tessel_jit_debug_statement(2, 6);
    });
    EXPECT_EQ(stop_after(0).line, 5u);
    resume(tessel::kJitDebugRun);
    program.join();
    EXPECT_EQ(tessel::jit_debug_controller().lock()->stop_counter, 1u);
}

TEST_F(Debugger, DisablingWhileStoppedReleasesTheProgram) {
    set_breakpoint(1, 1);
    bool returned = false;
    // The program thread writes returned, and the test reads it only after join(), which orders
    // the two.
    Program program([&returned] {
        tessel_jit_debug_statement(1, 1);
        returned = true;
    });
    (void)stop_after(0);
    // No resume is sent: disabling alone must let the stopped statement return. It clears the
    // stopped frames and keeps the breakpoints.
    tessel::disable_jit_debugger();
    program.join();
    EXPECT_TRUE(returned);
    auto locked = tessel::jit_debug_controller().lock();
    EXPECT_FALSE(locked->enabled);
    EXPECT_FALSE(locked->stopped_frames.has_value());
    EXPECT_EQ(locked->breakpoints.size(), 1u);  // breakpoints stay
}

TEST_F(Debugger, WaitingTimesOutUntilANewerStopExists) {
    set_stop_counter(4);
    set_breakpoint(1, 1);
    Program program([] {
        tessel_jit_debug_statement(1, 1);
        tessel_jit_debug_statement(1, 1);
    });
    EXPECT_EQ(stop_after(4).sequence, 5u);
    // The program is held at stop 5, so no newer stop exists and the short wait times out.
    EXPECT_FALSE(tessel::wait_for_jit_debug_stop(5, 10ms).has_value());
    resume(tessel::kJitDebugRun);
    EXPECT_EQ(stop_after(5).sequence, 6u);
    // A zero timeout still succeeds when a newer stop already exists.
    auto at_once = tessel::wait_for_jit_debug_stop(5, 0ns);
    ASSERT_TRUE(at_once.has_value());
    EXPECT_EQ(at_once->sequence, 6u);
    resume(tessel::kJitDebugRun);
    program.join();
}

TEST_F(Debugger, WaitingWithoutATimeLimitWaitsForTheStop) {
    set_breakpoint(1, 1);
    Program program([] { tessel_jit_debug_statement(1, 1); });
    // The largest duration stands for waiting without a limit; the stop must still arrive rather
    // than the wait ending at once.
    const auto stop = tessel::wait_for_jit_debug_stop(0, std::chrono::nanoseconds::max());
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->sequence, 1u);
    resume(tessel::kJitDebugRun);
    program.join();
}

TEST_F(Debugger, WaitingEndsWhenDebuggingIsSwitchedOff) {
    // No program runs, so only switching debugging off can end this wait. The result is empty
    // whether the wait began before or after the switch.
    std::thread host([] { EXPECT_FALSE(tessel::wait_for_jit_debug_stop(0, kStopMustCome).has_value()); });
    tessel::disable_jit_debugger();
    host.join();
}

TEST_F(Debugger, PauseAndResumeNeedAnEnabledDebugger) {
    tessel::disable_jit_debugger();
    EXPECT_EQ(tessel::pause_jit_debugger().error(), "JIT debugger is not enabled");
    EXPECT_EQ(tessel::resume_jit_debugger(tessel::kJitDebugStepIn).error(), "JIT debugger is not enabled");
    // The refused resume left the mode at run.
    EXPECT_EQ(tessel::jit_debug_controller().lock()->mode, tessel::kJitDebugRun);
}

TEST_F(Debugger, StopsCarryTheValuesOfEveryFrame) {
    set_breakpoint(1, 2);
    Program program([] {
        tessel_jit_debug_frame_enter(1);
        tessel_jit_debug_values_begin();
        // As the expected maps show, the hook's first argument becomes the map key. A value from
        // the i64 hook carries 0 in its first field and one from the f64 hook carries 1. Each
        // value goes to the frame on top when it is recorded.
        tessel_jit_debug_value_i64(0, 7, -3);
        tessel_jit_debug_frame_enter(2);
        tessel_jit_debug_value_f64(1, 8, 2.5);
        tessel_jit_debug_value_i64(2, 7, 1);
        tessel_jit_debug_value_i64(2, 7, 9);  // replaces the earlier value
        tessel_jit_debug_statement(1, 2);
        tessel_jit_debug_values_begin();  // clears the top frame's values only
        tessel_jit_debug_statement(1, 2);
    });
    JitDebugStop stop = stop_after(0);
    ASSERT_EQ(stop.frames.size(), 2u);
    EXPECT_EQ(stop.frames[0].values, (std::map<uint32_t, tessel::JitDebugValue>{{0, {0, 7, -3, 0.0}}}));
    EXPECT_EQ(stop.frames[1].values,
              (std::map<uint32_t, tessel::JitDebugValue>{{1, {1, 8, 0, 2.5}}, {2, {0, 7, 9, 0.0}}}));
    // A frame's line is set only by statements run while it is on top.
    EXPECT_EQ(stop.frames[0].line, 0u);  // no statement in the outer call yet
    resume(tessel::kJitDebugRun);
    JitDebugStop again = stop_after(1);
    ASSERT_EQ(again.frames.size(), 2u);
    // Only function 2's values were cleared; function 1 keeps its single value.
    EXPECT_EQ(again.frames[0].values.size(), 1u);
    EXPECT_TRUE(again.frames[1].values.empty());
    resume(tessel::kJitDebugRun);
    program.join();
}

TEST_F(Debugger, ALeaveOfAnotherFunctionEmptiesTheStack) {
    // Runs on the test thread with no statements, so nothing can stop. Leaving function 1 while 2
    // is on top empties the whole stack; leaving the top function pops only that frame.
    tessel_jit_debug_frame_enter(1);
    tessel_jit_debug_frame_enter(2);
    tessel_jit_debug_frame_leave(1);
    EXPECT_TRUE(tessel::jit_debug_controller().lock()->frames.empty());
    tessel_jit_debug_frame_enter(1);
    tessel_jit_debug_frame_enter(2);
    tessel_jit_debug_frame_leave(2);
    EXPECT_EQ(tessel::jit_debug_controller().lock()->frames.size(), 1u);
}

TEST_F(Debugger, HooksDoNothingWhileTheFlagIsOff) {
    tessel::JIT_DEBUG_ENABLED.store(false);
    set_breakpoint(1, 1);
    tessel_jit_debug_frame_enter(1);
    // With the global flag off, the breakpoint is ignored. Had it acted, no one would resume the
    // test thread itself.
    tessel_jit_debug_statement(1, 1);  // would block forever if it acted
    auto locked = tessel::jit_debug_controller().lock();
    EXPECT_TRUE(locked->frames.empty());
    EXPECT_EQ(locked->stop_counter, 0u);
}

}  // namespace
