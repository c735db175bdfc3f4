// The broad phase: a uniform grid over the wall whose cells hold, as one bit mask each, the frame
// segments and part boxes that a marble centred in the cell could touch. It is derived from the
// collision cache and lives outside the state; it remembers what it was built from and rebuilds
// whenever the cache holds anything else, whoever wrote it (a rebuild, a restored snapshot, a host).
//
// Sections: grid · building · queries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/world/lanes.hpp"
#include "app/world/world.hpp"

uint32_t broad_phase_generation;

namespace {

// ---- grid

constexpr float kCell = kBroadPhaseCell;
constexpr int32_t kCols = kBroadPhaseCols;
constexpr int32_t kRows = kBroadPhaseRows;
constexpr float kOriginX = kBroadPhaseOriginX;
constexpr float kOriginY = kBroadPhaseOriginY;
// Extents grow by the largest radius the grid serves plus a margin far above any rounding of
// coordinates below 2^20.
constexpr double kGrow = kBroadPhaseRadius + 4.0;
constexpr double kCoordinateLimit = 1048576.0;

struct Grid {
    bool built = false;
    bool usable = false;
    // What the grid was built from: the whole collision cache.
    int32_t fixed = 0;
    int32_t boxes = 0;
    int32_t segs = 0;
    float seg_fields[5][kCacheSegCapacity];
    int32_t seg_keys[2][kCacheSegCapacity];
    float box_fields[4][kCacheBoxCapacity];
    int32_t box_keys[2][kCacheBoxCapacity];
    ContactMask all;
    ContactMask cells[kRows * kCols];
};
Grid grid;

void set_bit(ContactMask& m, int32_t bit) {
    if (bit < 64) {
        m.lo |= uint64_t{1} << bit;
    } else {
        m.hi |= uint64_t{1} << (bit - 64);
    }
}

float* const kSegFields[5] = {app_cache_segs_x1, app_cache_segs_y1, app_cache_segs_x2, app_cache_segs_y2,
                              app_cache_segs_r};
int32_t* const kSegKeys[2] = {app_cache_segs_surface, app_cache_segs_owner};
float* const kBoxFields[4] = {app_cache_boxes_min_x, app_cache_boxes_min_y, app_cache_boxes_max_x,
                              app_cache_boxes_max_y};
int32_t* const kBoxKeys[2] = {app_cache_boxes_first, app_cache_boxes_count};

/** True when the cache holds exactly what the grid was built from (bit for bit). */
bool grid_matches_cache() {
    if (!grid.built || grid.fixed != app_cache_fixed_count || grid.boxes != app_cache_active_box_count ||
        grid.segs != app_cache_seg_count) {
        return false;
    }
    if (!grid.usable) return true;
    for (int32_t f = 0; f < 5; ++f) {
        if (!same_bits(grid.seg_fields[f], kSegFields[f], grid.segs)) return false;
    }
    for (int32_t f = 0; f < 2; ++f) {
        if (!same_bits(grid.seg_keys[f], kSegKeys[f], grid.segs)) return false;
    }
    for (int32_t f = 0; f < 4; ++f) {
        if (!same_bits(grid.box_fields[f], kBoxFields[f], grid.boxes)) return false;
    }
    for (int32_t f = 0; f < 2; ++f) {
        if (!same_bits(grid.box_keys[f], kBoxKeys[f], grid.boxes)) return false;
    }
    return true;
}

// ---- building

/** Marks bit in every cell that the extent [x0, x1] x [y0, y1] touches; an extent that is not a
 *  number goes into every cell. */
void grid_mark(int32_t bit, double x0, double y0, double x1, double y1) {
    int32_t c0 = 0, c1 = kCols - 1, r0 = 0, r1 = kRows - 1;
    if (!std::isnan(x0) && !std::isnan(y0) && !std::isnan(x1) && !std::isnan(y1)) {
        const auto cell = [](double v, double origin, int32_t count) {
            return static_cast<int32_t>(std::clamp(std::floor((v - origin) / kCell), -1.0, double(count)));
        };
        c0 = std::max(cell(x0, kOriginX, kCols), 0);
        c1 = std::min(cell(x1, kOriginX, kCols), kCols - 1);
        r0 = std::max(cell(y0, kOriginY, kRows), 0);
        r1 = std::min(cell(y1, kOriginY, kRows), kRows - 1);
    }
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) set_bit(grid.cells[r * kCols + c], bit);
    }
}

