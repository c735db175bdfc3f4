// Simulation digests: long runs hashed tick by tick over every byte of every simulation and event
// global (app.sim.*, app.events.*), so that a faster simulation can be held to the same bits. Any
// change of one bit in any tick changes the digest; a deliberate change of the simulation must
// regenerate the numbers below (run this test and copy the digests it prints).
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/persist/persist.hpp"
#include "world_support.hpp"

namespace {

/** FNV-1a, 64 bits, over bytes. */
class Digest {
public:
    void add(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) hash_ = (hash_ ^ p[i]) * 1099511628211ull;
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 14695981039346656037ull;
};

bool hashed_global(std::string_view path) { return path.starts_with("app.sim.") || path.starts_with("app.events."); }

/** Every byte of every simulation and event global, in table order. */
void add_world_state(Digest& d) {
    for (const state::Global& g : state::globals) {
        if (!hashed_global(g.path)) continue;
        const size_t element = g.type == state::Type::u8 ? 1 : 4;
        d.add(g.address, element * static_cast<size_t>(g.capacity));
    }
}

/** Keeps the pool crowded: every few ticks a marble is put on the wall at a point that moves along
 *  the top, as a user tapping would. */
void tap_marble(int32_t t) {
    const float span = app_wall_width - 240.0f;
    place_marble_at(120.0f + static_cast<float>((t * 37) % 1000) / 1000.0f * span, 40.0f + static_cast<float>(t % 5));
}

/** A full wall: 100 parts of every kind on the largest wall, turned and flipped in turn. */
void build_crowded_wall() {
    wall_set_size(kWallStepMax, kWallStepMax);
    for (int32_t i = 0; i < kPieceCapacity; ++i) {
        const int32_t row = i / 10;
        const int32_t col = i % 10;
        const float x = 300.0f + 370.0f * static_cast<float>(col) + 40.0f * static_cast<float>(row % 3);
        const float y = 180.0f + 175.0f * static_cast<float>(row);
        wall_add_piece((row * 3 + col) % kKindCount, x, y, (i * 23) % 40 - 20, i % 2, i % kNoteCount);
    }
}

/** Runs ticks ticks of the world: hopper, taps every tap_every ticks, and on the crowded wall a few
 *  edits that move collision segments part way. Hashes the world state after every tick. */
uint64_t run_digest(int32_t ticks, int32_t tap_every, bool edits) {
    Digest d;
    for (int32_t t = 0; t < ticks; ++t) {
        events_clear();
        if (tap_every > 0 && t % tap_every == 0) tap_marble(t);
        if (edits) {
            if (t == 1500) piece_set_held(37, 1);  // lifted: out of the collision world
            if (t == 1600) wall_move_piece(37, 900.0f, 420.0f);
            if (t == 1700) piece_set_held(37, 0);
            if (t == 2000) {  // the top row moves half a column over: the same counts, other boxes
                for (int32_t i = 0; i < 10; ++i)
                    wall_move_piece(i, app_wall_pieces_x[i] + 185.0f, app_wall_pieces_y[i]);
            }
            if (t == 2400) wall_remove_piece(5);
            if (t == 2600) piece_set_angle(60, 45);
            if (t == 2800) wall_add_piece(kKindLongRamp, 2000.0f, 90.0f, 10, 0, 0);
        }
        sim_step();
        add_world_state(d);
    }
    return d.value();
}

/** A heap of parts: forty pin clusters at nearly one spot just above the tray, so that a marble on it
 *  is within reach of more capsules than it keeps close at hand. */
void build_heap() {
    for (int32_t i = 0; i < 40; ++i) {
        const float x = 770.0f + static_cast<float>(i % 5);
        const float y = app_wall_height - 112.0f + static_cast<float>(i % 3);
        wall_add_piece(kKindPinCluster, x, y, 0, i % 2, 0);
    }
}

/** A marble just above the tray below the heap: its first contact throws it up into the heap. */
void spawn_on_tray(int32_t t) {
    const float x = 740.0f + static_cast<float>(t % 61);
    const float y = app_wall_height - 53.0f + x / (0.9375f * app_wall_width) * 36.0f;
    sim_spawn_marble(kMarbleGlass, 0, x, y, 0.0f, 0.0f);
}

struct DigestCase {
    const char* name;
    int32_t starter;  // starter wall, -1 for the crowded wall, -2 for a heap of parts on starter wall 0
    int32_t marble_mode;
    int32_t ticks;
    int32_t tap_every;
    uint64_t digest;
};

const DigestCase kCases[] = {
    {"starter wall 0, mixed", 0, 0, 6000, 6, 0x6a1e74b1d30f17f4ull},
    {"starter wall 1, glass", 1, 1, 6000, 5, 0xdc5f7fbf4d8c1f12ull},
    {"starter wall 2, steel", 2, 2, 6000, 7, 0x2543f8f162092cbcull},
    {"starter wall 3, clay", 3, 3, 6000, 4, 0xfbc69d7d03124d2full},
    {"crowded wall, mixed", -1, 0, 5000, 7, 0x80bb2e8f3dfb2580ull},
};

/** Start-up state with every hashed global zeroed first: a marble slot's fields outlive the marble,
 *  and a run must not depend on what an earlier one left in them. */
void set_up(const DigestCase& c) {
    for (const state::Global& g : state::globals) {
        if (hashed_global(g.path))
            std::memset(g.address, 0, (g.type == state::Type::u8 ? 1 : 4) * static_cast<size_t>(g.capacity));
    }
    app_init();
    app_settings_marble_mode = c.marble_mode;
    if (c.starter >= 0) {
        starter_wall_load(c.starter);
    } else if (c.starter == -2) {
        starter_wall_load(0);
        build_heap();
    } else {
        build_crowded_wall();
    }
}

TEST(SimDigest, LongRunsKeepEveryBit) {
    for (const DigestCase& c : kCases) {
        set_up(c);
        const uint64_t digest = run_digest(c.ticks, c.tap_every, c.starter < 0);
        EXPECT_EQ(digest, c.digest) << c.name << ": digest 0x" << std::hex << digest;
        EXPECT_GT(app_sim_next_id, 100) << c.name << ": the run must have been crowded";
    }
}

/** The square root as the reduction loop computes it: range reduction by powers of 4, four Newton steps. */
float reduction_loop_root(float v) {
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

// The simulation's square root keeps the bits of the reduction loop for every input: a sample of all
// bit patterns, and the patterns next to the ends of its short cut and to zero and infinity.
TEST(SimDigest, SquareRootKeepsTheBitsOfTheReductionLoop) {
    std::vector<uint32_t> patterns;
    for (uint64_t u = 0; u <= 0xffffffffull; u += 4093) patterns.push_back(static_cast<uint32_t>(u));
    for (const float edge : {0x1p-42f, 0x1p42f, 0.0f, INFINITY, 0.25f, 4.0f}) {
        uint32_t bits = 0;
        std::memcpy(&bits, &edge, sizeof bits);
        for (uint32_t d = 0; d < 64; ++d) {
            patterns.push_back(bits + d);
            patterns.push_back(bits - d);
            patterns.push_back((bits + d) | 0x80000000u);
        }
    }
    for (const uint32_t bits : patterns) {
        float v = 0.0f;
        std::memcpy(&v, &bits, sizeof v);
        const float got = sqrt_approx(v);
        const float want = reduction_loop_root(v);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << std::hexfloat << v << ": " << got << " want " << want;
    }
}

/** Every part moved a little: the same frame and the same number of boxes, other boxes. */
void shift_parts() {
    for (int32_t i = 0; i < kPieceCapacity; ++i) {
        if (app_wall_pieces_active[i] != 0)
            wall_move_piece(i, app_wall_pieces_x[i] + 37.0f, app_wall_pieces_y[i] - 23.0f);
    }
}

// A replay record restored over a changed wall must bring back exactly the run it was taken from:
// nothing derived from the other wall's collision cache may survive the restore, even when both
// caches carry the same wall revision and the same counts.
TEST(SimDigest, ReplayRestoreOverAChangedWallContinuesTheSameRun) {
    std::vector<uint8_t> record(replay_record_size);
    for (const DigestCase& c : {kCases[0], kCases[4]}) {
        set_up(c);
        run_digest(900, c.tap_every, false);
        const int32_t revision = app_wall_revision;
        ASSERT_EQ(state_replay_write(record.data(), replay_record_size), replay_record_size);
        const uint64_t expected = run_digest(1200, c.tap_every, false);

        set_up(c);
        shift_parts();
        piece_set_held(0, 1);  // a part lifted for a tick and put down: the cache is rebuilt twice
        run_digest(1, 0, false);
        piece_set_held(0, 0);
        run_digest(300, c.tap_every, false);
        app_wall_revision = revision;  // the changed wall's cache is rebuilt under the recorded revision
        run_digest(1, 0, false);
        ASSERT_EQ(app_cache_wall_revision, revision);
        ASSERT_EQ(state_replay_restore(record.data(), replay_record_size), replay_record_size);
        EXPECT_EQ(run_digest(1200, c.tap_every, false), expected) << c.name;
    }
}

/** Runs through the corners the long runs leave out: marbles larger than the broad phase answers for
 *  (they test every frame segment and box, beside marbles that use the grid), a heap of parts where
 *  marbles are within reach of more capsules than they keep close at hand, and an event list that
 *  each tick starts nearly full or below zero, so that contact events are dropped past its capacity
 *  and only the first ones in marble order make it. */
struct CornerCase {
    const char* name;
    int32_t starter;      // as in DigestCase
    int32_t large_every;  // every this many slots a marble of radius 26; 0 for none
    int32_t events_before;
    uint64_t digest;
};

const CornerCase kCornerCases[] = {
    {"starter wall 0, large marbles", 0, 3, 0, 0x74dcb827bcb3c3adull},
    {"crowded wall, large marbles", -1, 4, 0, 0x93f49df6dbbe9bceull},
    {"starter wall 1, list nearly full", 1, 0, 61, 0x896bfd04450e6ed5ull},
    {"crowded wall, list nearly full", -1, 0, 62, 0x9ee8685d42e35780ull},
    {"starter wall 2, list below zero", 2, 0, -3, 0xfdeba5dd0cc344ebull},
    {"starter wall 0, heap of parts", -2, 0, 0, 0xcf7eddb7d1fb3ef6ull},
};

uint64_t run_corner_digest(const CornerCase& c, int32_t ticks) {
    Digest d;
    for (int32_t t = 0; t < ticks; ++t) {
        events_clear();
        if (t % 5 == 0) tap_marble(t);
        if (c.starter == -2 && t % 10 == 3) spawn_on_tray(t);
        for (int32_t i = 0; c.large_every > 0 && i < kMarbleCapacity; i += c.large_every) {
            if (app_sim_marbles_active[i] != 0) app_sim_marbles_radius[i] = 26.0f;
        }
        app_events_count = c.events_before;
        sim_step();
        add_world_state(d);
    }
    return d.value();
}

TEST(SimDigest, LargeMarblesAndAFullEventListKeepEveryBit) {
    for (const CornerCase& c : kCornerCases) {
        set_up(DigestCase{c.name, c.starter, 0, 0, 0, 0});
        const uint64_t digest = run_corner_digest(c, 3000);
        EXPECT_EQ(digest, c.digest) << c.name << ": digest 0x" << std::hex << digest;
    }
}

}  // namespace
