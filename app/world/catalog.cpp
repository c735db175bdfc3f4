// The piece catalog: the nine part kinds, their boxes, materials and capsule shapes.
#include "app/world/world.hpp"

namespace {

// Turnaround: a C opening to the left, an arc around (-24, 0) of radius 62 from -80 to +80 degrees
// cut into eight 20-degree chords.
constexpr float kTurnCentreX = -24.0f;
constexpr float kTurnRadius = 62.0f;
constexpr int32_t kTurnChords = 8;

// The angle steps by 20 degrees (-80 + 160 * i / 8 divides exactly), so i runs 0 to 8 and chord i
// joins points i and i + 1.
WallPoint turnaround_arc_point(int32_t i) {
    const CosSin cs = degrees_cos_sin(-80 + 160 * i / kTurnChords);
    return {kTurnRadius * cs.cos + kTurnCentreX, kTurnRadius * cs.sin};
}

// A segment whose two ends coincide makes a capsule that is a round post of radius r.
void add_post(int32_t kind, float x, float y, float r) { catalog_add_seg(kind, x, y, x, y, r); }

}  // namespace

// An out-of-range kind is ignored. The segment count is reset to 0, so this must come before
// catalog_add_seg for the kind, and calling it again discards the kind's earlier segments.
void catalog_set_kind(int32_t kind, int32_t surface, int32_t default_angle, float half_w, float half_h) {
    if (kind < 0 || kind >= kKindCount) return;
    app_catalog_kinds_surface[kind] = surface;
    app_catalog_kinds_default_angle[kind] = default_angle;
    app_catalog_kinds_half_w[kind] = half_w;
    app_catalog_kinds_half_h[kind] = half_h;
    app_catalog_kinds_seg_count[kind] = 0;
}

// Each kind owns a block of kKindSegCapacity slots, and segment n goes to kind * kKindSegCapacity
// + n. Once the block is full, further segments are silently dropped.
void catalog_add_seg(int32_t kind, float x1, float y1, float x2, float y2, float r) {
    if (kind < 0 || kind >= kKindCount) return;
    const int32_t n = app_catalog_kinds_seg_count[kind];
    if (n < 0 || n >= kKindSegCapacity) return;
    const int32_t s = kind * kKindSegCapacity + n;
    app_catalog_segs_x1[s] = x1;
    app_catalog_segs_y1[s] = y1;
    app_catalog_segs_x2[s] = x2;
    app_catalog_segs_y2[s] = y2;
    app_catalog_segs_r[s] = r;
    app_catalog_kinds_seg_count[kind] = n + 1;
}

// Clamping keeps a bad stored count from indexing outside the kind's block; an invalid kind has no
// segments.
int32_t catalog_seg_count(int32_t kind) {
    if (kind < 0 || kind >= kKindCount) return 0;
    return clampi(app_catalog_kinds_seg_count[kind], 0, kKindSegCapacity);
}

// Every kind is reset before its segments are added, so running this again rebuilds the same
// table; the ready flag is set only at the end.
void catalog_build() {
    catalog_set_kind(kKindMapleRamp, 0, 8, 128, 16);
    catalog_add_seg(kKindMapleRamp, -120, 0, 120, 0, 7);

    catalog_set_kind(kKindLongRamp, 0, 6, 208, 16);
    catalog_add_seg(kKindLongRamp, -200, 0, 200, 0, 7);

    catalog_set_kind(kKindSteelRail, 2, 6, 176, 14);
    catalog_add_seg(kKindSteelRail, -170, 0, 170, 0, 5);

    catalog_set_kind(kKindClearChute, 3, 8, 156, 16);
    catalog_add_seg(kKindClearChute, -150, 0, 150, 0, 7);

    catalog_set_kind(kKindTurnaround, 1, 0, 50, 74);
    for (int32_t i = 0; i < kTurnChords; ++i) {
        const WallPoint a = turnaround_arc_point(i);
        const WallPoint b = turnaround_arc_point(i + 1);
        catalog_add_seg(kKindTurnaround, a.x, a.y, b.x, b.y, 7);
    }

    catalog_set_kind(kKindFunnel, 3, 0, 118, 66);
    // Each side slants inward from x ±110 to ±34, then runs straight to y 56. That leaves the
    // inner capsule edges 54 apart (68 minus two radii of 7).
    catalog_add_seg(kKindFunnel, -110, -56, -34, 30, 7);
    catalog_add_seg(kKindFunnel, -34, 30, -34, 56, 7);
    catalog_add_seg(kKindFunnel, 110, -56, 34, 30, 7);
    catalog_add_seg(kKindFunnel, 34, 30, 34, 56, 7);

    // The bar is scaled to the note's length when placed; the table's half width is never read.
    catalog_set_kind(kKindChime, 4, 10, 104, 14);
    catalog_add_seg(kKindChime, -80, 0, 80, 0, 8);

    // Four segments close a rectangle 80 by 28 around the centre.
    catalog_set_kind(kKindWoodBlock, 5, 12, 50, 22);
    catalog_add_seg(kKindWoodBlock, -40, -14, 40, -14, 7);
    catalog_add_seg(kKindWoodBlock, -40, -14, -40, 14, 7);
    catalog_add_seg(kKindWoodBlock, 40, -14, 40, 14, 7);
    catalog_add_seg(kKindWoodBlock, -40, 14, 40, 14, 7);

    // Six posts stand in rows of one, two and three.
    catalog_set_kind(kKindPinCluster, 6, 0, 62, 54);
    add_post(kKindPinCluster, 0, -44, 7);
    add_post(kKindPinCluster, -26, -4, 7);
    add_post(kKindPinCluster, 26, -4, 7);
    add_post(kKindPinCluster, -52, 36, 7);
    add_post(kKindPinCluster, 0, 36, 7);
    add_post(kKindPinCluster, 52, 36, 7);

    app_catalog_ready = 1;
}

int32_t kind_display_name(int32_t kind) {
    switch (kind) {
        case kKindMapleRamp: return text_id("Maple ramp");
        case kKindLongRamp: return text_id("Long ramp");
        case kKindSteelRail: return text_id("Steel rail");
        case kKindClearChute: return text_id("Clear chute");
        case kKindTurnaround: return text_id("Turnaround");
        case kKindFunnel: return text_id("Funnel");
        case kKindChime: return text_id("Chime");
        case kKindWoodBlock: return text_id("Wood block");
        case kKindPinCluster: return text_id("Pin cluster");
        // Every value not listed above, including any marble kind, gets this name.
        default: return text_id("Marble");
    }
}

float chime_length(int32_t note) {
    // The note is clamped to 0..kNoteCount-1 and each step shortens the bar by 8: note 0 gives 95,
    // note 3 gives 71.
    return static_cast<float>(95 - 8 * clampi(note, 0, kNoteCount - 1));
}

int32_t angle_normalize(int32_t a) {
    // In C++, % keeps the dividend's sign, so -30 gives -30 here and 330 after the correction; 725
    // gives 5.
    const int32_t r = a % 360;
    return r < 0 ? r + 360 : r;
}
