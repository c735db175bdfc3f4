// The wall: its size, the placed parts and their poses, and the revision that tells the collision
// cache when to rebuild.
#include "app/world/world.hpp"

namespace {

// Each change that can alter what collides bumps this counter, and cache_ensure rebuilds when it
// moves; wrap_add keeps a restored value near the int32 maximum from overflowing.
void bump_revision() { app_wall_revision = wrap_add(app_wall_revision, 1); }

}  // namespace

// The range is checked before the array read, so a slot such as -1 or 100 gives 0 without touching
// memory.
int32_t piece_valid(int32_t slot) {
    return slot >= 0 && slot < kPieceCapacity && app_wall_pieces_active[slot] != 0 ? 1 : 0;
}

// Centres keep 20 units from each side, 30 from the top and 100 from the bottom: on the smallest
// wall, 1600 x 800, x runs 20..1580 and y 30..700.
WallPoint wall_clamp_piece_point(float x, float y) {
    return {clampf(x, 20.0f, app_wall_width - 20.0f), clampf(y, 30.0f, app_wall_height - 100.0f)};
}

void wall_clear_pieces() {
    for (int32_t i = 0; i < kPieceCapacity; ++i) {
        app_wall_pieces_active[i] = 0;
        app_wall_pieces_held[i] = 0;
    }
    bump_revision();
}

// changed compares against the old steps before they are overwritten, and a width below 1 counts
// as a change even at equal steps. Steps 2 and 1 give a 2400 x 1000 wall.
int32_t wall_set_size(int32_t width_step, int32_t height_step) {
    const int32_t ws = clampi(width_step, 0, kWallStepMax);
    const int32_t hs = clampi(height_step, 0, kWallStepMax);
    const int32_t changed =
        ws != app_wall_width_step || hs != app_wall_height_step || app_wall_width < 1.0f ? 1 : 0;
    app_wall_width_step = ws;
    app_wall_height_step = hs;
    app_wall_width = kWallBaseWidth + kWallWidthPerStep * static_cast<float>(ws);
    app_wall_height = kWallBaseHeight + kWallHeightPerStep * static_cast<float>(hs);
    // A shrunk wall could leave parts outside it, so each active part is clamped again; free slots
    // keep their old positions.
    for (int32_t i = 0; i < kPieceCapacity; ++i) {
        if (app_wall_pieces_active[i] == 0) continue;
        const WallPoint p = wall_clamp_piece_point(app_wall_pieces_x[i], app_wall_pieces_y[i]);
        app_wall_pieces_x[i] = p.x;
        app_wall_pieces_y[i] = p.y;
    }
    // Passing the hopper its own position runs it through hopper_move's clamp against the new
    // size.
    hopper_move(app_wall_hopper_x, app_wall_hopper_y);
    bump_revision();
    return changed;
}

// The scan takes the lowest free slot, so freed slots are reused before higher ones.
int32_t wall_add_piece(int32_t kind, float x, float y, int32_t angle, int32_t flipped, int32_t note) {
    for (int32_t i = 0; i < kPieceCapacity; ++i) {
        if (app_wall_pieces_active[i] != 0) continue;
        const WallPoint p = wall_clamp_piece_point(x, y);
        app_wall_pieces_active[i] = 1;
        app_wall_pieces_kind[i] = clampi(kind, 0, kKindCount - 1);
        app_wall_pieces_x[i] = p.x;
        app_wall_pieces_y[i] = p.y;
        app_wall_pieces_angle[i] = angle_normalize(angle);
        app_wall_pieces_flipped[i] = flipped;
        app_wall_pieces_note[i] = clampi(note, 0, kNoteCount - 1);
        app_wall_pieces_held[i] = 0;
        bump_revision();
        return i;
    }
    return -1;
}

// The slot is not checked for being active; freeing a free slot still moves the revision.
void wall_remove_piece(int32_t slot) {
    if (slot < 0 || slot >= kPieceCapacity) return;
    app_wall_pieces_active[slot] = 0;
    app_wall_pieces_held[slot] = 0;
    bump_revision();
}

void wall_move_piece(int32_t slot, float x, float y) {
    if (slot < 0 || slot >= kPieceCapacity) return;
    const WallPoint p = wall_clamp_piece_point(x, y);
    app_wall_pieces_x[slot] = p.x;
    app_wall_pieces_y[slot] = p.y;
    // A held part is out of the collision world; its drop moves the revision instead.
    if (app_wall_pieces_held[slot] == 0) bump_revision();
}

void piece_set_angle(int32_t slot, int32_t angle) {
    if (slot < 0 || slot >= kPieceCapacity) return;
    app_wall_pieces_angle[slot] = angle_normalize(angle);
    bump_revision();
}

void piece_set_held(int32_t slot, int32_t held) {
    if (slot < 0 || slot >= kPieceCapacity) return;
    app_wall_pieces_held[slot] = held;
    bump_revision();
}

void piece_toggle_flip(int32_t slot) {
    if (slot < 0 || slot >= kPieceCapacity) return;
    app_wall_pieces_flipped[slot] = app_wall_pieces_flipped[slot] == 0 ? 1 : 0;
    bump_revision();
}

void piece_cycle_note(int32_t slot) {
    if (slot < 0 || slot >= kPieceCapacity) return;
    // mod_floor keeps a note restored out of range inside 0..5.
    app_wall_pieces_note[slot] = mod_floor(wrap_add(app_wall_pieces_note[slot], 1), kNoteCount);
    bump_revision();
}

// Outside the range the pose is cos 1, sin 0 at the origin, an identity that later reads never
// index with.
PiecePose piece_pose(int32_t slot) {
    if (slot < 0 || slot >= kPieceCapacity) return {0.0f, 0.0f, 1.0f, 0.0f, 0};
    const CosSin cs = degrees_cos_sin(app_wall_pieces_angle[slot]);
    return {app_wall_pieces_x[slot], app_wall_pieces_y[slot], cs.cos, cs.sin,
            app_wall_pieces_flipped[slot] != 0 ? 1 : 0};
}

// The flip negates local x before rotating, mirroring across the part's own vertical axis. At
// angle 90 (cos near 0, sin 1), local (10, 0) lands near (x, y + 10), or (x, y - 10) when flipped.
WallPoint pose_to_wall(const PiecePose& pose, float lx, float ly) {
    const float fx = pose.flipped != 0 ? -lx : lx;
    return {pose.x + fx * pose.cos - ly * pose.sin, pose.y + fx * pose.sin + ly * pose.cos};
}

WallPoint piece_local_to_wall(int32_t slot, float lx, float ly) { return pose_to_wall(piece_pose(slot), lx, ly); }

// The steps of pose_to_wall are undone in reverse: subtract the centre, rotate by the negative
// angle, then negate x last because the flip came first.
WallPoint piece_wall_to_local(int32_t slot, float wx, float wy) {
    const PiecePose pose = piece_pose(slot);
    const float dx = wx - pose.x;
    const float dy = wy - pose.y;
    const float lx = dx * pose.cos + dy * pose.sin;
    return {pose.flipped != 0 ? -lx : lx, -dx * pose.sin + dy * pose.cos};
}
