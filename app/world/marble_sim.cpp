// The marble simulation: 8 substeps of 1/480 s per tick, semi-implicit Euler, capsule contacts against
// the collision cache resolved by projection and impulses, friction coupled to spin as for a solid
// ball, rolling drag, and marble-to-marble hits. All arithmetic is 32-bit float, and the order of
// operations below is part of the behaviour: it decides how stacks settle, and replays depend on it.
//
// Sections: materials and surfaces · square root · lanes · marble pool · segment contact · near lists ·
// the plain walk · the walk in lanes · marble against marble · pair search · substep · spawn and pool ·
// substep and tick · end of tick · sim_step.
#include <algorithm>
#include <cmath>

#include "app/world/lanes.hpp"
#include "app/world/world.hpp"

namespace {

// ---- materials and surfaces

struct Material {
    float radius;
    float density;
    float bounce;
};
constexpr Material kMaterials[kMarbleKindCount] = {
    {16.0f, 1.0f, 1.0f},   // glass
    {15.0f, 3.1f, 1.08f},  // steel
    {17.0f, 0.8f, 0.55f},  // clay
};

struct Surface {
    float restitution;
    float friction;
    float drag;  // rolling drag coefficient
};
constexpr Surface kSurfaces[kSurfaceCount] = {
    {0.46f, 0.45f, 0.012f},  // 0 maple ramps
    {0.40f, 0.45f, 0.012f},  // 1 turnaround
    {0.56f, 0.24f, 0.004f},  // 2 steel rail
    {0.50f, 0.30f, 0.008f},  // 3 clear chute, funnel
    {0.56f, 0.30f, 0.006f},  // 4 chime
    {0.52f, 0.45f, 0.012f},  // 5 wood block
    {0.58f, 0.24f, 0.004f},  // 6 pins
    {0.36f, 0.45f, 0.008f},  // 7 tray
    {0.30f, 0.45f, 0.018f},  // 8 side frames
};

constexpr float kDtG = kSubstepDt * kGravity;  // velocity gravity adds per substep
constexpr int32_t kNoOwner = -1;

int32_t kind_index(int32_t kind) { return clampi(kind, 0, kMarbleKindCount - 1); }
int32_t surface_index(int32_t surface) { return clampi(surface, 0, kSurfaceCount - 1); }

// ---- square root

// The reduction loop: range reduction by powers of 4, then four Newton steps.
[[gnu::noinline]] float root_by_reduction(float v) {
    if (v <= 0.0f) return 0.0f;
    float s = 1.0f;
    for (int32_t i = 0; i < 20 && v > 4.0f; ++i) {
        v *= 0.25f;
        s *= 2.0f;
    }
    for (int32_t i = 0; i < 20 && v < 0.25f; ++i) {
        v *= 4.0f;
        s *= 0.5f;
    }
    float g = 0.5f * v + 0.5f;
    for (int32_t i = 0; i < 4; ++i) g = 0.5f * (g + v / g);
    return g * s;
}

// Within 2^-42..2^42 one Newton step from the correctly rounded root gives the bits of the reduction
// loop for every float (checked over all of them); the hardware root alone differs in about a quarter
// of them.
inline float root(float v) {
    if (!(v >= 0x1p-42f && v <= 0x1p42f)) return root_by_reduction(v);
    const float r = sqrt_float(v);
    return 0.5f * (r + v / r);
}

// ---- lanes

// Marbles go four to a group of lanes (app/world/lanes.hpp).
using fv = f4;
using iv = i4;

// ---- marble pool

// The marbles below the active span, held in locals for the whole tick and written back after it.
// Slots are padded to whole groups of four so that the pair search can read four at a time; padding
// and inactive slots have active 0.
constexpr int32_t kPoolSlots = kMarbleCapacity + 4;
struct alignas(16) Pool {
    float x[kPoolSlots], y[kPoolSlots], vx[kPoolSlots], vy[kPoolSlots], spin[kPoolSlots];
    float angle[kPoolSlots], radius[kPoolSlots], mass[kPoolSlots];
    float best_jn[kPoolSlots], roll_speed[kPoolSlots], slip[kPoolSlots], load_sum[kPoolSlots];
    float bounce[kPoolSlots];  // of the marble's material
    int32_t active[kPoolSlots], kind[kPoolSlots];
    int32_t prev_a[kPoolSlots], prev_b[kPoolSlots], touch_surface[kPoolSlots], touch_owner[kPoolSlots];
    int32_t cur_a[kPoolSlots], cur_b[kPoolSlots];  // owners met in the current substep
    int32_t touch_substeps[kPoolSlots];
};

// Loads the groups of four that start below n, four marbles at a time; the slots of inactive marbles
// (and those from n on) get zeros, read but never kept by the pair search and the lanes of the world
// contacts. The owners met in a substep are set when it starts.
static_assert(kMarbleCapacity % kLanes == 0, "the state arrays hold whole groups");

template <class T>
inline void load_group(T* out, const T* state, int32_t g, iv active) {
    const auto v = load4(state + g);
    store_vec(out + g, active ? v : decltype(v){});
}

void pool_load(Pool& p, int32_t n) {
    for (int32_t g = 0; g < n; g += kLanes) {
        const iv active = (load4(app_sim_marbles_active + g) != 0) & (iv{0, 1, 2, 3} + g < n);
        store_vec(p.active + g, active & 1);
        load_group(p.x, app_sim_marbles_x, g, active);
        load_group(p.y, app_sim_marbles_y, g, active);
        load_group(p.vx, app_sim_marbles_vx, g, active);
        load_group(p.vy, app_sim_marbles_vy, g, active);
        load_group(p.spin, app_sim_marbles_spin, g, active);
        load_group(p.angle, app_sim_marbles_angle, g, active);
        load_group(p.radius, app_sim_marbles_radius, g, active);
        load_group(p.mass, app_sim_marbles_mass, g, active);
        load_group(p.kind, app_sim_marbles_kind, g, active);
        load_group(p.prev_a, app_sim_marbles_prev_owner_a, g, active);
        load_group(p.prev_b, app_sim_marbles_prev_owner_b, g, active);
        load_group(p.best_jn, app_sim_marbles_touch_best_jn, g, active);
        load_group(p.touch_surface, app_sim_marbles_touch_surface, g, active);
        load_group(p.touch_owner, app_sim_marbles_touch_owner, g, active);
        load_group(p.roll_speed, app_sim_marbles_roll_speed, g, active);
        load_group(p.slip, app_sim_marbles_slip, g, active);
        load_group(p.load_sum, app_sim_marbles_load_sum, g, active);
        load_group(p.touch_substeps, app_sim_marbles_touch_substeps, g, active);
        for (int32_t i = g; i < g + kLanes; ++i) {
            p.kind[i] = p.active[i] != 0 ? kind_index(p.kind[i]) : 0;
            p.bounce[i] = p.active[i] != 0 ? kMaterials[p.kind[i]].bounce : 0.0f;
        }
    }
}

// Stores the active marbles back, four at a time. The current owners equal the previous ones once a
// substep has ended, so both are written from one.
template <class T>
inline void store_group(T* state, const T* in, int32_t g, iv active) {
    store_vec(state + g, active ? load4(in + g) : load4(state + g));
}

void pool_store(const Pool& p, int32_t n) {
    for (int32_t g = 0; g < n; g += kLanes) {
        const iv active = load4(p.active + g) != 0;
        store_group(app_sim_marbles_x, p.x, g, active);
        store_group(app_sim_marbles_y, p.y, g, active);
        store_group(app_sim_marbles_vx, p.vx, g, active);
        store_group(app_sim_marbles_vy, p.vy, g, active);
        store_group(app_sim_marbles_spin, p.spin, g, active);
        store_group(app_sim_marbles_angle, p.angle, g, active);
        store_group(app_sim_marbles_cur_owner_a, p.prev_a, g, active);
        store_group(app_sim_marbles_cur_owner_b, p.prev_b, g, active);
        store_group(app_sim_marbles_prev_owner_a, p.prev_a, g, active);
        store_group(app_sim_marbles_prev_owner_b, p.prev_b, g, active);
        store_group(app_sim_marbles_touch_best_jn, p.best_jn, g, active);
        store_group(app_sim_marbles_touch_surface, p.touch_surface, g, active);
        store_group(app_sim_marbles_touch_owner, p.touch_owner, g, active);
        store_group(app_sim_marbles_roll_speed, p.roll_speed, g, active);
        store_group(app_sim_marbles_slip, p.slip, g, active);
        store_group(app_sim_marbles_load_sum, p.load_sum, g, active);
        store_group(app_sim_marbles_touch_substeps, p.touch_substeps, g, active);
    }
}

// ---- segment contact

// The world contacts of several marbles run side by side, one marble in each lane. Each marble still
// meets its segments in its own order, on the position its earlier contacts left, through the same
// float expressions; only the dependent divisions and roots of different marbles overlap. The
// marbles of one substep share nothing while they meet the world but the event list, so each lane's
// events are held back and appended in marble order.

// Where a marble is while it meets the world.
struct Spot {
    float x, y, radius;
};

// True when the contact code would meet segment s: its closest point and distance test.
inline bool segment_hits(const Spot& b, int32_t s) {
    const float x1 = app_cache_segs_x1[s];
    const float y1 = app_cache_segs_y1[s];
    const float dx = app_cache_segs_x2[s] - x1;
    const float dy = app_cache_segs_y2[s] - y1;
    const float l2 = dx * dx + dy * dy;
    const float t = l2 > 0.0001f ? clampf(((b.x - x1) * dx + (b.y - y1) * dy) / l2, 0.0f, 1.0f) : 0.0f;
    const float ox = b.x - (x1 + t * dx);
    const float oy = b.y - (y1 + t * dy);
    const float d2 = ox * ox + oy * oy;
    const float rr = b.radius + app_cache_segs_r[s];
    return !(d2 >= rr * rr);
}

// True when the overlap test of box bx passes on the marble's square; a box without segments never
// does.
inline bool box_passes(const Spot& b, int32_t bx) {
    const float r = b.radius;
    return app_cache_boxes_count[bx] > 0 && app_cache_boxes_min_x[bx] <= b.x + r &&
           b.x - r <= app_cache_boxes_max_x[bx] && app_cache_boxes_min_y[bx] <= b.y + r &&
           b.y - r <= app_cache_boxes_max_y[bx];
}

// The events of the world contacts of one substep, held back and appended in marble order once
// every marble is done. The list takes 64 events at most, so only the first 64 in that order can
// make it; the others only count as dropped.
struct HeldEvent {
    int32_t marble, order;  // order: when it happened
    int32_t surface, kind, piece;
    float strength, x, y;
};
struct HeldEvents {
    int32_t count;  // held
    int32_t total;  // happened
    HeldEvent items[kEventCapacity];
};

bool held_before(const HeldEvent& a, const HeldEvent& b) {
    return a.marble != b.marble ? a.marble < b.marble : a.order < b.order;
}

void held_push(HeldEvents& h, HeldEvent e) {
    e.order = h.total;
    h.total = wrap_add(h.total, 1);
    if (h.count < kEventCapacity) {
        h.items[h.count++] = e;
        return;
    }
    int32_t last = 0;
    for (int32_t i = 1; i < h.count; ++i) {
        if (held_before(h.items[last], h.items[i])) last = i;
    }
    if (held_before(e, h.items[last])) h.items[last] = e;
}

void held_flush(HeldEvents& h, int32_t k) {
    for (int32_t i = 1; i < h.count; ++i) {
        const HeldEvent e = h.items[i];
        int32_t j = i;
        for (; j > 0 && held_before(e, h.items[j - 1]); --j) h.items[j] = h.items[j - 1];
        h.items[j] = e;
    }
    for (int32_t i = 0; i < h.count; ++i) {
        const HeldEvent& e = h.items[i];
        events_push(e.surface, e.kind, -1, e.strength, e.x, e.y, 100 * k, e.piece);
    }
    // The held events have filled the list by now: the rest count as dropped.
    for (int32_t i = h.count; i < h.total; ++i) {
        const HeldEvent& e = h.items[h.count - 1];
        events_push(e.surface, e.kind, -1, e.strength, e.x, e.y, 100 * k, e.piece);
    }
}

inline fv clamp_lanes(fv v, fv lo, fv hi) {
    const fv r = v > hi ? hi : v;
    return r < lo ? lo : r;
}
inline fv abs_lanes(fv v) { return reinterpret_cast<fv>(reinterpret_cast<iv>(v) & 0x7fffffff); }

// root() in every live lane.
inline fv root_lanes(fv v, iv live) {
    const fv r = sqrt_lanes(v);
    fv out = 0.5f * (r + v / r);
    const iv slow = live & ~((v >= 0x1p-42f) & (v <= 0x1p42f));
    for (uint32_t bits = lane_bits(slow); bits != 0; bits &= bits - 1) {
        const int32_t l = __builtin_ctz(bits);
        out[l] = root_by_reduction(v[l]);
    }
    return out;
}

// One segment in each lane, as the contact code reads it.
struct SegLanes {
    fv x1, y1, x2, y2, r;
    fv restitution, friction, drag;
    iv surface, owner;
};

// The cache's segments seg[0..3]; a lane without one (seg < 0) reads segment 0.
SegLanes seg_lanes(const int32_t* seg) {
    SegLanes sl;
    for (int32_t l = 0; l < kLanes; ++l) {
        const int32_t s = seg[l] >= 0 ? seg[l] : 0;
        sl.x1[l] = app_cache_segs_x1[s];
        sl.y1[l] = app_cache_segs_y1[s];
        sl.x2[l] = app_cache_segs_x2[s];
        sl.y2[l] = app_cache_segs_y2[s];
        sl.r[l] = app_cache_segs_r[s];
        sl.surface[l] = surface_index(app_cache_segs_surface[s]);
        sl.owner[l] = app_cache_segs_owner[s];
        const Surface& sf = kSurfaces[sl.surface[l]];
        sl.restitution[l] = sf.restitution;
        sl.friction[l] = sf.friction;
        sl.drag[l] = sf.drag;
    }
    return sl;
}

// Where each lane's marble stands to its segment: the closest point, the offset from it, its square
// and the reach, by the contact code's expressions. The walk's distance test and the contact share it.
struct Closest {
    fv cx, cy, ox, oy, d2, rr;
};

inline Closest closest_lanes(const Pool& p, int32_t g, const SegLanes& sl) {
    const fv bx = load_vec<fv>(p.x + g), by = load_vec<fv>(p.y + g);
    const fv x1 = sl.x1;
    const fv y1 = sl.y1;
    const fv dx = sl.x2 - x1;
    const fv dy = sl.y2 - y1;
    const fv l2 = dx * dx + dy * dy;
    const fv zero = fv{};
    const fv t = l2 > 0.0001f ? clamp_lanes(((bx - x1) * dx + (by - y1) * dy) / l2, zero, zero + 1.0f) : zero;
    Closest c;
    c.cx = x1 + t * dx;
    c.cy = y1 + t * dy;
    c.ox = bx - c.cx;
    c.oy = by - c.cy;
    c.d2 = c.ox * c.ox + c.oy * c.oy;
    c.rr = load_vec<fv>(p.radius + g) + sl.r;
    return c;
}

// Every live lane meets its segment, c as closest_lanes gives it: projection out of the capsule,
// bounce, friction coupled to spin, rolling drag, owners and the strongest contact, as one marble
// meets one segment. Other lanes keep every value.
[[gnu::always_inline]] inline void contact_lanes(Pool& p, int32_t g, const SegLanes& sl, const Closest& c, iv live, HeldEvents& held) {
    const fv bx = load_vec<fv>(p.x + g), by = load_vec<fv>(p.y + g);
    const fv vx0 = load_vec<fv>(p.vx + g), vy0 = load_vec<fv>(p.vy + g);
    const fv spin0 = load_vec<fv>(p.spin + g), radius = load_vec<fv>(p.radius + g);
    const fv zero = fv{};
    const fv cx = c.cx, cy = c.cy, ox = c.ox, oy = c.oy, d2 = c.d2, rr = c.rr;

    const fv dist = root_lanes(d2, live);
    const iv apart = dist > 0.0001f;
    const fv nx = apart ? ox / dist : zero;
    const fv ny = apart ? oy / dist : zero - 1.0f;
    const fv x = bx + nx * (rr - dist);
    const fv y = by + ny * (rr - dist);

    const fv vn = vx0 * nx + vy0 * ny;
    const iv approaching = vn < 0.0f;
    const fv a = -vn;
    // Slow contacts do not bounce.
    const fv e = a > 60.0f ? clamp_lanes(sl.restitution * load_vec<fv>(p.bounce + g), zero, zero + 0.8f) *
                                 clamp_lanes(a / 400.0f + 0.55f, zero + 0.55f, zero + 1.0f)
                           : zero;
    const fv jn = approaching ? (1.0f + e) * a : zero;
    const fv vx1 = approaching ? vx0 + jn * nx : vx0;
    const fv vy1 = approaching ? vy0 + jn * ny : vy0;
    const iv owner = sl.owner;
    const iv fresh = (owner != load_vec<iv>(p.prev_a + g)) & (owner != load_vec<iv>(p.prev_b + g));
    const iv event = live & approaching & ((fresh & (a > 40.0f)) | (a > 240.0f));

    // Friction: 3.5 and 2.5 are the effective-mass factors of a solid ball (inertia 2/5 m r^2); one
    // impulse can at most cancel the sliding, and a resting contact (jn 0) gets none.
    const fv tx = -ny;
    const fv ty = nx;
    const fv vt = vx1 * tx + vy1 * ty;
    const fv u = vt - spin0 * radius;
    const fv friction = sl.friction;
    const fv jt = clamp_lanes(-u / 3.5f, -friction * jn, friction * jn);
    const fv vx2 = vx1 + jt * tx;
    const fv vy2 = vy1 + jt * ty;
    const fv spin1 = spin0 - 2.5f * jt / radius;

    // Rolling drag, scaled by how much the surface faces up; it slows rolling without making slip.
    const fv support = clamp_lanes(-ny, zero, zero + 1.0f);
    const fv kappa = sl.drag * kGravity * kSubstepDt * support;
    const fv vt2 = vx2 * tx + vy2 * ty;
    const fv jr = clamp_lanes(vt2, -kappa, kappa);
    const fv vx3 = vx2 - jr * tx;
    const fv vy3 = vy2 - jr * ty;
    const fv spin2 = spin1 - jr / radius;

    store_vec(p.x + g, live ? x : bx);
    store_vec(p.y + g, live ? y : by);
    store_vec(p.vx + g, live ? vx3 : vx0);
    store_vec(p.vy + g, live ? vy3 : vy0);
    store_vec(p.spin + g, live ? spin2 : spin0);

    const iv cur_a = load_vec<iv>(p.cur_a + g);
    const iv cur_b = load_vec<iv>(p.cur_b + g);
    const iv fresh_owner = live & ~((owner == cur_a) | (owner == cur_b));
    const iv first_free = cur_a < 0;
    store_vec(p.cur_a + g, (fresh_owner & first_free) ? owner : cur_a);
    store_vec(p.cur_b + g, (fresh_owner & ~first_free) ? owner : cur_b);
    const fv best_jn = load_vec<fv>(p.best_jn + g);
    const iv strongest = live & (jn >= best_jn);
    store_vec(p.best_jn + g, strongest ? jn : best_jn);
    store_vec(p.touch_surface + g, strongest ? sl.surface : load_vec<iv>(p.touch_surface + g));
    store_vec(p.touch_owner + g, strongest ? owner : load_vec<iv>(p.touch_owner + g));
    store_vec(p.roll_speed + g, strongest ? abs_lanes(vt2 - jr) : load_vec<fv>(p.roll_speed + g));
    store_vec(p.slip + g, strongest ? abs_lanes(u) : load_vec<fv>(p.slip + g));
    const fv load_sum = load_vec<fv>(p.load_sum + g);
    store_vec(p.load_sum + g, live ? load_sum + jn : load_sum);

    for (uint32_t bits = lane_bits(event); bits != 0; bits &= bits - 1) {
        const int32_t l = __builtin_ctz(bits);
        const int32_t own = sl.owner[l];
        const int32_t piece = own >= 0 && own < kPieceCapacity ? own : -1;
        held_push(held, HeldEvent{g + l, 0, sl.surface[l], p.kind[g + l], piece, a[l], cx[l], cy[l]});
    }
}

// ---- near lists

// A marble's near list holds the segments it can meet while its centre stays in the list's box: kTravel
// around where the list was made, stretched ahead along the marble's velocity by up to kStretch. They
// come in the order of the plain loop (frame segments, then boxes in order,
// each box's segments in order), each with its item: frame segment s is item s, box b is item fixed
// count + b. Any other segment is out of reach however the arithmetic rounds: the closest point the
// contact code computes lies in the box spanned by (x1, y1) and (fl(x1 + dx), fl(y1 + dy)), and a
// marble whose reach rr misses that box on one axis gets a squared distance of at least rr * rr.
// Boxes whose overlap test fails everywhere in the list's box are left out whole; the others are tested
// where the walk comes to them, on the position of that moment. The list copies what the contact
// code reads of each segment. It lives outside the state, holds while the grid's generation does
// (any change to the cache), and is made again wherever its marble leaves the box.
constexpr float kTravel = 16.0f;
constexpr float kLookAhead = 1.0f / 60.0f;  // a tick of travel ahead
constexpr float kStretch = 32.0f;
constexpr float kModerate = 524288.0f;
constexpr int32_t kNearCapacity = 32;

struct NearLists {
    // Entry k of marble i is in row k, column i, so that a step reads each field of a group's entries as
    // one vector.
    float x1[kNearCapacity][kPoolSlots], y1[kNearCapacity][kPoolSlots];
    float x2[kNearCapacity][kPoolSlots], y2[kNearCapacity][kPoolSlots], r[kNearCapacity][kPoolSlots];
    float min_x[kNearCapacity][kPoolSlots], min_y[kNearCapacity][kPoolSlots];  // the overlap test of its box
    float max_x[kNearCapacity][kPoolSlots], max_y[kNearCapacity][kPoolSlots];  // (none for a frame segment)
    int32_t item[kNearCapacity][kPoolSlots];
    float restitution[kNearCapacity][kPoolSlots], friction[kNearCapacity][kPoolSlots];
    float drag[kNearCapacity][kPoolSlots];
    int32_t surface[kNearCapacity][kPoolSlots], owner[kNearCapacity][kPoolSlots], seg[kNearCapacity][kPoolSlots];
    // Each marble's list
    uint32_t generation[kPoolSlots];  // of the grid it was made under; 0 for none
    float lo_x[kPoolSlots], hi_x[kPoolSlots], lo_y[kPoolSlots], hi_y[kPoolSlots];  // its box
    float radius[kPoolSlots];  // of its marble
    int32_t first[kPoolSlots], end[kPoolSlots];  // its rows; a list made during a walk starts further down
};
NearLists near;

// Where the contact code's closest point can lie for each segment: the box spanned by (x1, y1) and
// (fl(x1 + dx), fl(y1 + dy)), and whether it and the radius are moderate numbers. Made once per
// generation of the grid.
struct SegmentBoxes {
    uint32_t generation;
    float lo_x[kCacheSegCapacity], hi_x[kCacheSegCapacity], lo_y[kCacheSegCapacity], hi_y[kCacheSegCapacity];
    bool moderate[kCacheSegCapacity];
};
SegmentBoxes segment_boxes;

inline bool moderate(float v) { return v >= -kModerate && v <= kModerate; }

void segment_boxes_ensure() {
    SegmentBoxes& sb = segment_boxes;
    if (sb.generation == broad_phase_generation) return;
    sb.generation = broad_phase_generation;
    const int32_t segs = clampi(app_cache_seg_count, 0, kCacheSegCapacity);
    for (int32_t s = 0; s < segs; ++s) {
        const float x1 = app_cache_segs_x1[s];
        const float y1 = app_cache_segs_y1[s];
        const float ex = x1 + (app_cache_segs_x2[s] - x1);
        const float ey = y1 + (app_cache_segs_y2[s] - y1);
        sb.lo_x[s] = std::min(x1, ex);
        sb.hi_x[s] = std::max(x1, ex);
        sb.lo_y[s] = std::min(y1, ey);
        sb.hi_y[s] = std::max(y1, ey);
        sb.moderate[s] = moderate(x1) && moderate(y1) && moderate(ex) && moderate(ey) && moderate(app_cache_segs_r[s]);
    }
}

// The centres a list serves.
struct Area {
    float lo_x, hi_x, lo_y, hi_y;
};

// How far ahead a list's box reaches along one axis of the velocity v: none for a v that is not a
// number.
inline float stretch(float v) {
    const float d = v * kLookAhead;
    return d > 0.0f ? std::min(d, kStretch) : d < 0.0f ? std::max(d, -kStretch) : 0.0f;
}

// Below kModerate each of the two roundings in a reach test is under 1/16: a slack of 1 covers them.
constexpr float kSlack = 1.0f;

// Segment s can meet a marble of radius r whose centre lies in a.
inline bool segment_near(const Area& a, float r, int32_t s) {
    const SegmentBoxes& sb = segment_boxes;
    const float rr = r + app_cache_segs_r[s];
    if (!sb.moderate[s] || !(rr >= 0.0f)) return true;
    const float reach = rr + kSlack;
    return !(a.hi_x + reach < sb.lo_x[s] || a.lo_x - reach > sb.hi_x[s] || a.hi_y + reach < sb.lo_y[s] ||
             a.lo_y - reach > sb.hi_y[s]);
}

// The overlap test of box bx fails for every marble of radius r whose centre lies in a.
inline bool box_out_of_reach(const Area& a, float r, int32_t bx) {
    const float x0 = app_cache_boxes_min_x[bx], y0 = app_cache_boxes_min_y[bx];
    const float x1 = app_cache_boxes_max_x[bx], y1 = app_cache_boxes_max_y[bx];
    if (!moderate(x0) || !moderate(y0) || !moderate(x1) || !moderate(y1)) return false;
    const float reach = r + kSlack;
    return a.hi_x + reach < x0 || a.lo_x - reach > x1 || a.hi_y + reach < y0 || a.lo_y - reach > y1;
}

void near_put(int32_t i, int32_t k, int32_t item, int32_t s, int32_t bx) {
    NearLists& l = near;
    l.x1[k][i] = app_cache_segs_x1[s];
    l.y1[k][i] = app_cache_segs_y1[s];
    l.x2[k][i] = app_cache_segs_x2[s];
    l.y2[k][i] = app_cache_segs_y2[s];
    l.r[k][i] = app_cache_segs_r[s];
    l.item[k][i] = item;
    l.surface[k][i] = surface_index(app_cache_segs_surface[s]);
    l.owner[k][i] = app_cache_segs_owner[s];
    l.seg[k][i] = s;
    const Surface& sf = kSurfaces[l.surface[k][i]];
    l.restitution[k][i] = sf.restitution;
    l.friction[k][i] = sf.friction;
    l.drag[k][i] = sf.drag;
    l.min_x[k][i] = bx >= 0 ? app_cache_boxes_min_x[bx] : 0.0f;
    l.min_y[k][i] = bx >= 0 ? app_cache_boxes_min_y[bx] : 0.0f;
    l.max_x[k][i] = bx >= 0 ? app_cache_boxes_max_x[bx] : 0.0f;
    l.max_y[k][i] = bx >= 0 ? app_cache_boxes_max_y[bx] : 0.0f;
}

// Makes marble i's list at b, moving at (vx, vy), in rows first on, of the segments after (after_item,
// after_seg) in the walk's order; false, and no list, where lists do not serve: a marble larger than
// the grid serves, a position that is not a moderate number, a crowded spot.
bool near_make(int32_t i, const Spot& b, float vx, float vy, int32_t first, int32_t after_item, int32_t after_seg) {
    near.generation[i] = 0;
    if (!(b.radius >= 0.0f && b.radius <= kBroadPhaseRadius) || !moderate(b.x) || !moderate(b.y)) return false;
    const float ax = stretch(vx), ay = stretch(vy);
    const Area a{b.x - kTravel + std::min(ax, 0.0f), b.x + kTravel + std::max(ax, 0.0f),
                 b.y - kTravel + std::min(ay, 0.0f), b.y + kTravel + std::max(ay, 0.0f)};
    const ContactMask m = broad_phase_query_area(a.lo_x - kSlack, a.lo_y - kSlack, a.hi_x + kSlack, a.hi_y + kSlack);
    const uint64_t words[2] = {m.lo, m.hi};
    const int32_t fixed = app_cache_fixed_count;
    int32_t k = first;
    for (int32_t word = 0; word < 2; ++word) {
        for (uint64_t bits = words[word]; bits != 0; bits &= bits - 1) {
            const int32_t item = 64 * word + __builtin_ctzll(bits);
            if (item < after_item) continue;
            int32_t s = item, end = item + 1, bx = -1;
            if (item >= fixed) {
                bx = item - fixed;
                if (app_cache_boxes_count[bx] <= 0 || box_out_of_reach(a, b.radius, bx)) continue;
                s = app_cache_boxes_first[bx];
                end = s + app_cache_boxes_count[bx];
            }
            if (item == after_item) s = std::max(s, after_seg + 1);
            for (; s < end; ++s) {
                if (!segment_near(a, b.radius, s)) continue;
                if (k == kNearCapacity) return false;
                near_put(i, k++, item, s, bx);
            }
        }
    }
    near.generation[i] = broad_phase_generation;
    near.lo_x[i] = a.lo_x;
    near.hi_x[i] = a.hi_x;
    near.lo_y[i] = a.lo_y;
    near.hi_y[i] = a.hi_y;
    near.radius[i] = b.radius;
    near.first[i] = first;
    near.end[i] = k;
    return true;
}

// The lanes of group g whose centre (x, y) lies in its list's box.
inline iv in_area(fv x, fv y, int32_t g) {
    return (x >= load4(&near.lo_x[g])) & (x <= load4(&near.hi_x[g])) & (y >= load4(&near.lo_y[g])) &
           (y <= load4(&near.hi_y[g]));
}

// ---- the plain walk

// The plain loop's walk for a marble without a list, from where it stands.
struct PlainWalk {
    int32_t marble;
    int32_t item_at;   // the item the walk has come to, -1 before the first
    bool box_ok;       // the overlap test of item_at, when it is a box
    int32_t seg_next;  // the next segment of item_at's box
};

int32_t plain_next(PlainWalk& w, const Spot& b) {
    const int32_t fixed = app_cache_fixed_count;
    const int32_t items = fixed + app_cache_active_box_count;
    for (;;) {
        if (w.item_at >= fixed && w.box_ok) {
            const int32_t bx = w.item_at - fixed;
            const int32_t end = app_cache_boxes_first[bx] + app_cache_boxes_count[bx];
            while (w.seg_next < end) {
                const int32_t s = w.seg_next++;
                if (segment_hits(b, s)) return s;
            }
        }
        if (w.item_at + 1 >= items) return -1;
        const int32_t item = ++w.item_at;
        w.box_ok = item >= fixed && box_passes(b, item - fixed);
        if (w.box_ok) {
            w.seg_next = app_cache_boxes_first[item - fixed];
        } else if (item < fixed && segment_hits(b, item)) {
            return item;
        }
    }
}

// ---- the walk in lanes

// Marbles on their lists walk them side by side, four to a group of lanes, one row at a time: each step
// meets every live lane's entry in that row (the overlap test of its box first, when the entry opens a
// box), and each marble still meets its segments in its own order, on the position its earlier
// contacts left.
struct Progress {
    int32_t end[kPoolSlots];      // the row after its last entry; 0 for a marble not on a list
    int32_t item_at[kPoolSlots];  // the item the walk has come to, -1 before the first
    int32_t box_ok[kPoolSlots];   // its overlap test passed (all ones), when it is a box
    int32_t touched[kPoolSlots];  // all ones once the marble has met a segment this substep
    PlainWalk plain[kPoolSlots];  // marbles off the lists, in order
    int32_t plain_count;
};

// A contact in row k took marble i too far from where its list was made: a new list from row k + 1 on,
// of what comes after the segment just met, or the plain walk from there.
void walk_moved(Progress& w, const Pool& p, int32_t i, int32_t k, int32_t seg) {
    const Spot b{p.x[i], p.y[i], p.radius[i]};
    const int32_t item_at = w.item_at[i];
    if (near_make(i, b, p.vx[i], p.vy[i], k + 1, item_at, seg)) {
        w.end[i] = near.end[i];
        return;
    }
    w.end[i] = 0;
    w.plain[w.plain_count++] = PlainWalk{i, item_at, true, seg + 1};
}

// Row k of every group: first the tests of all groups, then the contacts of the groups with a hit;
// false when no marble has entries left.
bool walk_row(Pool& p, Progress& w, int32_t k, int32_t n, int32_t fixed, HeldEvents& held) {
    const NearLists& l = near;
    Closest close[kPoolSlots / kLanes];
    iv hit[kPoolSlots / kLanes];
    uint32_t alive_any = 0;
    uint32_t hit_groups = 0;
    for (int32_t g = 0; g < n; g += kLanes) {
        const iv alive = (iv{} + k) < load_vec<iv>(w.end + g);
        if (lane_bits(alive) == 0) continue;
        SegLanes sl;
        sl.x1 = load4(&l.x1[k][g]);
        sl.y1 = load4(&l.y1[k][g]);
        sl.x2 = load4(&l.x2[k][g]);
        sl.y2 = load4(&l.y2[k][g]);
        sl.r = load4(&l.r[k][g]);
        const iv item = load4(&l.item[k][g]);

        const fv bx = load_vec<fv>(p.x + g), by = load_vec<fv>(p.y + g), r = load_vec<fv>(p.radius + g);
        // The overlap test of the box the entry opens, as box_passes computes it.
        const iv item_at = load_vec<iv>(w.item_at + g);
        const iv opens = alive & (item != item_at);
        const iv in_box = (load4(&l.min_x[k][g]) <= bx + r) & (bx - r <= load4(&l.max_x[k][g])) &
                          (load4(&l.min_y[k][g]) <= by + r) & (by - r <= load4(&l.max_y[k][g]));
        const iv frame = item < fixed;
        const iv box_ok = opens ? (frame | in_box) : load_vec<iv>(w.box_ok + g);
        store_vec(w.box_ok + g, box_ok);
        store_vec(w.item_at + g, alive ? item : item_at);

        // The contact code's distance test.
        close[g / kLanes] = closest_lanes(p, g, sl);
        hit[g / kLanes] = alive & box_ok & ~(close[g / kLanes].d2 >= close[g / kLanes].rr * close[g / kLanes].rr);
        alive_any |= lane_bits(alive);
        hit_groups |= (lane_bits(hit[g / kLanes]) != 0 ? 1u : 0u) << (g / kLanes);
    }
    for (; hit_groups != 0; hit_groups &= hit_groups - 1) {
        const int32_t q = __builtin_ctz(hit_groups);
        const int32_t g = q * kLanes;
        // The contact reads the segment's geometry through close[q], and only its surface from here.
        SegLanes sl;
        sl.restitution = load4(&l.restitution[k][g]);
        sl.friction = load4(&l.friction[k][g]);
        sl.drag = load4(&l.drag[k][g]);
        sl.surface = load4(&l.surface[k][g]);
        sl.owner = load4(&l.owner[k][g]);
        contact_lanes(p, g, sl, close[q], hit[q], held);
        store_vec(w.touched + g, load_vec<iv>(w.touched + g) | hit[q]);
        const iv within = in_area(load_vec<fv>(p.x + g), load_vec<fv>(p.y + g), g);
        for (uint32_t bits = lane_bits(hit[q] & ~within); bits != 0; bits &= bits - 1) {
            const int32_t lane = __builtin_ctz(bits);
            walk_moved(w, p, g + lane, k, l.seg[k][g + lane]);
        }
    }
    return alive_any != 0;
}

// Every marble meets the world in a substep: the marbles on lists side by side, then the others one
// by one.
void world_contacts(Pool& p, int32_t n, bool indexed, HeldEvents& held) {
    segment_boxes_ensure();
    Progress w;
    w.plain_count = 0;
    // Lists that still serve their marbles from their first rows, four at a time: made under this
    // generation, for this radius, with the marble in the list's box.
    uint32_t unserved = 0;
    const iv generation = iv{} + static_cast<int32_t>(broad_phase_generation);
    for (int32_t g = 0; g < n; g += kLanes) {
        const iv active = load_vec<iv>(p.active + g) != 0;
        const iv holds = indexed ? (load_vec<iv>(near.generation + g) == generation) & (load4(&near.first[g]) == 0) &
                                       (load_vec<fv>(p.radius + g) == load4(&near.radius[g])) &
                                       in_area(load_vec<fv>(p.x + g), load_vec<fv>(p.y + g), g)
                                 : iv{};
        store_vec(w.end + g, (active & holds) ? load4(&near.end[g]) : iv{});
        store_vec(w.item_at + g, iv{} - 1);
        store_vec(w.box_ok + g, iv{});
        store_vec(w.touched + g, iv{});
        unserved |= lane_bits(active & ~holds) << g;
    }
    for (; unserved != 0; unserved &= unserved - 1) {
        const int32_t i = __builtin_ctz(unserved);
        if (indexed && near_make(i, Spot{p.x[i], p.y[i], p.radius[i]}, p.vx[i], p.vy[i], 0, -1, -1)) {
            w.end[i] = near.end[i];
        } else {
            w.plain[w.plain_count++] = PlainWalk{i, -1, false, 0};
        }
    }
    const int32_t fixed = app_cache_fixed_count;
    for (int32_t k = 0; k < kNearCapacity && walk_row(p, w, k, n, fixed, held); ++k) {
    }
    for (int32_t q = 0; q < w.plain_count; ++q) {
        PlainWalk& pw = w.plain[q];
        const int32_t i = pw.marble;
        const int32_t g = i - i % kLanes;
        for (;;) {
            const int32_t s = plain_next(pw, Spot{p.x[i], p.y[i], p.radius[i]});
            if (s < 0) break;
            int32_t seg[kLanes] = {-1, -1, -1, -1};
            seg[i - g] = s;
            iv live = iv{};
            live[i - g] = -1;
            const SegLanes sl = seg_lanes(seg);
            contact_lanes(p, g, sl, closest_lanes(p, g, sl), live, held);
            w.touched[i] = -1;
        }
    }
    // Counted in two's complement, as wrap_add does.
    for (int32_t g = 0; g < n; g += kLanes) {
        store_vec(p.touch_substeps + g, load_vec<u4>(p.touch_substeps + g) - load_vec<u4>(w.touched + g));
    }
}

// ---- marble against marble

void marble_contact(Pool& p, int32_t i, int32_t j, int32_t k) {
    const float dx = p.x[j] - p.x[i];
    const float dy = p.y[j] - p.y[i];
    const float d2 = dx * dx + dy * dy;
    const float ri = p.radius[i];
    const float rr = ri + p.radius[j];
    // Marbles at the same point have no direction to part along.
    if (d2 >= rr * rr || d2 < 0.000001f) return;

    const float dist = root(d2);
    const float nx = dx / dist;
    const float ny = dy / dist;
    const float pen = rr - dist;
    const float mi = p.mass[i];
    const float mj = p.mass[j];
    const float m = mi + mj;
    // The lighter marble moves more.
    p.x[i] -= nx * pen * mj / m;
    p.y[i] -= ny * pen * mj / m;
    p.x[j] += nx * pen * mi / m;
    p.y[j] += ny * pen * mi / m;

    const float vrel = (p.vx[j] - p.vx[i]) * nx + (p.vy[j] - p.vy[i]) * ny;
    if (!(vrel < 0.0f)) return;
    const float a = -vrel;
    const int32_t ki = p.kind[i];
    const int32_t kj = p.kind[j];
    const float e = a > 60.0f ? (ki == kMarbleClay || kj == kMarbleClay ? 0.55f : 0.88f) : 0.0f;
    const float jimp = (1.0f + e) * a / (1.0f / mi + 1.0f / mj);
    p.vx[i] -= jimp / mi * nx;
    p.vy[i] -= jimp / mi * ny;
    p.vx[j] += jimp / mj * nx;
    p.vy[j] += jimp / mj * ny;
    if (a > 40.0f) events_push(kSoundMarbles, ki, kj, a, p.x[i] + nx * ri, p.y[i] + ny * ri, 100 * k, -1);
}

// ---- pair search

// Marbles from..n-1 (bit j) that marble_contact(i, j) would not turn away at its first test: the same
// expressions, four pairs at once, on the positions as they are now. The groups are read whole, as the
// substep stored them, so that the loads take the values straight from those stores. Live: the active
// marbles, as bits.
inline uint32_t pair_row(const Pool& p, int32_t i, int32_t from, int32_t n, uint32_t live) {
    const f4 xi = f4{} + p.x[i];
    const f4 yi = f4{} + p.y[i];
    const f4 ri = f4{} + p.radius[i];
    uint32_t bits = 0;
    for (int32_t g = from - from % kLanes; g < n; g += kLanes) {
        const f4 dx = load4(&p.x[g]) - xi;
        const f4 dy = load4(&p.y[g]) - yi;
        const f4 d2 = dx * dx + dy * dy;
        const f4 rr = ri + load4(&p.radius[g]);
        // Neither d2 >= rr * rr nor d2 < 0.000001f, as one "not" comparison each (true for NaN).
        bits |= lane_bits(not_ge(d2, rr * rr) & not_lt(d2, f4{} + 0.000001f)) << g;
    }
    return bits & live & ~((1u << from) - 1u);
}

// Pairs in order of i then j. A contact moves marble i, so the rest of its row is tested again.
void pair_contacts(Pool& p, int32_t n, int32_t k) {
    uint32_t live = 0;
    for (int32_t g = 0; g < n; g += kLanes) live |= lane_bits(load4(&p.active[g]) != 0) << g;
    for (int32_t i = 0; i + 1 < n; ++i) {
        if ((live >> i & 1u) == 0) continue;
        uint32_t bits = pair_row(p, i, i + 1, n, live);
        while (bits != 0) {
            const int32_t j = __builtin_ctz(bits);
            marble_contact(p, i, j, k);
            bits = j + 1 < n ? pair_row(p, i, j + 1, n, live) : 0u;
        }
    }
}

// ---- substep

// Integration, then the world contacts of every marble, then the marble pairs.
void pool_substep(Pool& p, int32_t n, int32_t k, bool indexed) {
    for (int32_t g = 0; g < n; g += kLanes) {
        const iv active = load_vec<iv>(p.active + g) != 0;
        const fv vx = load_vec<fv>(p.vx + g);
        const fv vy = active ? load_vec<fv>(p.vy + g) + kDtG : load_vec<fv>(p.vy + g);
        store_vec(p.vy + g, vy);
        store_vec(p.x + g, active ? load_vec<fv>(p.x + g) + kSubstepDt * vx : load_vec<fv>(p.x + g));
        store_vec(p.y + g, active ? load_vec<fv>(p.y + g) + kSubstepDt * vy : load_vec<fv>(p.y + g));
        const fv angle = load_vec<fv>(p.angle + g);
        store_vec(p.angle + g, active ? angle + kSubstepDt * load_vec<fv>(p.spin + g) : angle);
        store_vec(p.cur_a + g, iv{} + kNoOwner);
        store_vec(p.cur_b + g, iv{} + kNoOwner);
    }

    HeldEvents held;
    held.count = 0;
    held.total = 0;
    world_contacts(p, n, indexed, held);
    held_flush(held, k);
    for (int32_t g = 0; g < n; g += kLanes) {
        store_vec(p.prev_a + g, load_vec<iv>(p.cur_a + g));
        store_vec(p.prev_b + g, load_vec<iv>(p.cur_b + g));
    }
    pair_contacts(p, n, k);
}

}  // namespace

