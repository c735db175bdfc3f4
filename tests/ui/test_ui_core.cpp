// The immediate-mode interface core: clicks, overlapping buttons, modal layers, scopes and flags.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "app/ui/ui.hpp"

namespace {

class UiCore : public ::testing::Test {
protected:
    // Resets the shared ui globals: no modal layer, no active widget (pointer -1 means none), a
    // 1000 x 800 frame and one frame without a pointer. The case loops call it again per case so
    // that hot or active state left by one case cannot leak into the next.
    void SetUp() override {
        ui_modal_layer = 0;
        ui_active_layer = 0;
        ui_active_id = 0;
        ui_active_pointer = -1;
        ui_begin(0, 0, 1000, 800);
        ui_input(-1, 0, 0, 0, 0, 0);
    }
};

// One input frame of pointer 0.
struct Step {
    enum Kind { press, move, release, none } kind;
    float x, y;
};

// Maps a Step onto ui_input(pointer id, down, went down, went up, x, y). A press sets down and
// went-down, a move keeps only down, a release sets went-up, and none passes pointer -1 with
// zeros, the same "no pointer" frame SetUp feeds.
void feed(const Step& s) {
    switch (s.kind) {
        case Step::press: ui_input(0, 1, 1, 0, s.x, s.y); break;
        case Step::move: ui_input(0, 1, 0, 0, s.x, s.y); break;
        case Step::release: ui_input(0, 0, 0, 1, s.x, s.y); break;
        case Step::none: ui_input(-1, 0, 0, 0, 0, 0); break;
    }
}

TEST_F(UiCore, ClickRules) {
    // One button at (100, 100, 50, 40), layer 1, id 7; what it returns in each frame.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int32_t> results;
    };
    // Each result list holds one entry per step: the button's return after that step's input. Only
    // a release inside, after a press that began inside, returns 1. For example x 150 is 100 + 50,
    // so the rect is half-open and a press and release there return 0 both times.
    const Case cases[] = {
        {"click", {{Step::press, 110, 110}, {Step::release, 120, 120}}, {0, 1}},
        {"held then released", {{Step::press, 110, 110}, {Step::move, 111, 111}, {Step::release, 149, 139}}, {0, 0, 1}},
        {"leave and come back", {{Step::press, 110, 110}, {Step::move, 10, 10}, {Step::release, 110, 110}}, {0, 0, 1}},
        {"release outside", {{Step::press, 110, 110}, {Step::move, 10, 10}, {Step::release, 10, 10}}, {0, 0, 0}},
        {"press outside, release inside", {{Step::press, 10, 10}, {Step::move, 110, 110}, {Step::release, 110, 110}},
         {0, 0, 0}},
        {"right edge is outside", {{Step::press, 150, 110}, {Step::release, 150, 110}}, {0, 0}},
        {"bottom edge is outside", {{Step::press, 110, 140}, {Step::release, 110, 140}}, {0, 0}},
        {"left and top edges are inside", {{Step::press, 100, 100}, {Step::release, 100, 100}}, {0, 1}},
        {"pointer lost", {{Step::press, 110, 110}, {Step::none, 0, 0}, {Step::release, 110, 110}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<int32_t> got;
        for (const Step& s : c.steps) {
            feed(s);
            // The button is tested after every input frame, as an immediate-mode loop would, so it
            // sees each press and release in its own frame.
            got.push_back(ui_button(1, 7, 100, 100, 50, 40));
        }
        EXPECT_EQ(got, c.results) << c.name;
        // Every case ends on a release, so no widget may stay active afterwards, whether or not it
        // fired.
        EXPECT_EQ(ui_any_active(), 0) << c.name << ": the release ends the press";
    }
}

// Hovering makes the button hot only. A press makes it active, pressed-now and held, and records
// pointer 0. Moving off keeps it active but drops hot and held, so held is expected only while the
// pointer both presses and covers it.
TEST_F(UiCore, HotActiveAndHeld) {
    feed({Step::move, 110, 110});
    ui_button(1, 7, 100, 100, 50, 40);
    EXPECT_EQ(ui_is_hot(1, 7), 1);
    EXPECT_EQ(ui_is_active(1, 7), 0);

    feed({Step::press, 110, 110});
    ui_button(1, 7, 100, 100, 50, 40);
    EXPECT_EQ(ui_pressed_now(1, 7), 1);
    EXPECT_EQ(ui_is_held(1, 7), 1);
    EXPECT_EQ(ui_active_pointer, 0);

    feed({Step::move, 10, 10});  // still active, no longer hot
    ui_button(1, 7, 100, 100, 50, 40);
    EXPECT_EQ(ui_pressed_now(1, 7), 0);
    EXPECT_EQ(ui_is_active(1, 7), 1);
    EXPECT_EQ(ui_is_hot(1, 7), 0);
    EXPECT_EQ(ui_is_held(1, 7), 0);
    EXPECT_EQ(ui_any_active(), 1);
}

TEST_F(UiCore, OverlappingButtons) {
    // Without a press the last one tested is hot; with one, the first that contains it takes it.
    feed({Step::move, 120, 120});
    ui_button(1, 1, 100, 100, 50, 50);
    ui_button(1, 2, 110, 110, 50, 50);
    // At (120, 120) both rects contain the pointer, and id 2, tested last, wins the hover.
    EXPECT_EQ(ui_is_hot(1, 2), 1);

    feed({Step::press, 120, 120});
    ui_button(1, 1, 100, 100, 50, 50);
    ui_button(1, 2, 110, 110, 50, 50);
    // The press goes to id 1, the first tested, and the consumed mark keeps id 2 from taking it in
    // the same frame.
    EXPECT_EQ(ui_pointer_consumed, 1);
    EXPECT_EQ(ui_is_active(1, 1), 1);
    EXPECT_EQ(ui_is_hot(1, 1), 1);

    feed({Step::release, 120, 120});
    // Only the active button fires on release, even though id 2 also contains the pointer.
    EXPECT_EQ(ui_button(1, 1, 100, 100, 50, 50), 1);
    EXPECT_EQ(ui_button(1, 2, 110, 110, 50, 50), 0);
}

TEST_F(UiCore, ModalLayers) {
    struct Case {
        const char* name;
        int32_t active_layer;  // layer of a widget held before the change, 0 = none
        int32_t modal_before, modal_after;
        bool active_kept;
    };
    // The rule these cases expect: a held widget survives a modal change when the modal layer
    // stays the same, or when the new modal layer is its own layer. It also survives when the
    // closing panel is not its layer. Otherwise it is dropped.
    const Case cases[] = {
        {"panel opens over a held base button", 1, 0, 4, false},
        {"panel opens over its own held button", 4, 0, 4, true},
        {"same modal layer again", 1, 4, 4, true},
        {"panel closes while its button is held", 4, 4, 0, false},
        {"panel closes while another layer is held", 1, 4, 0, true},
        {"nothing held", 0, 0, 4, false},
    };
    for (const Case& c : cases) {
        SetUp();
        ui_modal_layer = c.modal_before;
        // An active layer of 0 leaves the globals as SetUp cleared them. Id 3 and pointer 0 only
        // need to describe some held widget.
        if (c.active_layer != 0) {
            ui_active_layer = c.active_layer;
            ui_active_id = 3;
            ui_active_pointer = 0;
        }
        ui_set_modal(c.modal_after);
        EXPECT_EQ(ui_modal_layer, c.modal_after) << c.name;
        EXPECT_EQ(ui_any_active() == 1, c.active_kept) << c.name;
        // A dropped widget is expected to return to the cleared state: layer 0, pointer -1.
        if (!c.active_kept) {
            EXPECT_EQ(ui_active_layer, 0) << c.name;
            EXPECT_EQ(ui_active_pointer, -1) << c.name;
        }
    }
}

// With modal layer 4 open, a layer-1 button under the pointer gets neither hover nor the press. A
// layer-4 button on the same rect takes the press and alone fires on release. Clearing the modal
// layer allows layer 1 again.
TEST_F(UiCore, ModalLayerBlocksOtherLayers) {
    ui_set_modal(4);
    EXPECT_EQ(ui_layer_allowed(1), 0);
    EXPECT_EQ(ui_layer_allowed(4), 1);
    feed({Step::press, 110, 110});
    EXPECT_EQ(ui_button(1, 1, 100, 100, 50, 50), 0);
    EXPECT_EQ(ui_is_hot(1, 1), 0);
    EXPECT_EQ(ui_any_active(), 0);
    EXPECT_EQ(ui_button(4, 1, 100, 100, 50, 50), 0);
    EXPECT_EQ(ui_is_active(4, 1), 1);
    feed({Step::release, 110, 110});
    EXPECT_EQ(ui_button(1, 1, 100, 100, 50, 50), 0);
    EXPECT_EQ(ui_button(4, 1, 100, 100, 50, 50), 1);
    ui_set_modal(0);
    EXPECT_EQ(ui_layer_allowed(1), 1);
}

TEST_F(UiCore, ButtonInPassAndBadIds) {
    feed({Step::press, 110, 110});
    // A first argument of 1 is the draw pass, which ignores the press. A first argument of 0 takes
    // the press, as ui_button does.
    EXPECT_EQ(ui_button_in_pass(1, 1, 1, 100, 100, 50, 50), 0);
    EXPECT_EQ(ui_any_active(), 0) << "the draw pass never reacts";
    EXPECT_EQ(ui_button_in_pass(0, 1, 1, 100, 100, 50, 50), 0);
    EXPECT_EQ(ui_is_active(1, 1), 1);
    // Id 0 is refused: the button returns 0 and kUiFlagNegative is raised in the status.
    EXPECT_EQ(ui_button(1, 0, 100, 100, 50, 50), 0);
    EXPECT_EQ(ui_status_value, kUiFlagNegative);
}

// ui_input_from_frame copies pointer 0 of the frame arrays into the ui_input globals.
TEST_F(UiCore, InputFromFrame) {
    app_frame_pointer_count = 1;
    app_frame_pointers_id[0] = 5;
    app_frame_pointers_is_down[0] = 1;
    app_frame_pointers_went_down[0] = 1;
    app_frame_pointers_went_up[0] = 0;
    app_frame_pointers_x_logical[0] = 12.5f;
    app_frame_pointers_y_logical[0] = 7.0f;
    ui_input_from_frame();
    EXPECT_EQ(ui_input_pointer_id, 5);
    EXPECT_EQ(ui_input_pointer_down, 1);
    EXPECT_EQ(ui_input_went_down, 1);
    EXPECT_EQ(ui_input_went_up, 0);
    EXPECT_EQ(ui_input_pointer_x, 12.5f);
    EXPECT_EQ(ui_input_pointer_y, 7.0f);

    ui_active_layer = 1;
    ui_active_id = 2;
    // A scroll drag held by pointer 5, the same pointer that then disappears.
    ui_scroll_drag_pointer[31] = 5;
    app_frame_pointer_count = 0;
    // With no pointers, the input reads as none (-1 and zeros), the active widget ends and the
    // drag in scroll slot 31 is reset to -1.
    ui_input_from_frame();
    EXPECT_EQ(ui_input_pointer_id, -1);
    EXPECT_EQ(ui_input_pointer_down, 0);
    EXPECT_EQ(ui_input_pointer_x, 0.0f);
    EXPECT_EQ(ui_any_active(), 0);
    EXPECT_EQ(ui_scroll_drag_pointer[31], -1);
}

// Rect value with defaulted equality, so EXPECT_EQ can compare results, and operator<< prints them
// on failure.
struct R {
    float x, y, w, h;
    bool operator==(const R&) const = default;
};

// Reads the last rect the ui produced from the ui_rect globals.
R rect() { return {ui_rect_x, ui_rect_y, ui_rect_w, ui_rect_h}; }

std::ostream& operator<<(std::ostream& o, const R& r) {
    return o << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

TEST_F(UiCore, TakesInRowsAndColumns) {
    struct Case {
        const char* name;
        int32_t kind, direction;
        float spacing;
        std::vector<float> takes;  // a negative entry below -999 means take the rest
        std::vector<R> rects;
        int32_t flags;
    };
    // Any take at or below this value stands for ui_take_rest.
    constexpr float kRest = -1000.0f;
    // Worked cases. "row from the end": the scope is x 10, w 100. Taking 30 gives x 80 (10 + 100 -
    // 30), and the rest is 100 - 30 - 10 = 60 at x 10. "row from the start" uses 60 + 10 + 50 =
    // 120 > 100, so rects are unclipped but flagged. "column from the end" places 10 at y 50 and
    // 30 at y 15, with 45 > 40 flagged. A negative size or spacing is treated as 0 with
    // kUiFlagNegative. A second rest yields an empty rect and kUiFlagRestTwice.
    const Case cases[] = {
        {"row from the start", kUiRow, kUiFromStart, 10, {60, 50}, {{10, 20, 60, 30}, {80, 20, 50, 30}}, kUiFlagPastEnd},
        {"row from the end", kUiRow, kUiFromEnd, 10, {30, kRest}, {{80, 20, 30, 30}, {10, 20, 60, 30}}, 0},
        {"column from the start", kUiColumn, kUiFromStart, 5, {10, kRest}, {{10, 20, 80, 10}, {10, 35, 80, 25}}, 0},
        {"column from the end", kUiColumn, kUiFromEnd, 5, {10, 30}, {{10, 50, 80, 10}, {10, 15, 80, 30}},
         kUiFlagPastEnd},
        {"negative size", kUiRow, kUiFromStart, 0, {-5}, {{10, 20, 0, 30}}, kUiFlagNegative},
        {"negative spacing", kUiRow, kUiFromStart, -3, {10, 10}, {{10, 20, 10, 30}, {20, 20, 10, 30}},
         kUiFlagNegative},
        {"rest past the end", kUiRow, kUiFromStart, 0, {120, kRest}, {{10, 20, 120, 30}, {130, 20, 0, 30}},
         kUiFlagPastEnd},
        {"rest twice", kUiRow, kUiFromStart, 0, {40, kRest, kRest}, {{10, 20, 40, 30}, {50, 20, 60, 30}, {50, 20, 0, 0}},
         kUiFlagRestTwice},
    };
    for (const Case& c : cases) {
        // ui_begin clears status flags and the scope stack for each case.
        ui_begin(0, 0, 500, 500);
        // Rows get a 100 x 30 scope and columns an 80 x 40 one, so neither reads the other's size.
        ui_push_scope(c.kind, c.direction, 10, 20, c.kind == kUiRow ? 100 : 80, c.kind == kUiRow ? 30 : 40, c.spacing);
        for (size_t i = 0; i < c.takes.size(); ++i) {
            if (c.takes[i] <= kRest) {
                ui_take_rest();
            } else {
                ui_take(c.takes[i]);
            }
            EXPECT_EQ(rect(), c.rects[i]) << c.name << " #" << i;
        }
        ui_pop_scope();
        // Popping returns the rect to the frame ui_begin opened.
        EXPECT_EQ(rect(), (R{0, 0, 500, 500})) << c.name << ": the pop restores the parent";
        EXPECT_EQ(ui_status_value, c.flags) << c.name;
    }
}

// The past-end flag must tolerate float rounding in summed pieces but catch a real overshoot. Both
// directions are checked, since from-end places pieces back from the far edge.
TEST_F(UiCore, RoundingIsNotRunningPastTheEnd) {
    struct Case {
        float width, spacing;
        int32_t pieces;
        float extra;  // added to the last piece
        int32_t flags;
    };
    const Case cases[] = {
        {1392.0f, 16.0f, 3, 0.0f, 0},               // (1392 - 32) / 3 three times ends a few ulps past
        {100.0f, 0.0f, 3, 0.0f, 0},
        {100.0f, 0.0f, 3, 0.01f, kUiFlagPastEnd},  // a real overshoot
    };
    for (const Case& c : cases) {
        for (int32_t direction : {kUiFromStart, kUiFromEnd}) {
            ui_begin(0, 0, 1, 1);
            ui_push_row(direction, 304.0f, 0, c.width, 10, c.spacing);
            const float piece = (c.width - c.spacing * (c.pieces - 1)) / c.pieces;
            // Only the last piece gets the extra, so any overshoot lands at the row's end.
            for (int32_t i = 0; i < c.pieces; ++i) ui_take(i + 1 == c.pieces ? piece + c.extra : piece);
            if (c.spacing == 0.0f) ui_take_rest();  // what remains rounds to nothing
            EXPECT_EQ(ui_status_value, c.flags) << c.width << " " << c.extra << " " << direction;
            ui_pop_scope();
        }
    }
}

TEST_F(UiCore, ScopeOverflow) {
    ui_begin(0, 0, 100, 100);
    // Fills every slot with columns at (i, i, 100, 100), with no flag raised.
    for (int32_t i = 0; i < kUiScopeCapacity; ++i) ui_push_column(kUiFromStart, i, i, 100, 100, 0);
    EXPECT_EQ(ui_status_value, 0);
    // The push past capacity is not stored: depth stays, the overflow is counted and flagged, and
    // its own rect is reported. Takes inside it give empty rects.
    ui_push_row(kUiFromStart, 500, 600, 7, 8, 0);
    EXPECT_EQ(ui_status_value, kUiFlagScopeOverflow);
    EXPECT_EQ(ui_scope_overflow_count, 1);
    EXPECT_EQ(ui_stack_depth, kUiScopeCapacity);
    EXPECT_EQ(rect(), (R{500, 600, 7, 8}));
    ui_take(5);
    EXPECT_EQ(rect(), (R{0, 0, 0, 0}));
    ui_take_rest();
    EXPECT_EQ(rect(), (R{0, 0, 0, 0}));
    // The first pop only undoes the overflow count, so the innermost column (31, 31) is current
    // again.
    ui_pop_scope();
    EXPECT_EQ(ui_scope_overflow_count, 0);
    EXPECT_EQ(ui_stack_depth, kUiScopeCapacity);
    EXPECT_EQ(rect(), (R{0, 0, 0, 0}));
    ui_take(5);  // the 32nd scope is in use again
    EXPECT_EQ(rect(), (R{31, 31, 100, 5}));
    for (int32_t i = kUiScopeCapacity - 1; i >= 0; --i) {
        ui_pop_scope();
        EXPECT_EQ(ui_stack_depth, i);
    }
    EXPECT_EQ(rect(), (R{0, 0, 100, 100}));
    EXPECT_EQ(ui_status_value, kUiFlagScopeOverflow);
    // Popping with no scope open adds kUiFlagNoScope. The overflow flag remains, since flags
    // accumulate until ui_begin.
    ui_pop_scope();
    EXPECT_EQ(ui_status_value, kUiFlagScopeOverflow | kUiFlagNoScope);
}

// Stack globals may hold garbage. A take then clamps depth: zero or negative reads as no scope,
// giving an empty rect and kUiFlagNoScope. INT_MAX reads as full, so the take uses slot 31,
// prepared here as a 10 x 10 column, giving (0, 0, 10, 1). A negative overflow count is ignored.
TEST_F(UiCore, MisuseWithoutScopeAndRestoredGarbage) {
    struct Case {
        int32_t depth, overflow;
        R after_take;
        int32_t flags;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0}, kUiFlagNoScope},
        {-7, 0, {0, 0, 0, 0}, kUiFlagNoScope},     // negative depth reads as none open
        {INT_MAX, 0, {0, 0, 10, 1}, 0},           // more than 32 reads as 32
        {0, -5, {0, 0, 0, 0}, kUiFlagNoScope},     // a negative overflow count is no overflow
    };
    for (const Case& c : cases) {
        ui_begin(0, 0, 10, 10);
        ui_scope_kind[31] = kUiColumn;
        ui_scope_direction[31] = kUiFromStart;
        ui_scope_x[31] = 0;
        ui_scope_y[31] = 0;
        ui_scope_w[31] = 10;
        ui_scope_h[31] = 10;
        ui_scope_cursor[31] = 0;
        ui_scope_spacing[31] = 0;
        ui_stack_depth = c.depth;
        ui_scope_overflow_count = c.overflow;
        ui_take(1);
        EXPECT_EQ(rect(), c.after_take) << c.depth;
        EXPECT_EQ(ui_status_value, c.flags) << c.depth;
        // Whatever the starting garbage, a push and two pops must leave the depth within 0 to
        // capacity.
        ui_push_row(kUiFromStart, 0, 0, 1, 1, 0);  // stays within the 32 slots
        ui_pop_scope();
        ui_pop_scope();
        EXPECT_GE(ui_stack_depth, 0);
        EXPECT_LE(ui_stack_depth, kUiScopeCapacity);
    }
}

TEST_F(UiCore, InsetPlaceAlignAndFlag) {
    // Insets are left, top, right, bottom: (10+5, 20+6, 100-5-7, 50-6-8) = (15, 26, 88, 36). In
    // the next call 10 - 12 would be -2, so the size clamps to 0 and the call flags
    // kUiFlagNegative.
    ui_inset(10, 20, 100, 50, 5, 6, 7, 8);
    EXPECT_EQ(rect(), (R{15, 26, 88, 36}));
    EXPECT_EQ(ui_status_value, 0);
    ui_inset(10, 20, 10, 10, 6, 6, 6, 6);
    EXPECT_EQ(rect(), (R{16, 26, 0, 0}));
    EXPECT_EQ(ui_status_value, kUiFlagNegative);

    struct Case {
        int32_t h, v;
        R placed;
    };
    // A 20 x 20 box in 100 x 100 is centred at (100 - 20) / 2 = 40.
    const Case cases[] = {
        {kUiAlignStart, kUiAlignEnd, {0, 80, 20, 20}},
        {kUiAlignCenter, kUiAlignCenter, {40, 40, 20, 20}},
        {kUiAlignEnd, kUiAlignStart, {80, 0, 20, 20}},
        {9, -1, {0, 0, 20, 20}},  // unknown modes align at the start
    };
    for (const Case& c : cases) {
        ui_place(c.h, c.v, 0, 0, 100, 100, 20, 20);
        EXPECT_EQ(rect(), c.placed) << c.h << "," << c.v;
    }
    ui_begin(0, 0, 1, 1);
    // The negative width clamps to 0 and is centred at (100 - 0) / 2 = 50. Height 40 gives y 30,
    // with kUiFlagNegative set.
    ui_place(kUiAlignCenter, kUiAlignCenter, 0, 0, 100, 100, -20, 40);
    EXPECT_EQ(rect(), (R{50, 30, 0, 40}));
    EXPECT_EQ(ui_status_value, kUiFlagNegative);

    ui_begin(0, 0, 1, 1);
    // Flags are ORed: 8 | 8 | 2 = 10. Zero and negative values leave the status unchanged.
    ui_flag(8);
    ui_flag(8);
    ui_flag(0);
    ui_flag(-4);
    ui_flag(2);
    EXPECT_EQ(ui_status_value, 10);
    // ui_begin clears the status and stack depth and sets the scroll slot to -1.
    ui_begin(0, 0, 1, 1);
    EXPECT_EQ(ui_status_value, 0);
    EXPECT_EQ(ui_stack_depth, 0);
    EXPECT_EQ(ui_scroll_current_slot, -1);
}

}  // namespace
