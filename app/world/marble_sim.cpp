// The marble simulation: 8 substeps of 1/480 s per tick, semi-implicit Euler, capsule contacts against
// the collision cache resolved by projection and impulses, friction coupled to spin as for a solid
// ball, rolling drag, and marble-to-marble hits. All arithmetic is 32-bit float, and the order of
// operations below is part of the behaviour: it decides how stacks settle, and replays depend on it.
//
// Sections: materials and surfaces · marble pool · segment contact · marble against marble · pair
// search · substep · square root · spawn and pool · substep and tick · end of tick · sim_step.
#include <immintrin.h>

#include <cmath>
#include <cstring>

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
    const float r = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v)));
    return 0.5f * (r + v / r);
}

// ---- marble pool

// The marbles below the active span, held in locals for the whole tick and written back after it.
// Slots are padded to whole groups of four so that the pair search can read four at a time; padding
// and inactive slots have active 0.
constexpr int32_t kPoolSlots = kMarbleCapacity + 4;
struct Pool {
    float x[kPoolSlots], y[kPoolSlots], vx[kPoolSlots], vy[kPoolSlots], spin[kPoolSlots];
    float angle[kPoolSlots], radius[kPoolSlots], mass[kPoolSlots];
    float best_jn[kPoolSlots], roll_speed[kPoolSlots], slip[kPoolSlots], load_sum[kPoolSlots];
    int32_t active[kPoolSlots], kind[kPoolSlots];
    int32_t prev_a[kPoolSlots], prev_b[kPoolSlots], touch_surface[kPoolSlots], touch_owner[kPoolSlots];
    int32_t touch_substeps[kPoolSlots];
};

void pool_load(Pool& p, int32_t n) {
    for (int32_t i = 0; i < kPoolSlots; ++i) {
        p.active[i] = i < n && app_sim_marbles_active[i] != 0 ? 1 : 0;
        if (p.active[i] == 0) {
            p.x[i] = p.y[i] = p.radius[i] = 0.0f;  // read, never used, by the pair search
            continue;
        }
        p.x[i] = app_sim_marbles_x[i];
        p.y[i] = app_sim_marbles_y[i];
        p.vx[i] = app_sim_marbles_vx[i];
        p.vy[i] = app_sim_marbles_vy[i];
        p.spin[i] = app_sim_marbles_spin[i];
        p.angle[i] = app_sim_marbles_angle[i];
        p.radius[i] = app_sim_marbles_radius[i];
        p.mass[i] = app_sim_marbles_mass[i];
        p.kind[i] = kind_index(app_sim_marbles_kind[i]);
        p.prev_a[i] = app_sim_marbles_prev_owner_a[i];
        p.prev_b[i] = app_sim_marbles_prev_owner_b[i];
        p.best_jn[i] = app_sim_marbles_touch_best_jn[i];
        p.touch_surface[i] = app_sim_marbles_touch_surface[i];
        p.touch_owner[i] = app_sim_marbles_touch_owner[i];
        p.roll_speed[i] = app_sim_marbles_roll_speed[i];
        p.slip[i] = app_sim_marbles_slip[i];
        p.load_sum[i] = app_sim_marbles_load_sum[i];
        p.touch_substeps[i] = app_sim_marbles_touch_substeps[i];
    }
}

// The current owners equal the previous ones once a substep has ended, so both are written from one.
void pool_store(const Pool& p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (p.active[i] == 0) continue;
        app_sim_marbles_x[i] = p.x[i];
        app_sim_marbles_y[i] = p.y[i];
        app_sim_marbles_vx[i] = p.vx[i];
        app_sim_marbles_vy[i] = p.vy[i];
        app_sim_marbles_spin[i] = p.spin[i];
        app_sim_marbles_angle[i] = p.angle[i];
        app_sim_marbles_cur_owner_a[i] = p.prev_a[i];
        app_sim_marbles_cur_owner_b[i] = p.prev_b[i];
        app_sim_marbles_prev_owner_a[i] = p.prev_a[i];
        app_sim_marbles_prev_owner_b[i] = p.prev_b[i];
        app_sim_marbles_touch_best_jn[i] = p.best_jn[i];
        app_sim_marbles_touch_surface[i] = p.touch_surface[i];
        app_sim_marbles_touch_owner[i] = p.touch_owner[i];
        app_sim_marbles_roll_speed[i] = p.roll_speed[i];
        app_sim_marbles_slip[i] = p.slip[i];
        app_sim_marbles_load_sum[i] = p.load_sum[i];
        app_sim_marbles_touch_substeps[i] = p.touch_substeps[i];
    }
}