// ---- square root

float sqrt_approx(float v) { return root(v); }

// ---- spawn and pool

float marble_radius(int32_t kind) { return kMaterials[kind_index(kind)].radius; }

int32_t sim_spawn_marble(int32_t kind, int32_t tint, float x, float y, float vx, float vy) {
    int32_t i = 0;
    while (i < kMarbleCapacity && app_sim_marbles_active[i] != 0) ++i;
    if (i == kMarbleCapacity) return -1;

    app_sim_next_id = wrap_add(app_sim_next_id, 1);
    const int32_t id = app_sim_next_id;
    const Material& mat = kMaterials[kind_index(kind)];
    const float q = mat.radius / 16.0f;
    app_sim_marbles_active[i] = 1;
    app_sim_marbles_id[i] = id;
    app_sim_marbles_kind[i] = kind_index(kind);
    app_sim_marbles_tint[i] = tint;
    app_sim_marbles_x[i] = x;
    app_sim_marbles_y[i] = y;
    app_sim_marbles_vx[i] = vx;
    app_sim_marbles_vy[i] = vy;
    app_sim_marbles_spin[i] = 0.0f;
    app_sim_marbles_angle[i] = static_cast<float>(wrap_mul(id, 37) % 360) * kDegToRad;
    app_sim_marbles_radius[i] = mat.radius;
    app_sim_marbles_mass[i] = mat.density * (q * q * q);
    app_sim_marbles_anchor_x[i] = x;
    app_sim_marbles_anchor_y[i] = y;
    app_sim_marbles_still_ticks[i] = 0;
    app_sim_marbles_fading[i] = 0;
    app_sim_marbles_fade[i] = 1.0f;
    app_sim_marbles_prev_owner_a[i] = kNoOwner;
    app_sim_marbles_prev_owner_b[i] = kNoOwner;
    app_sim_marbles_cur_owner_a[i] = kNoOwner;
    app_sim_marbles_cur_owner_b[i] = kNoOwner;
    app_sim_marbles_touching[i] = 0;
    app_sim_marbles_touch_surface[i] = -1;
    app_sim_marbles_touch_owner[i] = kNoOwner;
    app_sim_marbles_touch_substeps[i] = 0;
    app_sim_marbles_touch_best_jn[i] = 0.0f;
    app_sim_marbles_roll_speed[i] = 0.0f;
    app_sim_marbles_slip[i] = 0.0f;
    app_sim_marbles_load[i] = 0.0f;
    app_sim_marbles_load_sum[i] = 0.0f;
    app_sim_marbles_air_ticks[i] = 0;
    return i;
}

