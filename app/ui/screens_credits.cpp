// The credits panel: who made the sounds and the fonts, under which licences, each entry opening its
// page as soon as it is pressed.
#include <iterator>

#include "app/gfx/gfx.hpp"
#include "app/ui/ui.hpp"
#include "tessel/services.h"

namespace {

// The close button uses id 500 and entries use 510..523, one id per entry index.
constexpr int32_t kCloseId = 500;
constexpr int32_t kEntryId = 510;  // + entry
constexpr int32_t kIconClose = 12;
constexpr float kPad = 40.0f;
constexpr float kHeaderH = 56.0f;
constexpr float kCloseSize = 52.0f;
constexpr float kEntryH = 52.0f;
constexpr float kHeadingH = 40.0f;
constexpr float kSectionGap = 14.0f;
// This share of the content width goes to the left column, and the rest to the right column.
constexpr float kLeftShare = 0.58f;

/** One credit: title, subtitle and the page it opens (text ids). */
struct Entry {
    // All three fields are text ids, and link is the page passed to tessel_jit_open_external_url.
    int32_t title, subtitle, link;
};

// A single page id shared by most entries.
constexpr int32_t kCc0Page = text_id("https://creativecommons.org/publicdomain/zero/1.0/");

// Entries 0..8: the synthesised sound sets and how they are made; 9 and 10 their licence; 11..13 the
// fonts and theirs.
constexpr Entry kEntries[] = {
    {text_id("\"Wood knocks\" by Pellam Labs"), text_id("assets/audio/hit_wood_0..5.wav, six takes  -  CC0 1.0"),
     kCc0Page},
    {text_id("\"Glass tinks\" by Pellam Labs"), text_id("assets/audio/hit_glass_0..5.wav, six takes  -  CC0 1.0"),
     kCc0Page},
    {text_id("\"Plastic taps\" by Pellam Labs"), text_id("assets/audio/hit_plastic_0..2.wav, three takes  -  CC0 1.0"),
     kCc0Page},
    {text_id("\"Rolling on wood\" by Pellam Labs"), text_id("assets/audio/roll_wood.wav, a loop  -  CC0 1.0"),
     kCc0Page},
    {text_id("\"Rolling on dark wood\" by Pellam Labs"), text_id("assets/audio/roll_dark_wood.wav, a loop  -  CC0 1.0"),
     kCc0Page},
    {text_id("\"Rolling on glass\" by Pellam Labs"), text_id("assets/audio/roll_glass.wav, a loop  -  CC0 1.0"),
     kCc0Page},
    {text_id("Made by our own generator, tools/wavgen.cpp"),
     text_id("fixed seeds: the same 18 files on every run  -  CC0 1.0"), kCc0Page},
    {text_id("Impacts: damped partials + a noise burst"),
     text_id("decaying sine partials per material over a short click"), kCc0Page},
    {text_id("Rolling loops: shaped noise"), text_id("filtered noise, slow wobble and grain ticks, looped seamlessly"),
     kCc0Page},
    {text_id("CC0 1.0 legal code (the full licence text)"),
     text_id("creativecommons.org/publicdomain/zero/1.0/legalcode"),
     text_id("https://creativecommons.org/publicdomain/zero/1.0/legalcode")},
    {text_id("Creative Commons Zero 1.0 (CC0 1.0)"), text_id("creativecommons.org/publicdomain/zero/1.0/"), kCc0Page},
    {text_id("Lilita One: Copyright (c) 2011 Juan Montoreano"),
     text_id("Reserved Font Name \"Lilita\"  -  SIL OFL 1.1"),
     text_id("https://github.com/expo/google-fonts/tree/master/font-packages/lilita-one")},
    {text_id("Varela Round: Copyright 2023 The Varela Round Project Authors"),
     text_id("Reserved Font Names \"Varela\", \"Varela Round\"  -  SIL OFL 1.1"),
     text_id("https://github.com/alefalefalef/Varela-Round-Hebrew/")},
    {text_id("SIL Open Font License 1.1"), text_id("scripts.sil.org/OFL"), text_id("https://scripts.sil.org/OFL")},
};
constexpr int32_t kEntryCount = static_cast<int32_t>(std::size(kEntries));
// The loops in screen_credits index entries 0..8, 9..10 and 11..13, so the count must stay 14.
static_assert(kEntryCount == 14);

/** Entry e at (x, y), w wide: pressing it opens its page at once (not on release). */
void entry(int32_t pass, int32_t e, float x, float y, float w) {
    // ui_button is still called on pass 0 to register the entry, but its result is ignored. The
    // page opens from ui_pressed_now, at the moment of pressing.
    const int32_t id = kEntryId + e;
    if (pass == 0) {
        ui_button(kLayerCredits, id, x, y, w, kEntryH);
        if (ui_pressed_now(kLayerCredits, id) != 0) tessel_jit_open_external_url(kEntries[e].link);
        return;
    }
    // The highlight reaches 10 past each side of the entry and is 48 tall, starting 2 below its
    // top.
    if (ui_is_hot(kLayerCredits, id) != 0) draw_rounded_box(2, x - 10.0f, y + 2.0f, w + 20.0f, 48.0f, 10.0f);
    ui_ink_text(app_res_font_small, kEntries[e].title, x, y + 4.0f, 1.0f);
    gfx_text(app_res_font_small, kEntries[e].subtitle, x, y + 26.0f, 0.37f, 0.5f, 0.42f, 1.0f);
}

// Headings and grey lines only draw, so on pass 0 they do nothing.
void heading(int32_t pass, int32_t text, float x, float y) {
    if (pass != 0) ui_ink_text(app_res_font_label, text, x, y, 1.0f);
}

void grey_line(int32_t pass, int32_t text, float x, float y) {
    if (pass != 0) ui_grey_text(app_res_font_small, text, x, y);
}

}  // namespace