// One marble while it meets the world within a substep, in registers.
struct Body {
    float x, y, vx, vy, spin, radius;
    int32_t kind;
    int32_t prev_a, prev_b, cur_a, cur_b;
    float best_jn;
    int32_t touch_surface, touch_owner;
    float roll_speed, slip, load_sum;
};

// ---- segment contact

using f4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));

inline f4 load4(const float* v) {
    f4 r;
    std::memcpy(&r, v, sizeof r);
    return r;
}
inline i4 load4(const int32_t* v) {
    i4 r;
    std::memcpy(&r, v, sizeof r);
    return r;
}
inline uint32_t lane_bits(i4 m) { return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m))); }

inline bool segment_contact(Body& b, int32_t s, int32_t k) {
    const float x1 = app_cache_segs_x1[s];
    const float y1 = app_cache_segs_y1[s];
    const float dx = app_cache_segs_x2[s] - x1;
    const float dy = app_cache_segs_y2[s] - y1;
    const float l2 = dx * dx + dy * dy;
    const float t = l2 > 0.0001f ? clampf(((b.x - x1) * dx + (b.y - y1) * dy) / l2, 0.0f, 1.0f) : 0.0f;
    const float cx = x1 + t * dx;
    const float cy = y1 + t * dy;

    const float ox = b.x - cx;
    const float oy = b.y - cy;
    const float d2 = ox * ox + oy * oy;
    const float rr = b.radius + app_cache_segs_r[s];
    if (d2 >= rr * rr) return false;

    const float dist = root(d2);
    const bool apart = dist > 0.0001f;
    const float nx = apart ? ox / dist : 0.0f;
    const float ny = apart ? oy / dist : -1.0f;
    b.x += nx * (rr - dist);
    b.y += ny * (rr - dist);

    const int32_t surface = surface_index(app_cache_segs_surface[s]);
    const int32_t owner = app_cache_segs_owner[s];
    const Surface& sf = kSurfaces[surface];

    // Values are selected rather than branched on, so that the contacts of one marble after another
    // can overlap; a velocity is never added a zero impulse, which would turn -0 into +0.
    const float vn = b.vx * nx + b.vy * ny;
    const bool approaching = vn < 0.0f;
    const float a = -vn;
    // Slow contacts do not bounce.
    const float e = a > 60.0f ? clampf(sf.restitution * kMaterials[b.kind].bounce, 0.0f, 0.8f) *
                                    clampf(a / 400.0f + 0.55f, 0.55f, 1.0f)
                              : 0.0f;
    const float jn = approaching ? (1.0f + e) * a : 0.0f;
    b.vx = approaching ? b.vx + jn * nx : b.vx;
    b.vy = approaching ? b.vy + jn * ny : b.vy;
    const bool fresh = owner != b.prev_a && owner != b.prev_b;
    if (approaching && ((fresh && a > 40.0f) || a > 240.0f)) {
        const int32_t piece = owner >= 0 && owner < kPieceCapacity ? owner : -1;
        events_push(surface, b.kind, -1, a, cx, cy, 100 * k, piece);
    }

    // Friction: 3.5 and 2.5 are the effective-mass factors of a solid ball (inertia 2/5 m r^2); one
    // impulse can at most cancel the sliding, and a resting contact (jn 0) gets none.
    const float tx = -ny;
    const float ty = nx;
    const float vt = b.vx * tx + b.vy * ty;
    const float u = vt - b.spin * b.radius;
    const float jt = clampf(-u / 3.5f, -sf.friction * jn, sf.friction * jn);
    b.vx += jt * tx;
    b.vy += jt * ty;
    b.spin -= 2.5f * jt / b.radius;

    // Rolling drag, scaled by how much the surface faces up; it slows rolling without making slip.
    const float support = clampf(-ny, 0.0f, 1.0f);
    const float kappa = sf.drag * kGravity * kSubstepDt * support;
    const float vt2 = b.vx * tx + b.vy * ty;
    const float jr = clampf(vt2, -kappa, kappa);
    b.vx -= jr * tx;
    b.vy -= jr * ty;
    b.spin -= jr / b.radius;

    const bool noted = owner == b.cur_a || owner == b.cur_b;
    const bool first_free = b.cur_a < 0;
    b.cur_a = !noted && first_free ? owner : b.cur_a;
    b.cur_b = !noted && !first_free ? owner : b.cur_b;
    const bool strongest = jn >= b.best_jn;
    b.best_jn = strongest ? jn : b.best_jn;
    b.touch_surface = strongest ? surface : b.touch_surface;
    b.touch_owner = strongest ? owner : b.touch_owner;
    b.roll_speed = strongest ? std::fabs(vt2 - jr) : b.roll_speed;
    b.slip = strongest ? std::fabs(u) : b.slip;
    b.load_sum += jn;
    return true;
}

