// The screens as a person uses them: shelf gestures, action buttons, modal panels, the buttons that
// must refuse, and the credits' links.
#include <cmath>
#include <string>
#include <string_view>

#include "app/persist/persist.hpp"
#include "app/state/state.hpp"
#include "screens_support.hpp"
#include "tessel/services.h"
#include "tessel_dynload/links.hpp"

namespace {

using namespace screens_test;

// Centre of shelf card c at its laid-out place, which already includes the list's scroll.
Point card_point(int32_t c) {
    return centre(app_layout_card_x[c], app_layout_card_y[c], app_layout_card_w, app_layout_card_h);
}

// ---------------------------------------------------------------------------------------------------
// Shelf gestures

TEST_F(ScreensTest, VerticalDragOnACardScrollsTheListAndNeverDragsThePartOut) {
    // Each step moves 10 up and 1 sideways, so the gesture reads as vertical. After ten steps the
    // scroll equals the finger's 100 of travel.
    const Point from = card_point(2);
    press(from);
    EXPECT_EQ(app_ui_press_card, 2);
    for (int i = 1; i <= 10; ++i) {
        hold_at({from.x + 1.0f, from.y - 10.0f * static_cast<float>(i)});
        EXPECT_NE(app_editor_mode, kEditorShelfDrag) << "step " << i;
    }
    EXPECT_EQ(app_ui_scrolling, 1);
    EXPECT_EQ(app_ui_press_card, -1);
    EXPECT_FLOAT_EQ(app_ui_scroll[0], 100.0f);
    EXPECT_EQ(ui_active_id, 0) << "the card gave up the press when the list began to scroll";
    release({from.x + 1.0f, from.y - 100.0f});
    // The release only marks the scroll's end as pending; the lift that follows clears scrolling.
    EXPECT_EQ(app_ui_scroll_end_pending, 1);
    lift();
    EXPECT_EQ(app_ui_scrolling, 0);
    EXPECT_NE(app_editor_mode, kEditorShelfDrag);
}

TEST_F(ScreensTest, ScrollStopsAtTheEndOfTheContent) {
    const Point from = card_point(0);
    press(from);
    // 600 of travel exceeds the 196 the 900-high list allows, so the scroll is held at the end;
    // the 900 back down is held at 0.
    d.move(from, {from.x, from.y - 600.0f}, 12);
    EXPECT_FLOAT_EQ(app_ui_scroll[0], kLayoutPartsContentH - app_layout_list_h);
    d.move({from.x, from.y - 600.0f}, {from.x, from.y + 900.0f}, 12);
    EXPECT_FLOAT_EQ(app_ui_scroll[0], 0.0f);
}

TEST_F(ScreensTest, SidewaysDragOnACardDragsThePartOut) {
    const Point from = card_point(4);
    press(from);
    // 8 by 2 is still under the movement threshold, so the card keeps its press.
    hold_at({from.x - 8.0f, from.y + 2.0f});  // not yet moved: 12 units at most
    EXPECT_EQ(app_ui_press_card, 4);
    // 40 sideways against 20 down hands the press to the editor as a drag of kind 4, the card's
    // index.
    hold_at({from.x - 40.0f, from.y + 20.0f});  // mostly sideways
    EXPECT_EQ(app_ui_press_card, -1);
    EXPECT_EQ(app_ui_scrolling, 0);
    EXPECT_FLOAT_EQ(app_ui_scroll[0], 0.0f);
    EXPECT_EQ(app_editor_mode, kEditorShelfDrag) << "the editor takes the item from the shelf";
    EXPECT_EQ(app_editor_new_kind, 4);
}

TEST_F(ScreensTest, AReleasedCardForgetsItsPress) {
    const Point at = card_point(1);
    press(at);
    EXPECT_EQ(app_ui_press_card, 1);
    release(at);
    EXPECT_EQ(app_ui_press_card, -1);
}

TEST_F(ScreensTest, ReleasingAScrollOverAMenuRowDoesNotTriggerIt) {
    // A 600-high display gives a 444 list, shorter than the 612 of menu content.
    d.display(2000.0f, 600.0f);  // a menu list shorter than its rows, so it scrolls
    show_tab(1);
    ASSERT_GT(kLayoutMenuContentH, app_layout_list_h);
    const Point from = action_point(kActionWallSize);
    const int32_t mode = app_settings_marble_mode;
    press(from);
    d.move(from, {from.x, from.y - 60.0f}, 6);
    ASSERT_EQ(app_ui_scrolling, 1);
    const Point to{from.x, from.y - 60.0f};
    // The row moved with the finger: the release lands on it again.
    EXPECT_GE(to.y, app_layout_button_y[kActionWallSize]);
    release(to);
    EXPECT_FALSE(any_tap());
    lift();
    EXPECT_EQ(app_ui_size_pop, 0);
    EXPECT_EQ(app_ui_popover + app_ui_levels + app_ui_credits, 0);
    EXPECT_EQ(app_settings_marble_mode, mode);
    // The list works again at once.
    const float wall_x = view_to_wall_x(app_layout_button_x[kActionWallSize]);
    click(action_point(kActionWallSize));
    EXPECT_TRUE(tapped_first(wall_x));
    EXPECT_EQ(app_ui_size_pop, 1);
}

// A pointer that vanishes mid-scroll must end the gesture after the next tick, or the list would
// stay stuck scrolling.
TEST_F(ScreensTest, APointerLostMidScrollEndsTheGesture) {
    d.display(2000.0f, 600.0f);
    show_tab(1);
    const Point from = action_point(kActionLevels);
    press(from);
    d.move(from, {from.x, from.y - 40.0f}, 4);
    ASSERT_EQ(app_ui_scrolling, 1);
    lift();  // gone without a release frame
    d.tick();
    EXPECT_EQ(app_ui_scrolling, 0);
    click(action_point(kActionLevels));
    EXPECT_EQ(app_ui_levels, 1);
}

TEST_F(ScreensTest, RowsScrolledOutOfTheListDoNotReact) {
    d.display(2000.0f, 600.0f);
    show_tab(1);
    // 1000 is clamped to the menu's limit, 168 at this height.
    app_ui_scroll[1] = 1000.0f;  // clamped by the layout to the end of the list
    d.tick();
    // The wall-size row now starts above the list: a click on its hidden part, in the gap below the
    // tabs, does nothing.
    const float y = app_layout_list_y - 6.0f;
    ASSERT_LT(app_layout_button_y[kActionWallSize], y);
    ASSERT_GT(app_layout_button_y[kActionWallSize] + app_layout_button_h[kActionWallSize], app_layout_list_y);
    ASSERT_GT(y, app_layout_tab_y + app_layout_tab_h);
    click({app_layout_button_x[kActionWallSize] + 200.0f, y});
    EXPECT_FALSE(any_tap());
    EXPECT_EQ(app_ui_size_pop, 0);
}

// ---------------------------------------------------------------------------------------------------
// Action buttons

struct ActionCase {
    const char* name;
    int32_t button;
    bool menu;  // a menu row (else a board button)
};

// Each case closes panels, shows the button's tab and pushes a snapshot so undo has something to
// drop. It seeds a levels note of 21 and stops the save countdown. It then checks that the tap
// event comes first and that only this button's effect happened.
TEST_F(ScreensTest, ActionButtonsTapFirstThenAct) {
    const ActionCase cases[] = {
        {"starter walls", kActionStarterWalls, true},
        {"wall size", kActionWallSize, true},
        {"levels", kActionLevels, true},
        {"marbles", kActionMarbleMode, true},
        {"sound", kActionSound, true},
        {"about", kActionCredits, true},
        {"drip", kActionDrip, false},
        {"undo", kActionUndo, false},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui_close_panels();
        show_tab(c.menu ? 1 : 0);
        history_push();
        app_ui_levels_note = 21;
        app_ui_levels_note_ticks = 100;
        app_ui_save_countdown = -1;
        const int32_t dripping = app_wall_hopper_dripping;
        const int32_t mode = app_settings_marble_mode;
        const int32_t sound = app_settings_sound_on;
        const int32_t history = app_history_count;
        const float wall_x = view_to_wall_x(app_layout_button_x[c.button]);
        click(action_point(c.button));
        EXPECT_TRUE(tapped_first(wall_x));
        // Only the four panel buttons report an open panel after their click.
        EXPECT_EQ(ui_action_open(c.button), c.button == kActionStarterWalls || c.button == kActionWallSize ||
                                                    c.button == kActionLevels || c.button == kActionCredits
                                                ? 1
                                                : 0);
        EXPECT_EQ(app_wall_hopper_dripping, c.button == kActionDrip ? 1 - dripping : dripping);
        EXPECT_EQ(app_settings_marble_mode, c.button == kActionMarbleMode ? (mode + 1) % 4 : mode);
        EXPECT_EQ(app_settings_sound_on, c.button == kActionSound ? 1 - sound : sound);
        EXPECT_EQ(app_history_count, c.button == kActionUndo ? history - 1 : history);
        EXPECT_EQ(app_ui_levels_note, c.button == kActionLevels ? 0 : 21);
        const bool saves = c.button == kActionDrip || c.button == kActionMarbleMode || c.button == kActionSound ||
                           c.button == kActionUndo;
        // The countdown ran once at the end of the tick.
        EXPECT_EQ(app_ui_save_countdown, saves ? kSaveDelayTicks - 1 : -1);
        // Ends the pointer so the next case's press starts fresh.
        lift();
    }
}

// Pressing the same panel twice closes it; pressing another panel leaves only the second one open.
TEST_F(ScreensTest, PanelsToggleAndCloseEachOther) {
    const int32_t panels[4] = {kActionStarterWalls, kActionWallSize, kActionLevels, kActionCredits};
    for (int32_t a : panels) {
        for (int32_t b : panels) {
            ui_close_panels();
            ui_action(a);
            ui_action(b);
            for (int32_t p : panels) {
                EXPECT_EQ(ui_action_open(p), a != b && p == b ? 1 : 0) << a << " then " << b << ": panel " << p;
            }
        }
    }
}

TEST_F(ScreensTest, MarbleModeCyclesAndSoundTogglesAndDripRequestsASave) {
    app_settings_marble_mode = 0;
    // The mode steps through 0 to 3 and wraps to 0.
    for (int32_t expected : {1, 2, 3, 0, 1}) {
        ui_action(kActionMarbleMode);
        EXPECT_EQ(app_settings_marble_mode, expected);
    }
    app_settings_marble_mode = -7;  // restored from any bytes
    // An out-of-range -7 also lands on 1, as 0 would.
    ui_action(kActionMarbleMode);
    EXPECT_EQ(app_settings_marble_mode, 1);

    app_ui_sound_toggled = 0;
    const int32_t sound = app_settings_sound_on;
    ui_action(kActionSound);
    EXPECT_EQ(app_settings_sound_on, 1 - sound);
    EXPECT_EQ(app_ui_sound_toggled, 1);

    app_ui_save_countdown = -1;
    app_wall_hopper_interval = 50;
    const int32_t dripping = app_wall_hopper_dripping;
    // With interval 50 the timer is set to 40. The countdown is full because no tick has run since
    // the action.
    ui_action(kActionDrip);
    EXPECT_EQ(app_wall_hopper_dripping, 1 - dripping);
    EXPECT_EQ(app_wall_hopper_timer, 40);
    EXPECT_EQ(app_ui_save_countdown, kSaveDelayTicks);
}

TEST_F(ScreensTest, KeyboardActionsMakeNoTapAndIgnoreOtherButtons) {
    events_clear();
    // -1, 8 and 1000 are not buttons and do nothing. Calling ui_action directly raises no event,
    // not even for a valid button.
    for (int32_t b : {-1, 8, 1000}) ui_action(b);
    ui_action(kActionStarterWalls);
    EXPECT_EQ(app_events_count, 0);
    EXPECT_EQ(app_ui_popover, 1);
}

TEST_F(ScreensTest, UndoWithNothingToUndoKeepsTheSelectionAndRequestsNoSave) {
    app_editor_selected = 3;
    app_ui_save_countdown = -1;
    // Undo with empty history keeps selection 3 and requests no save; with one snapshot it clears
    // the selection and requests one.
    ui_action(kActionUndo);
    EXPECT_EQ(app_editor_selected, 3);
    EXPECT_EQ(app_ui_save_countdown, -1);
    history_push();
    ui_action(kActionUndo);
    EXPECT_EQ(app_editor_selected, -1);
    EXPECT_EQ(app_ui_save_countdown, kSaveDelayTicks);
}

TEST_F(ScreensTest, TabsSwitchTheList) {
    // Taken before the click, at the tab's left edge.
    const float wall_x = view_to_wall_x(app_layout_tab_x[1]);
    click(centre(app_layout_tab_x[1], app_layout_tab_y, app_layout_tab_w, app_layout_tab_h));
    EXPECT_TRUE(tapped_first(wall_x));
    EXPECT_EQ(app_ui_tab, 1);
    lift();
    click(centre(app_layout_tab_x[0], app_layout_tab_y, app_layout_tab_w, app_layout_tab_h));
    EXPECT_EQ(app_ui_tab, 0);
}

// ---------------------------------------------------------------------------------------------------
// Modal panels

struct BlockedCase {
    const char* name;
    // A captureless lambda converts to this plain function pointer, so each case reads the layout
    // when it is called.
    Point (*where)();
};

// For each of the four panels and each of three base widgets, a click must make no tap and change
// nothing. Zoom is set to 2 so that zoom-out would visibly act if it got through.
TEST_F(ScreensTest, AnOpenPanelBlocksTheBaseScreen) {
    const BlockedCase widgets[] = {
        {"menu tab", [] { return centre(app_layout_tab_x[1], app_layout_tab_y, app_layout_tab_w, app_layout_tab_h); }},
        {"drip button", [] { return action_point(kActionDrip); }},
        {"zoom out",
         [] { return centre(app_layout_zoom_x, app_layout_zoom_y[1], app_layout_zoom_size, app_layout_zoom_size); }},
    };
    for (int32_t panel : {kActionCredits, kActionLevels, kActionStarterWalls, kActionWallSize}) {
        for (const BlockedCase& w : widgets) {
            SCOPED_TRACE(::testing::Message() << "panel of button " << panel << ", " << w.name);
            ui_close_panels();
            app_view_zoom = 2.0f;
            ui_action(panel);
            d.tick();
            const int32_t dripping = app_wall_hopper_dripping;
            const float zoom = app_view_zoom;
            click(w.where());
            EXPECT_FALSE(any_tap());
            EXPECT_EQ(app_ui_tab, 0);
            EXPECT_EQ(app_wall_hopper_dripping, dripping);
            EXPECT_EQ(app_view_zoom, zoom);
            lift();
        }
    }
}

TEST_F(ScreensTest, CloseButtonsCloseWithoutATap) {
    ui_action(kActionCredits);
    d.tick();
    // The close button is centred 40 + 26 in from the credits' right edge and 28 + 2 + 26 below
    // its top. The levels close button's centre is 38 into its 76 box.
    const float cx = app_layout_credits_x + app_layout_credits_w - 40.0f - 26.0f;
    click({cx, app_layout_credits_y + 28.0f + 2.0f + 26.0f});
    EXPECT_FALSE(any_tap());
    EXPECT_EQ(app_ui_credits, 0);
    lift();

    ui_action(kActionLevels);
    d.tick();
    click({app_layout_levels_close_x + 38.0f, app_layout_levels_close_y + 38.0f});
    EXPECT_FALSE(any_tap());
    EXPECT_EQ(app_ui_levels, 0);
}

// ---------------------------------------------------------------------------------------------------
// Buttons that refuse, and what they look like

/** Alpha (low tint byte) of each icon-sheet sprite of the frame drawn at (x, y). */
std::vector<int32_t> icon_alphas_at(float x, float y, int32_t cell) {
    std::vector<int32_t> alphas;
    for (const scene_test::Drawn& item : scene_test::frame_items()) {
        if (item.kind != TESSEL_GFX_KIND_BATCH || item.sprite != scene_test::kIconSheet) continue;
        if (item.f[4] != static_cast<float>(64 * (cell % 18)) || item.f[5] != static_cast<float>(64 * (cell / 18))) {
            continue;
        }
        if (std::abs(item.f[0] - x) < 0.01f && std::abs(item.f[1] - y) < 0.01f) alphas.push_back(item.tint & 0xFF);
    }
    return alphas;
}

TEST_F(ScreensTest, TheUndoIconIsDimmedExactlyWhileTheHistoryIsEmpty) {
    scene_test::fake_resources();
    // The icon is drawn 0.18 of the button width in from the button's corner.
    const float s = app_layout_button_w[kActionUndo];
    // The last 0 checks that the icon dims again after it was bright.
    for (int32_t pushes : {0, 1, 2, 0}) {
        while (app_history_count > 0) history_drop();
        for (int32_t i = 0; i < pushes; ++i) history_push();
        d.tick();
        const float x = app_layout_button_x[kActionUndo] + 0.18f * s;
        const float y = app_layout_button_y[kActionUndo] + 0.18f * s;
        EXPECT_EQ(icon_alphas_at(x, y, 2), std::vector<int32_t>{pushes == 0 ? 90 : 255}) << pushes << " snapshots";
    }
}

TEST_F(ScreensTest, LoadOfAnEmptySlotIsDimmedAndCannotBeClicked) {
    scene_test::fake_resources();
    ui_action(kActionLevels);
    d.tick();
    int32_t loads = 0;
    for (const DrawnText& t : frame_texts()) {
        if (t.text != "Load") continue;
        ++loads;
        // Load reads alpha 0.4 on an empty slot and 1 on a filled one. Slot 0 is asserted empty
        // just after.
        EXPECT_FLOAT_EQ(t.alpha, slot_has_wall(0) != 0 ? 1.0f : 0.4f);
    }
    EXPECT_EQ(loads, kSlotCount);
    ASSERT_EQ(slot_has_wall(0), 0);
    click(centre(app_layout_slot_load_x[0], app_layout_slot_button_y[0], app_layout_slot_button_w,
                 app_layout_slot_button_h));
    EXPECT_FALSE(any_tap());
    // A refused load leaves no note; the neighbouring Save button still taps.
    EXPECT_EQ(app_ui_levels_note, 0) << "no load was tried";
    lift();
    const float wall_x = view_to_wall_x(app_layout_slot_save_x[0]);
    click(centre(app_layout_slot_save_x[0], app_layout_slot_button_y[0], app_layout_slot_button_w,
                 app_layout_slot_button_h));
    EXPECT_TRUE(tapped_first(wall_x));
}

TEST_F(ScreensTest, TheWidestWallDisablesWidthPlusAndReadsForty) {
    scene_test::fake_resources();
    wall_set_size(kWallStepMax, 0);
    ui_action(kActionWallSize);
    d.tick();
    const float s = app_layout_size_button;
    const float row = app_layout_size_row_y[0];
    // At the maximum width step, plus (cell 15) is dimmed to 90 and minus (cell 16) is full.
    EXPECT_EQ(icon_alphas_at(app_layout_size_plus_x + 0.2f * s, row + 0.2f * s, 15), std::vector<int32_t>{90});
    EXPECT_EQ(icon_alphas_at(app_layout_size_minus_x + 0.2f * s, row + 0.2f * s, 16), std::vector<int32_t>{255});
    std::string value;
    for (const DrawnText& t : frame_texts()) {
        // Collects texts inside the value box in drawing order. Since digits come rightmost first,
        // 40 reads "04".
        if (t.y > row && t.y < row + s && t.x >= app_layout_size_value_x && t.x < app_layout_size_value_x + 140.0f) {
            value += t.text;
        }
    }
    EXPECT_EQ(value, "04") << "digits are drawn from the right";

    click(centre(app_layout_size_plus_x, row, s, s));
    EXPECT_FALSE(any_tap());
    EXPECT_EQ(app_wall_width_step, kWallStepMax);
    lift();
    // The refused press fell through to no button, which closed the panel, so it is reopened here.
    ui_action(kActionWallSize);  // the press that no button took closed the panel
    d.tick();
    const float wall_x = view_to_wall_x(app_layout_size_minus_x);
    click(centre(app_layout_size_minus_x, row, s, s));
    EXPECT_TRUE(tapped_first(wall_x));
    EXPECT_EQ(app_wall_width_step, kWallStepMax - 1);
}

TEST_F(ScreensTest, ZoomButtonsFollowTheZoomLimits) {
    scene_test::fake_resources();
    const float s = app_layout_zoom_size;
    const Point in = centre(app_layout_zoom_x, app_layout_zoom_y[0], s, s);
    // Eight clicks are enough to reach the maximum; each lift ends the press.
    for (int i = 0; i < 8; ++i) {
        click(in);
        lift();
    }
    EXPECT_FLOAT_EQ(app_view_zoom, kViewZoomMax);
    EXPECT_EQ(icon_alphas_at(app_layout_zoom_x + 0.2f * s, app_layout_zoom_y[0] + 0.2f * s, 15),
              std::vector<int32_t>{90});
    click(in);
    EXPECT_FALSE(any_tap());
    lift();
    const float wall_x = view_to_wall_x(app_layout_zoom_x);
    click(centre(app_layout_zoom_x, app_layout_zoom_y[1], s, s));
    EXPECT_TRUE(tapped_first(wall_x));
    EXPECT_LT(app_view_zoom, kViewZoomMax);
}

// ---------------------------------------------------------------------------------------------------
// Starter walls

TEST_F(ScreensTest, ChoosingAStarterWallLoadsItAsOneUndoableChange) {
    // Zoom 2 is set so the reset to 1 that choosing a wall causes can be seen.
    ui_action(kActionStarterWalls);
    app_view_zoom = 2.0f;
    d.tick();
    const int32_t history = app_history_count;
    app_editor_selected = 0;
    const float wall_x = view_to_wall_x(app_layout_pop_item_x[2]);
    click(centre(app_layout_pop_item_x[2], app_layout_pop_item_y, app_layout_pop_item_w, app_layout_pop_item_h));
    EXPECT_TRUE(tapped_first(wall_x));
    EXPECT_EQ(app_ui_preset, 2);
    EXPECT_EQ(app_ui_popover, 0);
    EXPECT_EQ(app_editor_selected, -1);
    EXPECT_EQ(app_history_count, history + 1);
    EXPECT_FLOAT_EQ(app_view_zoom, 1.0f);
    // Loading the wall restarts the save countdown, one tick already spent.
    EXPECT_EQ(app_ui_save_countdown, kSaveDelayTicks - 1);
}

// ---------------------------------------------------------------------------------------------------
// Credits

class CreditLinks : public ScreensTest {
protected:
    // Appends the URL to the vector passed as context and returns 1.
    static int32_t record(const uint8_t* url, int32_t length, void* context) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(url),
                                                                      static_cast<std::size_t>(length));
        return 1;
    }
    void SetUp() override {
        ScreensTest::SetUp();
        // Set after the base SetUp so starting the app does not feed this vector.
        tessel::set_external_url_host(&record, &opened);
    }
    void TearDown() override { tessel::set_external_url_host(nullptr, nullptr); }

    std::vector<std::string> opened;
};

