// Host entry and code swap: publication with revisions, the trampolines, the invoke operations and
// the code swap hook protocol.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "runtime_tables.hpp"
#include "tessel/host_entry.h"
#include "tessel/jit.h"
#include "tessel_dynload/links.hpp"

namespace tessel {
namespace {

using HostEntryTest = testing::RuntimeTablesTest;

// Guest functions write what ran into this log.
std::string calls;

// Each guest appends its letter and returns a distinct number through the comma operator, so both
// the log and the result show what ran.
int32_t guest_main() { return calls += 'm', 10; }
int32_t guest_tick() { return calls += 't', 20; }
int32_t guest_render() { return calls += 'r', 30; }
void guest_before() { calls += 'b'; }
// Adds one to the render result, so a framed render that reaches it yields 30 + 1 = 31.
int32_t guest_after(int32_t rendered) { return calls += 'a', rendered + 1; }

// Only the revision and the three required targets are set. {} zero-initialises the rest: the
// render mode and flags, the before and after targets, and the code swap hook.
TesselJitHostEntryTargets targets(uint64_t revision) {
    TesselJitHostEntryTargets t{};
    t.revision = revision;
    t.main = guest_main;
    t.tick = guest_tick;
    t.render = guest_render;
    return t;
}

// The same message comes from validation, session begin and publication alike.
const std::string refused_targets = "JIT host-entry publication requires non-zero main, tick, and render targets";

// ---------------------------------------------------------------------------------------------
// Publication

TEST_F(HostEntryTest, RevisionsDecideWhichPublicationReplacesTheActiveRecord) {
    enum Op { begin, publish };
    struct Case {
        Op op;
        uint64_t revision;
        // A null error means the call is accepted.
        const char* error;  // null: accepted
        uint64_t active_after;
    };
    // Trace: a begin accepts any revision, even a lower one (5, then 1, then 0). A publish
    // replaces the active record only with a strictly greater revision. So 5 and 4 are refused
    // over 5, and 6 is accepted. UINT64_MAX is accepted over 1, and a second UINT64_MAX is refused
    // as equal.
    const Case cases[] = {
        {begin, 5, nullptr, 5},
        {publish, 5, "stale JIT host-entry revision 5 cannot replace active revision 5", 5},
        {publish, 4, "stale JIT host-entry revision 4 cannot replace active revision 5", 5},
        {publish, 6, nullptr, 6},
        {begin, 1, nullptr, 1},  // a new session starts over whatever the revision
        {publish, UINT64_MAX, nullptr, UINT64_MAX},
        {publish, UINT64_MAX,
         "stale JIT host-entry revision 18446744073709551615 cannot replace active revision 18446744073709551615",
         UINT64_MAX},
        {begin, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        Status s = c.op == begin ? begin_jit_host_entry_session(targets(c.revision))
                                 : publish_jit_host_entry_targets(targets(c.revision));
        EXPECT_EQ(s.ok(), c.error == nullptr) << c.revision;
        if (c.error != nullptr) {
            EXPECT_EQ(s.error(), c.error);
        }
        const TesselJitHostEntryTargets active = jit_host_entry_targets();
        EXPECT_EQ(active.revision, c.active_after);
        // Records built by targets() always come out in plain render mode, whichever call made
        // them active.
        EXPECT_EQ(active.render_mode, static_cast<uintptr_t>(TESSEL_RENDER_MODE_PLAIN));
    }
}

TEST_F(HostEntryTest, RecordsWithoutMainTickOrRenderAreRefusedEverywhere) {
    ASSERT_TRUE(begin_jit_host_entry_session(targets(3)));
    const std::function<void(TesselJitHostEntryTargets&)> holes[] = {
        [](auto& t) { t.main = nullptr; },
        [](auto& t) { t.tick = nullptr; },
        [](auto& t) { t.render = nullptr; },
    };
    for (const auto& hole : holes) {
        TesselJitHostEntryTargets t = targets(9);
        hole(t);
        EXPECT_EQ(validate_jit_host_entry_targets(t).error(), refused_targets);
        EXPECT_EQ(begin_jit_host_entry_session(t).error(), refused_targets);
        EXPECT_EQ(publish_jit_host_entry_targets(t).error(), refused_targets);
        // A refused record leaves the session's revision 3 active.
        EXPECT_EQ(jit_host_entry_targets().revision, 3u);
    }
    // Revision 0 passes validation, which checks only the targets.
    EXPECT_TRUE(validate_jit_host_entry_targets(targets(0)));
}

// Earlier tests in this process have already made a record active. The threadsafe death-test style
// runs this test in a freshly started copy of the test program, whose child has never begun a
// session. The child reports through its exit code; std::_Exit exits without running destructors
// or atexit handlers.
TEST_F(HostEntryTest, WithoutAnActiveRecordTrampolinesCallNothing) {
    // The active record lives for the whole process: look at a fresh one.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool none = jit_host_entry_targets().render_mode == TESSEL_RENDER_MODE_NONE &&
                              tessel_jit_host_main_trampoline() == -1 && tessel_jit_host_tick_trampoline() == -1 &&
                              tessel_jit_host_render_trampoline() == -1;
            tessel_jit_host_on_code_swap_trampoline();
            std::_Exit(none && calls.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Restores the style so later death tests run as configured.
    GTEST_FLAG_SET(death_test_style, style);
}

// ---------------------------------------------------------------------------------------------
// Trampolines

TEST_F(HostEntryTest, TrampolinesCallTheActiveTargets) {
    struct Case {
        const char* what;
        uintptr_t mode;
        // The cases show that only bit 0 matters and it must match the mode: plain needs it clear,
        // framed needs it set (3 passes, 2 is refused). On a mismatch the render returns -1 and
        // calls nothing.
        uintptr_t framed;
        bool before;
        bool after;
        int32_t result;
        const char* ran;
    };
    // Plain mode calls render alone, even with before and after set. Framed mode calls before,
    // render, then after, skipping a null before. Without after, render still runs but the
    // trampoline returns -1.
    const Case cases[] = {
        {"plain", TESSEL_RENDER_MODE_PLAIN, 0, true, true, 30, "r"},
        {"plain, render expects framing", TESSEL_RENDER_MODE_PLAIN, 1, false, false, -1, ""},
        {"framed", TESSEL_RENDER_MODE_FRAMED, 1, true, true, 31, "bra"},
        {"framed, other flag bits", TESSEL_RENDER_MODE_FRAMED, 3, true, true, 31, "bra"},
        {"framed without before_render", TESSEL_RENDER_MODE_FRAMED, 1, false, true, 31, "ra"},
        {"framed without after_render", TESSEL_RENDER_MODE_FRAMED, 1, true, false, -1, "br"},
        {"framed, render does not expect framing", TESSEL_RENDER_MODE_FRAMED, 2, true, true, -1, ""},
    };
    for (const Case& c : cases) {
        TesselJitHostEntryTargets t = targets(1);
        t.render_mode = c.mode;
        t.render_framed = c.framed;
        t.before_render = c.before ? guest_before : nullptr;
        t.after_render = c.after ? guest_after : nullptr;
        // Each case begins a new session, so revision 1 can be reused.
        ASSERT_TRUE(begin_jit_host_entry_session(t));
        calls.clear();
        EXPECT_EQ(tessel_jit_host_render_trampoline(), c.result) << c.what;
        EXPECT_EQ(calls, c.ran) << c.what;
    }
    calls.clear();
    EXPECT_EQ(tessel_jit_host_main_trampoline(), 10);
    EXPECT_EQ(tessel_jit_host_tick_trampoline(), 20);
    EXPECT_EQ(calls, "mt");
}

TEST_F(HostEntryTest, PublishedTargetsReachTheFixedTrampolines) {
    ASSERT_TRUE(begin_jit_host_entry_session(targets(1)));
    TesselJitHostEntryTargets next = targets(2);
    // A captureless lambda converts to the plain function pointer the record holds.
    next.tick = [] { return 21; };
    ASSERT_TRUE(publish_jit_host_entry_targets(next));
    EXPECT_EQ(tessel_jit_host_tick_trampoline(), 21);
    // Revision 2 is already active, so this publish is stale and the replaced tick stays in
    // effect.
    ASSERT_FALSE(publish_jit_host_entry_targets(targets(2)));
    EXPECT_EQ(tessel_jit_host_tick_trampoline(), 21);
}

bool suppressed_in_hook = false;
// The hook logs that it ran and records whether external links were suppressed while it ran.
void hook_notes_link_suppression() { calls += 's', suppressed_in_hook = external_url_suppressed(); }

TEST_F(HostEntryTest, CodeSwapTrampolineRunsAnEnabledHookWithLinksSuppressed) {
    struct Case {
        uintptr_t enabled;
        bool hook;
        const char* ran;
    };
    // Enabled values 1 and 3 run the hook while 0 and 2 do not, so bit 0 decides. A null hook
    // never runs.
    for (const Case& c :
         {Case{1, true, "s"}, Case{3, true, "s"}, Case{0, true, ""}, Case{2, true, ""}, Case{1, false, ""}}) {
        TesselJitHostEntryTargets t = targets(1);
        t.on_code_swap_enabled = c.enabled;
        t.on_code_swap = c.hook ? hook_notes_link_suppression : nullptr;
        ASSERT_TRUE(begin_jit_host_entry_session(t));
        calls.clear();
        suppressed_in_hook = false;
        tessel_jit_host_on_code_swap_trampoline();
        EXPECT_EQ(calls, c.ran) << c.enabled;
        // Suppression was seen only inside a hook that ran, and the check after it shows
        // suppression ends with the trampoline.
        EXPECT_EQ(suppressed_in_hook, *c.ran != '\0');
        EXPECT_FALSE(external_url_suppressed());
    }
}

// ---------------------------------------------------------------------------------------------
// Invoke operations

const int32_t cell_name = name_hash("app.guest_cell");
int32_t host_cell = 0;
std::string seen_args;
// The guest execution count seen from inside the invoked function.
unsigned window_count = 0;

// Inside the invoke window the execution count is 1, and the registration attempt has no effect.
void guest_tries_to_rebind(int32_t a, int32_t b, int32_t c, float d) {
    window_count = guest_execution_count_value();
    seen_args = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d);
    tessel_jit_register_global_i32_ptr(cell_name, &host_cell);
}

TEST_F(HostEntryTest, InvokedGuestCodeRunsInAWindowThatRefusesRebinding) {
    // std::to_string prints a float with six decimals, hence 0.500000.
    ASSERT_TRUE(invoke_i32_i32_i32_f32_to_void(guest_tries_to_rebind, -1, 2, INT32_MAX, 0.5f));
    EXPECT_EQ(seen_args, "-1 2 2147483647 0.500000");
    EXPECT_EQ(window_count, 1u);
    // The count drops back to 0 once the invoke returns.
    EXPECT_EQ(guest_execution_count_value(), 0u);
    EXPECT_FALSE(registered_storage(TESSEL_JIT_I32, cell_name, 0).ok());
    tessel_jit_register_global_i32_ptr(cell_name, &host_cell);  // between windows it is accepted
    EXPECT_TRUE(registered_storage(TESSEL_JIT_I32, cell_name, 0).ok());
}

TEST_F(HostEntryTest, InvokeOperationsPassArgumentsAndResultsThrough) {
    EXPECT_EQ(invoke_noarg_i32([] { return -7; }).value(), -7);
    EXPECT_EQ(invoke_noarg_u64([] { return UINT64_MAX; }).value(), UINT64_MAX);
    EXPECT_EQ(invoke_i32_to_i32([](int32_t a) { return a * 2; }, 21).value(), 42);
    EXPECT_EQ(invoke_i32_i32_to_i32([](int32_t a, int32_t b) { return a - b; }, 1, 3).value(), -2);
    EXPECT_EQ(invoke_i32_i32_i32_to_i32([](int32_t a, int32_t b, int32_t c) { return a * b + c; }, 2, 3, 4).value(),
              10);
    // Being static, sum is reachable from captureless lambdas. Trace: 1, +2 = 3, +2*5 = 13, +600 =
    // 613, -4 = 609.
    static int32_t sum = 0;
    ASSERT_TRUE(invoke_noarg_void([] { sum = 1; }));
    ASSERT_TRUE(invoke_i32_to_void([](int32_t a) { sum += a; }, 2));
    ASSERT_TRUE(invoke_i32_i32_to_void([](int32_t a, int32_t b) { sum += a * b; }, 2, 5));
    ASSERT_TRUE(invoke_i32_i32_i32_to_void([](int32_t a, int32_t b, int32_t c) { sum += a + b + c; }, 100, 200, 300));
    ASSERT_TRUE(invoke_i32_i32_i32_i32_to_void([](int32_t a, int32_t b, int32_t c, int32_t d) { sum -= a + b + c + d; },
                                               1, 1, 1, 1));
    EXPECT_EQ(sum, 1 + 2 + 10 + 600 - 4);
}

TEST_F(HostEntryTest, NullFunctionsAreNeverInvoked) {
    const std::string error = "cannot invoke null function pointer";
    // Every signature, the code swap hook included, refuses null with the same message.
    const std::function<std::string()> invokes[] = {
        [] { return invoke_noarg_void(nullptr).error(); },
        [] { return invoke_noarg_i32(nullptr).error(); },
        [] { return invoke_noarg_u64(nullptr).error(); },
        [] { return invoke_i32_to_void(nullptr, 1).error(); },
        [] { return invoke_i32_to_i32(nullptr, 1).error(); },
        [] { return invoke_i32_i32_to_void(nullptr, 1, 2).error(); },
        [] { return invoke_i32_i32_to_i32(nullptr, 1, 2).error(); },
        [] { return invoke_i32_i32_i32_to_void(nullptr, 1, 2, 3).error(); },
        [] { return invoke_i32_i32_i32_to_i32(nullptr, 1, 2, 3).error(); },
        [] { return invoke_i32_i32_i32_f32_to_void(nullptr, 1, 2, 3, 4.0f).error(); },
        [] { return invoke_i32_i32_i32_i32_to_void(nullptr, 1, 2, 3, 4).error(); },
        [] { return invoke_code_swap_hook(nullptr).error(); },
    };
    for (const auto& invoke : invokes) EXPECT_EQ(invoke(), error);
    // Nothing was left locked: rebinding works.
    EXPECT_TRUE(acquire_rebind_guard().ok());
}

// ---------------------------------------------------------------------------------------------
// Code swap hook

void rejecting_hook() {
    suppressed_in_hook = external_url_suppressed();
    // Rejecting twice still yields one ordinary rejection message.
    tessel_jit_reject_code_swap();
    tessel_jit_reject_code_swap();
}
void accepting_hook() { suppressed_in_hook = external_url_suppressed(); }

TEST_F(HostEntryTest, SwapHookRejectsOnlyWhenItAsksTo) {
    struct Case {
        void (*hook)();
        std::optional<std::string> rejection;
    };
    // Alternating the hooks shows that a rejection does not carry over into the next swap.
    for (const Case& c : {Case{rejecting_hook, "hook requested rejection"}, Case{accepting_hook, std::nullopt},
                          Case{rejecting_hook, "hook requested rejection"}, Case{accepting_hook, std::nullopt}}) {
        suppressed_in_hook = false;
        // The outer status is ok for both hooks. Its value is empty for an accepted swap and holds
        // the reason for a rejected one.
        auto swapped = invoke_code_swap_hook(c.hook);
        ASSERT_TRUE(swapped.ok());
        EXPECT_EQ(swapped.value(), c.rejection);
        // Every hook, rejecting or not, ran with links suppressed, and suppression ends when the
        // invoke returns.
        EXPECT_TRUE(suppressed_in_hook);
        EXPECT_FALSE(external_url_suppressed());
    }
}

TEST_F(HostEntryTest, RejectionOutsideAHookDoesNotReachTheNextSwap) {
    // A rejection requested with no hook running is not stored for the next swap.
    tessel_jit_reject_code_swap();
    auto swapped = invoke_code_swap_hook(accepting_hook);
    ASSERT_TRUE(swapped.ok());
    EXPECT_EQ(swapped.value(), std::nullopt);
}

}  // namespace
}  // namespace tessel
