// Screen layout: the rectangles of app.layout from the safe area, the scale, the view kept centred and
// the scroll limits of the shelf's lists.
#include <gtest/gtest.h>

#include <limits>

#include "app/interaction/interaction.hpp"
#include "app/ui/ui.hpp"
#include "app/world/world.hpp"

namespace {

// Plain rectangle so that each layout output can be compared field by field with one call.
struct Rect {
    float x, y, w, h;
};

// Checks the four fields one by one and tags every failure with what, so a bad number names its
// rectangle and field.
void expect_rect(Rect got, Rect want, const char* what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.w, want.w) << what;
    EXPECT_FLOAT_EQ(got.h, want.h) << what;
}

// Resets the layout inputs and outputs that layout_screen reads before each test, so no case
// inherits the last one's board, scroll or display.
class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        // A zero board width marks that no layout has run yet; SameBoardLeavesTheViewAlone relies
        // on this to reach the first-layout path, where only the clamp applies.
        app_layout_board_w = 0.0f;  // no layout yet
        app_layout_board_h = 0.0f;
        app_layout_base_scale = 0.0f;
        // Off, so that the safe area set below is used rather than the fallback that full-canvas
        // capture forces.
        app_ui_capture_full_canvas = 0;
        app_ui_scroll[0] = 0.0f;
        app_ui_scroll[1] = 0.0f;
        app_wall_width = 0.0f;
        // Fixes the wall size before view_reset so the view clamp has a known wall.
        // SameBoardLeavesTheViewAlone shows the right limit at this size as 4000 minus the visible
        // width.
        wall_set_size(6, 6);
        view_reset();
        // The 2000 x 900 safe area behind every number in WorkedExample.
        safe(0.0f, 0.0f, 2000.0f, 900.0f);
    }

    // Writes only the display record; nothing changes until the next layout_screen call reads it.
    static void safe(float x, float y, float w, float h) {
        app_frame_display_safe_x = x;
        app_frame_display_safe_y = y;
        app_frame_display_safe_width = w;
        app_frame_display_safe_height = h;
    }

    // Collects the layout globals into Rect values so expect_rect can compare them as a whole.
    static Rect board() { return {app_layout_board_x, app_layout_board_y, app_layout_board_w, app_layout_board_h}; }
    static Rect shelf() { return {app_layout_shelf_x, app_layout_shelf_y, app_layout_shelf_w, app_layout_shelf_h}; }
    static Rect frame() { return {app_layout_frame_x, app_layout_frame_y, app_layout_frame_w, app_layout_frame_h}; }
    static Rect safe_area() { return {app_layout_safe_x, app_layout_safe_y, app_layout_safe_w, app_layout_safe_h}; }
};