void sim_clear_marbles() {
    for (int32_t i = 0; i < kMarbleCapacity; ++i) app_sim_marbles_active[i] = 0;
    app_fx_shown_count = 0;
}

int32_t sim_live_count() {
    int32_t live = 0;
    for (int32_t i = 0; i < kMarbleCapacity; ++i) {
        if (app_sim_marbles_active[i] != 0 && app_sim_marbles_fading[i] == 0) ++live;
    }
    return live;
}

int32_t sim_active_span() {
    for (int32_t i = kMarbleCapacity; i > 0; --i) {
        if (app_sim_marbles_active[i - 1] != 0) return i;
    }
    return 0;
}

// ---- substep and tick

void sim_substep(int32_t k, int32_t n) {
    n = clampi(n, 0, kMarbleCapacity);
    const bool indexed = n > 0 && broad_phase_ensure();
    Pool p;
    pool_load(p, n);
    pool_substep(p, n, k, indexed);
    pool_store(p, n);
}

// ---- end of tick

// Four marbles at a time; drains and losses after, in marble order, as their events must be.
void sim_after_step(int32_t n) {
    n = clampi(n, 0, kMarbleCapacity);
    const float load_unit = kDtG * static_cast<float>(kSubsteps);  // impulse gravity gives in a tick
    uint32_t leaving = 0;
    for (int32_t g = 0; g < n; g += kLanes) {
        const iv active = load4(app_sim_marbles_active + g) != 0;
        const iv touching = active & (load4(app_sim_marbles_touch_substeps + g) > 2);
        const iv was_touching = load4(app_sim_marbles_touching + g);
        store_vec(app_sim_marbles_touching + g, active ? touching & 1 : was_touching);
        const fv load = load4(app_sim_marbles_load + g);
        store_vec(app_sim_marbles_load + g, active ? load4(app_sim_marbles_load_sum + g) / load_unit : load);
        const u4 air = load_vec<u4>(app_sim_marbles_air_ticks + g);
        store_vec(app_sim_marbles_air_ticks + g, active ? (touching ? u4{} : air + 1u) : air);
        const fv angle = load4(app_sim_marbles_angle + g);
        const iv wild = (angle > 1000.0f) | (angle < -1000.0f) | (angle != angle);
        store_vec(app_sim_marbles_angle + g, (active & wild) ? fv{} : angle);

        const fv x = load4(app_sim_marbles_x + g);
        const fv y = load4(app_sim_marbles_y + g);
        const fv anchor_x = load4(app_sim_marbles_anchor_x + g);
        const fv anchor_y = load4(app_sim_marbles_anchor_y + g);
        const fv ax = x - anchor_x;
        const fv ay = y - anchor_y;
        const iv still = ax * ax + ay * ay < 100.0f;
        const u4 still_ticks0 = load_vec<u4>(app_sim_marbles_still_ticks + g);
        const u4 still_ticks = active ? (still ? still_ticks0 + 1u : u4{}) : still_ticks0;
        store_vec(app_sim_marbles_still_ticks + g, still_ticks);
        store_vec(app_sim_marbles_anchor_x + g, (active & ~still) ? x : anchor_x);
        store_vec(app_sim_marbles_anchor_y + g, (active & ~still) ? y : anchor_y);
        const iv fading0 = load4(app_sim_marbles_fading + g);
        const iv fading = active & ((fading0 != 0) | (reinterpret_cast<iv>(still_ticks) > kStillTicksBeforeFade));
        store_vec(app_sim_marbles_fading + g, (active & (fading0 == 0) & fading) ? iv{} + 1 : fading0);
        // In floats 45 steps leave a sliver above 0, so the 46th ends the marble.
        const fv fade0 = load4(app_sim_marbles_fade + g);
        const fv fade = fading ? fade0 - kFadeStep : fade0;
        store_vec(app_sim_marbles_fade + g, fade);
        const iv faded = fading & (fade <= 0.0f);
        store_vec(app_sim_marbles_active + g, faded ? iv{} : load4(app_sim_marbles_active + g));

        // Draining and losing run even for a marble that has just faded out.
        const iv gone = (y > app_wall_height + 40.0f) | (x < -200.0f) | (x > app_wall_width + 200.0f) |
                        (y < -2000.0f) | ~((x - x) == 0.0f) | ~((y - y) == 0.0f);
        leaving |= lane_bits(active & gone) << g;
    }
    for (; leaving != 0; leaving &= leaving - 1) {
        const int32_t i = __builtin_ctz(leaving);
        const float x = app_sim_marbles_x[i];
        const float y = app_sim_marbles_y[i];
        const float h = app_wall_height;
        if (y > h + 40.0f) {
            events_push(kSoundDrain, kind_index(app_sim_marbles_kind[i]), -1,
                        clampf(app_sim_marbles_vy[i], 100.0f, 1400.0f), x, h, 0, -1);
            app_sim_drained = wrap_add(app_sim_drained, 1);
            app_sim_marbles_active[i] = 0;
        }
        // A position that is not a number can never leave by the bounds; it is lost as well.
        if (x < -200.0f || x > app_wall_width + 200.0f || y < -2000.0f || !std::isfinite(x) || !std::isfinite(y)) {
            app_sim_marbles_active[i] = 0;
        }
    }
}

// ---- sim_step

void sim_step() {
    cache_ensure();
    app_sim_tick = wrap_add(app_sim_tick, 1);
    hopper_update();
    const int32_t n = sim_active_span();
    for (int32_t i = 0; i < n; ++i) {
        app_sim_marbles_touch_substeps[i] = 0;
        app_sim_marbles_touch_best_jn[i] = 0.0f;
        app_sim_marbles_touch_surface[i] = -1;
        app_sim_marbles_touch_owner[i] = kNoOwner;
        app_sim_marbles_load_sum[i] = 0.0f;
        app_sim_marbles_roll_speed[i] = 0.0f;
        app_sim_marbles_slip[i] = 0.0f;
    }
    // Without marbles there is nothing to look up, and the grid need not follow the cache.
    const bool indexed = n > 0 && broad_phase_ensure();
    Pool p;
    pool_load(p, n);
    for (int32_t k = 0; k < kSubsteps; ++k) pool_substep(p, n, k, indexed);
    pool_store(p, n);
    sim_after_step(n);
}