// Lanes s..s+3 that segment_contact would not turn away at its distance test: its own expressions,
// four segments at once, on the marble's position as it is now.
uint32_t segment_lanes(const Body& b, int32_t s) {
    const f4 x1 = load4(&app_cache_segs_x1[s]);
    const f4 y1 = load4(&app_cache_segs_y1[s]);
    const f4 dx = load4(&app_cache_segs_x2[s]) - x1;
    const f4 dy = load4(&app_cache_segs_y2[s]) - y1;
    const f4 l2 = dx * dx + dy * dy;
    const f4 q = ((b.x - x1) * dx + (b.y - y1) * dy) / l2;
    const f4 one = f4{} + 1.0f;
    const f4 zero = f4{};
    const f4 below_one = q > one ? one : q;
    const f4 clamped = below_one < zero ? zero : below_one;
    const f4 t = l2 > 0.0001f ? clamped : zero;
    const f4 ox = b.x - (x1 + t * dx);
    const f4 oy = b.y - (y1 + t * dy);
    const f4 d2 = ox * ox + oy * oy;
    const f4 rr = b.radius + load4(&app_cache_segs_r[s]);
    return lane_bits(~(d2 >= rr * rr));
}

// Segments first..first+count-1 in order; only those the lanes leave in take the contact test, and
// a contact moves the marble, so the lanes after it are tested again.
bool segments_contacts(Body& b, int32_t first, int32_t count, int32_t k) {
    bool touched = false;
    const int32_t end = first + count;
    for (int32_t s = first; s < end; s += 4) {
        if (s > kCacheSegCapacity - 4) {  // the last few segments of a full cache, one at a time
            for (int32_t t = s; t < end; ++t) touched = segment_contact(b, t, k) || touched;
            break;
        }
        const uint32_t within = end - s >= 4 ? 0xfu : (1u << (end - s)) - 1u;
        uint32_t lanes = segment_lanes(b, s) & within;
        while (lanes != 0) {
            const int32_t lane = __builtin_ctz(lanes);
            touched = segment_contact(b, s + lane, k) || touched;
            lanes = segment_lanes(b, s) & within & (0xeu << lane);
        }
    }
    return touched;
}

// One box: the overlap test on the marble's square, then its segments.
inline bool box_contacts(Body& b, int32_t bx, int32_t k) {
    const int32_t count = app_cache_boxes_count[bx];
    if (count <= 0) return false;
    const float r = b.radius;
    if (!(app_cache_boxes_min_x[bx] <= b.x + r && b.x - r <= app_cache_boxes_max_x[bx] &&
          app_cache_boxes_min_y[bx] <= b.y + r && b.y - r <= app_cache_boxes_max_y[bx])) {
        return false;
    }
    return segments_contacts(b, app_cache_boxes_first[bx], count, k);
}