// Traced for 2000 x 900. The shelf is 0.24 x 2000 = 480, capped at 420. It is 22 from the right
// edge (x 1558) and 12 from top and bottom (h 872). The board starts at x 38 and ends 34 left of
// the shelf, at 1524, so it is 1486 wide. The frame adds 16 on each side of the board. The scale
// 0.92875 equals 1486 / 1600.
TEST_F(Layout, WorkedExample) {
    layout_screen();
    expect_rect(safe_area(), {0, 0, 2000, 900}, "safe");
    expect_rect(shelf(), {1558, 12, 420, 872}, "shelf");
    expect_rect(board(), {38, 28, 1486, 840}, "board");
    expect_rect(frame(), {22, 12, 1518, 872}, "frame");
    EXPECT_FLOAT_EQ(app_layout_base_scale, 0.92875f);
    EXPECT_FLOAT_EQ(app_layout_scale, 0.92875f);
    // A zero status and an empty scope stack show that the layout pass ended cleanly.
    EXPECT_EQ(ui_status_value, 0);
    EXPECT_EQ(ui_stack_depth, 0);  // every scope closed

    // Shelf contents: tabs, list, cards, hint and menu rows.
    EXPECT_FLOAT_EQ(app_layout_tab_y, 28.0f);
    // Tabs sit 16 inside the shelf. Each is (388 - 10) / 2 = 189 wide, so the second starts at
    // 1574 + 189 + 10 = 1773. The list begins 12 below the tabs (28 + 84 + 12 = 124) and ends 16
    // above the shelf's bottom (884 - 16 = 868), which gives 744.
    EXPECT_FLOAT_EQ(app_layout_tab_h, 84.0f);
    EXPECT_FLOAT_EQ(app_layout_tab_w, 189.0f);
    EXPECT_FLOAT_EQ(app_layout_tab_x[0], 1574.0f);
    EXPECT_FLOAT_EQ(app_layout_tab_x[1], 1773.0f);
    expect_rect({app_layout_list_x, app_layout_list_y, app_layout_list_w, app_layout_list_h}, {1574, 124, 388, 744},
                "list");
    // Parts content is five card rows of 168 plus the 100-high hint: 840 + 100 = 940, and the
    // hint's top at 124 + 840 = 964 agrees. Menu content is six rows of 104 less the last gap: 624
    // - 12 = 612.
    EXPECT_FLOAT_EQ(app_layout_parts_content_h, 940.0f);
    EXPECT_FLOAT_EQ(app_layout_menu_content_h, 612.0f);
    // Two columns of (388 - 12) / 2 = 188 with a 200 pitch; rows are 156 high with a 168 pitch, as
    // the loop checks for all 10 cards.
    EXPECT_FLOAT_EQ(app_layout_card_w, 188.0f);
    EXPECT_FLOAT_EQ(app_layout_card_h, 156.0f);
    for (int32_t c = 0; c < 10; ++c) {
        EXPECT_FLOAT_EQ(app_layout_card_x[c], 1574.0f + (c % 2) * 200.0f) << c;
        EXPECT_FLOAT_EQ(app_layout_card_y[c], 124.0f + (c / 2) * 168.0f) << c;
    }
    expect_rect({app_layout_hint_x, app_layout_hint_y, app_layout_hint_w, app_layout_hint_h}, {1574, 964, 388, 100},
                "hint");
    // Buttons 1, 2, 3, 5, 6 and 7 are the menu rows, in list order at a 104 pitch; 0 and 4 are not
    // in the list.
    const int32_t menu[6] = {1, 2, 3, 5, 6, 7};
    for (int32_t r = 0; r < 6; ++r) {
        const int32_t b = menu[r];
        expect_rect({app_layout_button_x[b], app_layout_button_y[b], app_layout_button_w[b], app_layout_button_h[b]},
                    {1574, 124.0f + r * 104.0f, 388, 92}, "menu button");
    }

    // Board buttons 4 and 0 at the bottom left, zoom buttons at the top right.
    expect_rect({app_layout_button_x[4], app_layout_button_y[4], app_layout_button_w[4], app_layout_button_h[4]},
                {52, 770, 84, 84}, "button 4");
    // Button 4 sits 14 inside the board's left and bottom edges (38 + 14 = 52; 868 - 14 - 84 =
    // 770). Button 0 follows after a 12 gap: 52 + 84 + 12 = 148.
    expect_rect({app_layout_button_x[0], app_layout_button_y[0], app_layout_button_w[0], app_layout_button_h[0]},
                {148, 770, 84, 84}, "button 0");
    EXPECT_FLOAT_EQ(app_layout_zoom_size, 76.0f);
    // The zoom column is 14 inside the board's right edge. Its rows start 14 below the board's top
    // (28 + 14 = 42) and step 84, a 76 button plus an 8 gap.
    EXPECT_FLOAT_EQ(app_layout_zoom_x, 38.0f + 1486.0f - 14.0f - 76.0f);
    EXPECT_FLOAT_EQ(app_layout_zoom_y[0], 42.0f);
    EXPECT_FLOAT_EQ(app_layout_zoom_y[1], 126.0f);
    EXPECT_FLOAT_EQ(app_layout_zoom_y[2], 210.0f);

    // Popover and size panel centred over the board.
    expect_rect({app_layout_pop_x, app_layout_pop_y, app_layout_pop_w, app_layout_pop_h}, {461, 38, 640, 256},
                "popover");
    // The popover is centred on the board's centre 781: 781 - 320 = 461. Four items of (640 - 32 -
    // 36) / 4 = 143 start 16 in and step 155.
    EXPECT_FLOAT_EQ(app_layout_pop_item_y, 54.0f);
    EXPECT_FLOAT_EQ(app_layout_pop_item_h, 164.0f);
    EXPECT_FLOAT_EQ(app_layout_pop_item_w, 143.0f);
    for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(app_layout_pop_item_x[i], 477.0f + i * 155.0f) << i;
    expect_rect({app_layout_size_x, app_layout_size_y, app_layout_size_w, app_layout_size_h}, {501, 38, 560, 264},
                "size panel");
    // The size panel is centred the same way: 781 - 280 = 501. Its controls are offsets from 523,
    // which is 22 inside the panel; its rows step 90 from 58.
    EXPECT_FLOAT_EQ(app_layout_size_button, 76.0f);
    EXPECT_FLOAT_EQ(app_layout_size_row_y[0], 58.0f);
    EXPECT_FLOAT_EQ(app_layout_size_row_y[1], 148.0f);
    EXPECT_FLOAT_EQ(app_layout_size_minus_x, 523.0f + 180.0f);
    EXPECT_FLOAT_EQ(app_layout_size_value_x, 523.0f + 266.0f);
    EXPECT_FLOAT_EQ(app_layout_size_plus_x, 523.0f + 416.0f);

    // Credits and levels: 1480 x 780 centred in the safe area.
    expect_rect({app_layout_credits_x, app_layout_credits_y, app_layout_credits_w, app_layout_credits_h},
                {260, 60, 1480, 780}, "credits");
    // Both panels are centred: (2000 - 1480) / 2 = 260 and (900 - 780) / 2 = 60. The close button
    // is 44 from the right edge and 30 below the top.
    expect_rect({app_layout_levels_x, app_layout_levels_y, app_layout_levels_w, app_layout_levels_h},
                {260, 60, 1480, 780}, "levels");
    EXPECT_FLOAT_EQ(app_layout_levels_close_x, 1740.0f - 44.0f - 76.0f);
    EXPECT_FLOAT_EQ(app_layout_levels_close_y, 90.0f);
    // Three slots with 16 gaps fill the 1480 - 88 = 1392 inner width: (1392 - 32) / 3 = 1360 / 3.
    // Two buttons share a slot's width after 16 + 12 + 16 = 44 of margins and gap.
    EXPECT_FLOAT_EQ(app_layout_slot_w, 1360.0f / 3.0f);
    EXPECT_FLOAT_EQ(app_layout_slot_h, 172.0f);
    EXPECT_FLOAT_EQ(app_layout_slot_button_w, (1360.0f / 3.0f - 44.0f) / 2.0f);
    EXPECT_FLOAT_EQ(app_layout_slot_button_h, 76.0f);
    for (int32_t s = 0; s < 6; ++s) {
        const float x = 304.0f + (s % 3) * (app_layout_slot_w + 16.0f);
        const float y = 226.0f + (s / 3) * 188.0f;
        EXPECT_FLOAT_EQ(app_layout_slot_x[s], x) << s;
        EXPECT_FLOAT_EQ(app_layout_slot_y[s], y) << s;
        EXPECT_FLOAT_EQ(app_layout_slot_save_x[s], x + 16.0f) << s;
        EXPECT_FLOAT_EQ(app_layout_slot_load_x[s], x + 16.0f + app_layout_slot_button_w + 12.0f) << s;
        EXPECT_FLOAT_EQ(app_layout_slot_button_y[s], y + 82.0f) << s;
    }
    EXPECT_FLOAT_EQ(app_layout_share_y, 646.0f);
    EXPECT_FLOAT_EQ(app_layout_share_h, 76.0f);
    EXPECT_FLOAT_EQ(app_layout_share_w, 330.0f);
    EXPECT_FLOAT_EQ(app_layout_share_copy_x, 304.0f);
    EXPECT_FLOAT_EQ(app_layout_share_paste_x, 650.0f);
    EXPECT_FLOAT_EQ(app_layout_note_x, 304.0f);
    EXPECT_FLOAT_EQ(app_layout_note_y, 732.0f);
    // No bar is laid out at this size.
    EXPECT_EQ(app_layout_bar_w, 0.0f);
}