void screen_credits(int32_t pass) {
    // With the panel closed, neither pass registers buttons or draws anything.
    if (app_ui_credits == 0) return;
    const float x = app_layout_credits_x + kPad;
    const float y = app_layout_credits_y + 28.0f;
    const float w = app_layout_credits_w - 2.0f * kPad;

    // Header: title, hint and the close button at the right.
    const float close_x = x + w - kCloseSize;
    const float close_y = y + 2.0f;
    if (pass == 0) {
        if (ui_button(kLayerCredits, kCloseId, close_x, close_y, kCloseSize, kCloseSize) != 0) app_ui_credits = 0;
    } else {
        draw_panel(0, 6, app_layout_credits_x, app_layout_credits_y, app_layout_credits_w, app_layout_credits_h, 24.0f);
        ui_ink_text(app_res_font_title, text_id("Credits"), x, y + 4.0f, 1.0f);
        ui_grey_text(app_res_font_small, text_id("Tap an entry to open its page."), x + 190.0f, y + 20.0f);
        const float c = kCloseSize * 0.5f;
        draw_disc(6, close_x + c, close_y + c + 3.0f, kCloseSize);
        draw_disc(ui_is_hot(kLayerCredits, kCloseId) != 0 ? 2 : 1, close_x + c, close_y + c, kCloseSize);
        draw_icon(kIconClose, 0, 255, close_x + 8.0f, close_y + 8.0f, 36.0f);
    }

    // Entries keep 10 units free on each side for their highlight.
    const float top = y + kHeaderH + 16.0f;
    const float left_x = x + 10.0f;
    // For example, with w = 1400, the left column runs from x+10 for 782 units, to x+792. The
    // right column starts at x+832 and is 558 wide, ending at x+1390, which leaves 10 free at the
    // right edge.
    const float left_w = w * kLeftShare - 30.0f;
    const float right_x = x + w * kLeftShare + 20.0f;
    const float right_w = w - w * kLeftShare - 30.0f;

    heading(pass, text_id("Sounds: synthesised for this toy"), left_x, top);
    float ly = top + kHeadingH;
    // Nine entries are placed 52 apart. After the loop, ly is top + 40 + 468, and the two grey
    // lines sit 10 and 34 below it.
    for (int32_t e = 0; e < 9; ++e, ly += kEntryH) entry(pass, e, left_x, ly, left_w);
    grey_line(pass, text_id("All 18 sounds come from tools/wavgen.cpp; nothing is recorded;"), left_x, ly + 10.0f);
    grey_line(pass, text_id("the toy sets each one's volume and pan and cuts impacts short."), left_x, ly + 34.0f);

    float ry = top;
    heading(pass, text_id("Sound licenses"), right_x, ry);
    ry += kHeadingH;
    // The right column stacks its sections, each with a heading, separated by 14-unit gaps.
    for (int32_t e = 9; e <= 10; ++e, ry += kEntryH) entry(pass, e, right_x, ry, right_w);
    ry += kSectionGap;
    heading(pass, text_id("Fonts"), right_x, ry);
    ry += kHeadingH;
    for (int32_t e = 11; e <= 13; ++e, ry += kEntryH) entry(pass, e, right_x, ry, right_w);
    ry += kSectionGap;
    heading(pass, text_id("Pellam Marble Run"), right_x, ry);
    grey_line(pass, text_id("Physics, sound design, art and code"), right_x, ry + kHeadingH);
    grey_line(pass, text_id("by Pellam Labs."), right_x, ry + kHeadingH + 24.0f);
}