// Every frame segment, then every box in order. cache_ensure has checked every count and box against
// the segment list.
bool world_contacts_all(Body& b, int32_t k) {
    bool touched = false;
    const int32_t fixed = app_cache_fixed_count;
    for (int32_t s = 0; s < fixed; ++s) touched = segment_contact(b, s, k) || touched;
    const int32_t boxes = app_cache_active_box_count;
    for (int32_t bx = 0; bx < boxes; ++bx) touched = box_contacts(b, bx, k) || touched;
    return touched;
}

// The same tests in the same order, skipping the frame segments and boxes the grid rules out. Each
// contact moves the marble, so the candidates after it come from the cell it is in now.
bool world_contacts(Body& b, int32_t k, bool indexed) {
    if (!indexed || !(b.radius >= 0.0f && b.radius <= kBroadPhaseRadius)) return world_contacts_all(b, k);
    const int32_t fixed = app_cache_fixed_count;
    bool touched = false;
    ContactMask m = broad_phase_query(b.x, b.y);
    if (fixed <= 4) {
        // The frame segments the grid leaves in, through the lanes of all of them at once.
        const uint32_t frame = (1u << fixed) - 1u;
        const uint32_t near = static_cast<uint32_t>(m.lo) & frame;
        uint32_t lanes = near != 0 ? segment_lanes(b, 0) & near : 0u;
        while (lanes != 0) {
            const int32_t lane = __builtin_ctz(lanes);
            touched = segment_contact(b, lane, k) || touched;
            m = broad_phase_query(b.x, b.y);
            lanes = segment_lanes(b, 0) & static_cast<uint32_t>(m.lo) & frame & (0xeu << lane);
        }
        m.lo &= ~uint64_t{frame};
    }
    const auto test = [&](int32_t bit) {
        return bit < fixed ? segment_contact(b, bit, k) : box_contacts(b, bit - fixed, k);
    };
    while (m.lo != 0) {
        const int32_t bit = __builtin_ctzll(m.lo);
        if (!test(bit)) {
            m.lo &= m.lo - 1;
            continue;
        }
        touched = true;
        m = broad_phase_query(b.x, b.y);
        m.lo &= (~uint64_t{0} << bit) << 1;
    }
    while (m.hi != 0) {
        const int32_t bit = __builtin_ctzll(m.hi);
        if (!test(64 + bit)) {
            m.hi &= m.hi - 1;
            continue;
        }
        touched = true;
        m.hi = broad_phase_query(b.x, b.y).hi & ((~uint64_t{0} << bit) << 1);
    }
    return touched;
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

// Marbles from..n-1 (bit j - from) that marble_contact(i, j) would not turn away at its first test:
// the same expressions, four pairs at once, on the positions as they are now.
inline uint32_t pair_row(const Pool& p, int32_t i, int32_t from, int32_t n) {
    const f4 xi = f4{} + p.x[i];
    const f4 yi = f4{} + p.y[i];
    const f4 ri = f4{} + p.radius[i];
    uint32_t bits = 0;
    for (int32_t j = from; j < n; j += 4) {
        const f4 dx = load4(&p.x[j]) - xi;
        const f4 dy = load4(&p.y[j]) - yi;
        const f4 d2 = dx * dx + dy * dy;
        const f4 rr = ri + load4(&p.radius[j]);
        const i4 apart = (d2 >= rr * rr) | (d2 < 0.000001f);
        const i4 live = load4(&p.active[j]) != 0;
        bits |= lane_bits(~apart & live) << (j - from);
    }
    return bits & ((1u << (n - from)) - 1u);
}

// Pairs in order of i then j. A contact moves marble i, so the rest of its row is tested again.
void pair_contacts(Pool& p, int32_t n, int32_t k) {
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (p.active[i] == 0) continue;
        uint32_t bits = pair_row(p, i, i + 1, n);
        while (bits != 0) {
            const int32_t j = i + 1 + __builtin_ctz(bits);
            marble_contact(p, i, j, k);
            bits = j + 1 < n ? pair_row(p, i, j + 1, n) << (j - i) : 0u;
        }
    }
}