bool moderate(double v) { return v >= -kCoordinateLimit && v <= kCoordinateLimit; }

void grid_build() {
    grid.built = true;
    broad_phase_generation += 1;
    grid.fixed = app_cache_fixed_count;
    grid.boxes = app_cache_active_box_count;
    grid.segs = app_cache_seg_count;
    grid.usable = grid.fixed >= 0 && grid.boxes >= 0 && grid.fixed <= grid.segs && grid.segs <= kCacheSegCapacity &&
                  grid.boxes <= kCacheBoxCapacity && grid.fixed + grid.boxes <= 128;
    if (!grid.usable) return;
    for (int32_t f = 0; f < 5; ++f) std::memcpy(grid.seg_fields[f], kSegFields[f], sizeof(float) * grid.segs);
    for (int32_t f = 0; f < 2; ++f) std::memcpy(grid.seg_keys[f], kSegKeys[f], sizeof(int32_t) * grid.segs);
    for (int32_t f = 0; f < 4; ++f) std::memcpy(grid.box_fields[f], kBoxFields[f], sizeof(float) * grid.boxes);
    for (int32_t f = 0; f < 2; ++f) std::memcpy(grid.box_keys[f], kBoxKeys[f], sizeof(int32_t) * grid.boxes);

    std::fill(std::begin(grid.cells), std::end(grid.cells), ContactMask{});
    grid.all = ContactMask{};
    for (int32_t bit = 0; bit < grid.fixed + grid.boxes; ++bit) set_bit(grid.all, bit);

    // A frame segment can only be touched by a marble within its radius plus the marble's of the box
    // around its end points: the contact test's closest point never leaves that box.
    for (int32_t s = 0; s < grid.fixed; ++s) {
        const double x1 = app_cache_segs_x1[s], y1 = app_cache_segs_y1[s];
        const double x2 = app_cache_segs_x2[s], y2 = app_cache_segs_y2[s];
        const double r = app_cache_segs_r[s];
        const double grow = r + kGrow;
        if (moderate(x1) && moderate(y1) && moderate(x2) && moderate(y2) && r >= 0.0 && r <= kCoordinateLimit) {
            grid_mark(s, std::min(x1, x2) - grow, std::min(y1, y2) - grow, std::max(x1, x2) + grow,
                      std::max(y1, y2) + grow);
        } else {
            grid_mark(s, NAN, NAN, NAN, NAN);
        }
    }
    // A box passes the simulation's overlap test only for a marble within its radius of the box.
    for (int32_t b = 0; b < grid.boxes; ++b) {
        grid_mark(grid.fixed + b, double(app_cache_boxes_min_x[b]) - kGrow, double(app_cache_boxes_min_y[b]) - kGrow,
                  double(app_cache_boxes_max_x[b]) + kGrow, double(app_cache_boxes_max_y[b]) + kGrow);
    }
}

}  // namespace

// ---- queries

bool broad_phase_ensure() {
    if (!grid_matches_cache()) grid_build();
    return grid.usable;
}

ContactMask broad_phase_query_area(float x0, float y0, float x1, float y1) {
    const float gx0 = (x0 - kOriginX) * (1.0f / kCell), gx1 = (x1 - kOriginX) * (1.0f / kCell);
    const float gy0 = (y0 - kOriginY) * (1.0f / kCell), gy1 = (y1 - kOriginY) * (1.0f / kCell);
    if (!(gx0 >= 0.0f && gx1 < float(kCols) && gy0 >= 0.0f && gy1 < float(kRows) && gx0 <= gx1 && gy0 <= gy1)) {
        return grid.all;
    }
    ContactMask m{};
    for (int32_t r = static_cast<int32_t>(gy0); r <= static_cast<int32_t>(gy1); ++r) {
        for (int32_t c = static_cast<int32_t>(gx0); c <= static_cast<int32_t>(gx1); ++c) {
            m.lo |= grid.cells[r * kCols + c].lo;
            m.hi |= grid.cells[r * kCols + c].hi;
        }
    }
    return m;
}