// Each case sets one display record and one capture flag and then checks the safe area used and
// the widths derived from it. An unusable record (zero size, a side of at most 1, or NaN) or
// full-canvas capture falls back to the full 2000 x 900. Otherwise the shelf is 0.24 of the safe
// width, held between 300 and 420.
TEST_F(Layout, SafeAreaFallbackAndShelfWidth) {
    struct Case {
        Rect safe;
        int32_t full_canvas;
        Rect used;
        float shelf_w;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, {0, 0, 2000, 900}, 420},          // no display yet
        {{5, 5, 1, 600}, 0, {0, 0, 2000, 900}, 420},        // width at most 1
        {{5, 5, 800, 1}, 0, {0, 0, 2000, 900}, 420},        // height at most 1
        {{nan, 0, 1200, 700}, 0, {0, 0, 2000, 900}, 420},   // a display record that is not a number
        {{10, 20, 1200, 700}, 1, {0, 0, 2000, 900}, 420},   // full-canvas capture
        {{10, 20, 1000, 700}, 0, {10, 20, 1000, 700}, 300}, // 240 is below the minimum
        {{0, 0, 1500, 700}, 0, {0, 0, 1500, 700}, 360},     // 0.24 x 1500
        {{0, 0, 3000, 1200}, 0, {0, 0, 3000, 1200}, 420},   // capped
    };
    for (const Case& c : cases) {
        safe(c.safe.x, c.safe.y, c.safe.w, c.safe.h);
        app_ui_capture_full_canvas = c.full_canvas;
        layout_screen();
        expect_rect(safe_area(), c.used, "safe");
        EXPECT_FLOAT_EQ(app_layout_shelf_w, c.shelf_w) << c.safe.w;
        // The shelf's right margin of 22 and the board's left margin of 38 count from the safe
        // area used, not from 0.
        EXPECT_FLOAT_EQ(app_layout_shelf_x + app_layout_shelf_w, c.used.x + c.used.w - 22.0f) << c.safe.w;
        EXPECT_FLOAT_EQ(app_layout_board_x, c.used.x + 38.0f) << c.safe.w;
        // Board and shelf are kept 18 + 16 = 34 apart at every width.
        EXPECT_FLOAT_EQ(app_layout_board_x + app_layout_board_w, app_layout_shelf_x - 18.0f - 16.0f) << c.safe.w;
        // The last rectangle the layout pass leaves in ui_rect_w is the levels panel's inner
        // width, 44 in from each side.
        EXPECT_FLOAT_EQ(ui_rect_w, app_layout_levels_w - 88.0f) << "layout ends in the levels panel";
    }
}