// ---- substep

void pool_substep(Pool& p, int32_t n, int32_t k, bool indexed) {
    for (int32_t i = 0; i < n; ++i) {
        if (p.active[i] == 0) continue;
        Body b{p.x[i],          p.y[i],      p.vx[i],      p.vy[i],  p.spin[i],    p.radius[i],        p.kind[i],
               p.prev_a[i],     p.prev_b[i], kNoOwner,     kNoOwner, p.best_jn[i], p.touch_surface[i], p.touch_owner[i],
               p.roll_speed[i], p.slip[i],   p.load_sum[i]};
        b.vy += kDtG;
        b.x += kSubstepDt * b.vx;
        b.y += kSubstepDt * b.vy;
        p.angle[i] += kSubstepDt * b.spin;
        if (world_contacts(b, k, indexed)) p.touch_substeps[i] = wrap_add(p.touch_substeps[i], 1);
        p.x[i] = b.x;
        p.y[i] = b.y;
        p.vx[i] = b.vx;
        p.vy[i] = b.vy;
        p.spin[i] = b.spin;
        p.prev_a[i] = b.cur_a;
        p.prev_b[i] = b.cur_b;
        p.best_jn[i] = b.best_jn;
        p.touch_surface[i] = b.touch_surface;
        p.touch_owner[i] = b.touch_owner;
        p.roll_speed[i] = b.roll_speed;
        p.slip[i] = b.slip;
        p.load_sum[i] = b.load_sum;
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
    const bool indexed = broad_phase_ensure();
    Pool p;
    pool_load(p, n);
    pool_substep(p, n, k, indexed);
    pool_store(p, n);
}

// ---- end of tick

void sim_after_step(int32_t n) {
    n = clampi(n, 0, kMarbleCapacity);
    const float load_unit = kDtG * static_cast<float>(kSubsteps);  // impulse gravity gives in a tick
    for (int32_t i = 0; i < n; ++i) {
        if (app_sim_marbles_active[i] == 0) continue;
        const int32_t touching = app_sim_marbles_touch_substeps[i] > 2 ? 1 : 0;
        app_sim_marbles_touching[i] = touching;
        app_sim_marbles_load[i] = app_sim_marbles_load_sum[i] / load_unit;
        app_sim_marbles_air_ticks[i] = touching != 0 ? 0 : wrap_add(app_sim_marbles_air_ticks[i], 1);
        const float angle = app_sim_marbles_angle[i];
        if (angle > 1000.0f || angle < -1000.0f || std::isnan(angle)) app_sim_marbles_angle[i] = 0.0f;

        const float x = app_sim_marbles_x[i];
        const float y = app_sim_marbles_y[i];
        const float ax = x - app_sim_marbles_anchor_x[i];
        const float ay = y - app_sim_marbles_anchor_y[i];
        if (ax * ax + ay * ay < 100.0f) {
            app_sim_marbles_still_ticks[i] = wrap_add(app_sim_marbles_still_ticks[i], 1);
        } else {
            app_sim_marbles_anchor_x[i] = x;
            app_sim_marbles_anchor_y[i] = y;
            app_sim_marbles_still_ticks[i] = 0;
        }
        if (app_sim_marbles_fading[i] == 0 && app_sim_marbles_still_ticks[i] > kStillTicksBeforeFade) {
            app_sim_marbles_fading[i] = 1;
        }
        if (app_sim_marbles_fading[i] != 0) {
            // In floats 45 steps leave a sliver above 0, so the 46th ends the marble.
            app_sim_marbles_fade[i] -= kFadeStep;
            if (app_sim_marbles_fade[i] <= 0.0f) app_sim_marbles_active[i] = 0;
        }

        // Draining and losing run even for a marble that has just faded out.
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
    const bool indexed = broad_phase_ensure();
    Pool p;
    pool_load(p, n);
    for (int32_t k = 0; k < kSubsteps; ++k) pool_substep(p, n, k, indexed);
    pool_store(p, n);
    sim_after_step(n);
}