// Nine left entries at a 52 pitch, then five right entries at 58% of the inner width, with a gap
// before the third. Each must open one https URL the library accepts on its press, and open
// nothing more on release.
TEST_F(CreditLinks, EveryEntryOpensAnHttpsPageAsSoonAsItIsPressed) {
    ui_action(kActionCredits);
    d.tick();
    // The entries' columns: 58% of the width inside 40-unit margins, below the header and a heading.
    const float x = app_layout_credits_x + 40.0f;
    const float w = app_layout_credits_w - 80.0f;
    const float top = app_layout_credits_y + 28.0f + 56.0f + 16.0f + 40.0f;
    std::vector<Point> entries;
    for (int e = 0; e < 9; ++e) entries.push_back({x + 60.0f, top + 52.0f * static_cast<float>(e) + 26.0f});
    const float rx = x + w * 0.58f + 60.0f;
    for (float y : {top, top + 52.0f, top + 158.0f, top + 210.0f, top + 262.0f}) entries.push_back({rx, y + 26.0f});
    ASSERT_EQ(entries.size(), 14u);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        press(entries[e]);
        ASSERT_EQ(opened.size(), e + 1) << "entry " << e << " opened nothing on its press";
        const std::string& url = opened.back();
        EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
        EXPECT_EQ(tessel_external_url_validate(reinterpret_cast<const uint8_t*>(url.data()),
                                               static_cast<int32_t>(url.size())),
                  1)
            << url;
        release(entries[e]);
        EXPECT_FALSE(any_tap());
        lift();
        EXPECT_EQ(opened.size(), e + 1) << "the release opens nothing more";
    }
    // Entries 10 and 13 are the second and fifth of the right column.
    EXPECT_EQ(opened[10], "https://creativecommons.org/publicdomain/zero/1.0/");
    EXPECT_EQ(opened[13], "https://scripts.sil.org/OFL");
    EXPECT_EQ(app_ui_credits, 1);
}

// Checks every literal of the state module for these phrases.
TEST(CreditTexts, NameNoLicenceOrLibraryTheToyDoesNotUse) {
    for (std::string_view text : state::literals) {
        for (std::string_view claim : {"CC BY", "Attribution", "freesound", "trimmed", "recording"}) {
            EXPECT_EQ(text.find(claim), std::string_view::npos) << '"' << text << "\" claims " << claim;
        }
    }
}

}  // namespace