// Traced for 700 wide: the shelf is 300 because 168 is below the minimum, so it starts at 700 - 22
// - 300 = 378. The board spans 38 to 344, with centre 191. The popover would start at 191 - 320 =
// -129 and the size panel at -89, so both are held at 12. At 1100 the centre is 391, giving 71 and
// 111 unclamped.
TEST_F(Layout, NarrowWindowsKeepThePanelsInside) {
    // The popover and size panel follow the board's centre but keep 12 from the safe area's left edge;
    // credits and levels shrink to 80 narrower and 60 lower than the safe area.
    struct Case {
        Rect safe;
        float board_centre, pop_x, size_x;
        Rect centred;
    };
    const Case cases[] = {
        {{0, 0, 700, 700}, 191, 12, 12, {40, 30, 620, 640}},        // both panels held by the margin
        {{100, 50, 700, 700}, 291, 112, 112, {140, 80, 620, 640}},  // the margin counts from safe x
        {{0, 0, 900, 640}, 291, 12, 12, {40, 30, 820, 580}},
        {{0, 0, 1100, 800}, 391, 71, 111, {40, 30, 1020, 740}},  // room enough: centred on the board
    };
    for (const Case& c : cases) {
        safe(c.safe.x, c.safe.y, c.safe.w, c.safe.h);
        layout_screen();
        // 0.24 of each width here is below 300, so every case uses the minimum shelf.
        EXPECT_FLOAT_EQ(app_layout_shelf_w, 300.0f) << c.safe.w;
        EXPECT_FLOAT_EQ(app_layout_board_x + app_layout_board_w / 2.0f, c.board_centre) << c.safe.w;
        EXPECT_FLOAT_EQ(app_layout_pop_x, c.pop_x) << c.safe.w;
        EXPECT_FLOAT_EQ(app_layout_size_x, c.size_x) << c.safe.w;
        // The first popover item stays 16 inside the popover even when the margin moves it.
        EXPECT_FLOAT_EQ(app_layout_pop_item_x[0], c.pop_x + 16.0f) << c.safe.w;
        expect_rect({app_layout_credits_x, app_layout_credits_y, app_layout_credits_w, app_layout_credits_h},
                    c.centred, "credits");
        expect_rect({app_layout_levels_x, app_layout_levels_y, app_layout_levels_w, app_layout_levels_h}, c.centred,
                    "levels");
        // Every case must close its scopes, including the clamped ones.
        EXPECT_EQ(ui_stack_depth, 0);
    }
}

// The list height is the safe height less 156 (900 gives 744; 600 gives 444). Each scroll is
// clamped to 0 through content height minus list height, and NaN becomes 0. At 600 the parts list
// allows 940 - 444 = 496.
TEST_F(Layout, ListScrollLimits) {
    struct Case {
        float safe_h;
        float scroll_in[2];
        float scroll_out[2];
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A safe height of 900 gives a list of 744: the parts list scrolls 940 - 744 = 196, the menu
    // (612) not at all. A safe height of 600 gives 444: the menu scrolls 168.
    const Case cases[] = {
        {900, {100, 50}, {100, 0}},
        {900, {500, 500}, {196, 0}},
        {900, {-20, -20}, {0, 0}},
        {900, {nan, nan}, {0, 0}},
        {600, {1000, 1000}, {496, 168}},
        {600, {30, 168}, {30, 168}},
    };
    for (const Case& c : cases) {
        safe(0, 0, 2000, c.safe_h);
        app_ui_scroll[0] = c.scroll_in[0];
        app_ui_scroll[1] = c.scroll_in[1];
        layout_screen();
        EXPECT_FLOAT_EQ(app_ui_scroll[0], c.scroll_out[0]) << c.safe_h << " " << c.scroll_in[0];
        EXPECT_FLOAT_EQ(app_ui_scroll[1], c.scroll_out[1]) << c.safe_h << " " << c.scroll_in[1];
        // The lists move up by their scroll.
        EXPECT_FLOAT_EQ(app_layout_card_y[0], app_layout_list_y - c.scroll_out[0]);
        EXPECT_FLOAT_EQ(app_layout_button_y[1], app_layout_list_y - c.scroll_out[1]);
    }
}

// Sets zoom 1.5 by hand, centres the view on wall point (2000, 1000) and then resizes four times.
// Each relayout must keep that wall point under the board's centre, within 0.05, without changing
// the zoom.
TEST_F(Layout, ResizingKeepsTheWallPointAtTheBoardCentre) {
    layout_screen();
    app_view_zoom = 1.5f;
    app_layout_scale = app_layout_base_scale * app_view_zoom;
    view_center_on(2000.0f, 1000.0f);
    layout_screen();
    const Rect sizes[] = {{0, 0, 1600, 800}, {0, 0, 2400, 1100}, {30, 40, 1800, 700}, {0, 0, 2000, 900}};
    for (const Rect& s : sizes) {
        safe(s.x, s.y, s.w, s.h);
        layout_screen();
        EXPECT_FLOAT_EQ(app_view_zoom, 1.5f);
        EXPECT_FLOAT_EQ(app_layout_scale, app_layout_base_scale * 1.5f);
        const float cx = app_layout_board_x + app_layout_board_w / 2.0f;
        const float cy = app_layout_board_y + app_layout_board_h / 2.0f;
        EXPECT_NEAR(view_to_wall_x(cx), 2000.0f, 0.05f) << s.w;
        EXPECT_NEAR(view_to_wall_y(cy), 1000.0f, 0.05f) << s.w;
    }
}

// A second layout with the same board must not move a view the user placed. Only a change of board
// recentres.
TEST_F(Layout, SameBoardLeavesTheViewAlone) {
    layout_screen();
    app_view_x = 700.0f;
    app_view_y = 300.0f;
    layout_screen();
    EXPECT_FLOAT_EQ(app_view_x, 700.0f);
    EXPECT_FLOAT_EQ(app_view_y, 300.0f);
    // The first layout has no old board to keep centred: only the clamp applies.
    app_layout_board_w = 0.0f;
    app_view_x = 99999.0f;
    layout_screen();
    EXPECT_FLOAT_EQ(app_view_x, 4000.0f - view_visible_w());
}

}  // namespace
