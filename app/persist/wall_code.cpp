// Wall codes in module state: the encoder, scanner and loader over app.persist.code and the scan
// results beside it, as adapters over the shared wall code library.
//
// The code array, its length and the cursor are module state that the clipboard, preference storage
// or a host may fill with anything, so every read goes through a reader whose length is the stored
// length only when that length is within the array.
#include "wall_code/wall_code.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/persist/persist.hpp"
#include "app/world/world.hpp"

namespace {

static_assert(std::size(app_persist_code) == kCodeCapacity);
static_assert(kCodeCapacity == wall_code::kCapacity);
static_assert(kCodeMaxParts == kPieceCapacity);
static_assert(kCodeMaxParts == wall_code::kMaxParts);
static_assert(kKindCount == wall_code::kKindCount);
static_assert(kWallStepMax == wall_code::kMaxStep);
static_assert(wall_code::kMaxEncodedBytes < kCodeCapacity);

/** The text length, or -1 when the stored length does not fit the array. */
int32_t text_length() {
    const int32_t length = app_persist_code_length;
    return length >= 0 && length <= kCodeCapacity ? length : -1;
}

/** A reader at the module's cursor and error flag. */
wall_code::Reader module_reader() {
    return wall_code::Reader{app_persist_code, text_length(), app_persist_cursor, app_persist_ok};
}

/** Hands the reader's cursor and error flag back to the module. */
void keep(const wall_code::Reader& r) {
    app_persist_cursor = r.cursor;
    app_persist_ok = r.ok;
}

/** Appends one byte and the 0 byte after it; refused when the pair would not fit. */
void code_append(int32_t c) {
    const int32_t length = app_persist_code_length;
    if (length < 0 || length > kCodeCapacity - 2) return;
    app_persist_code[length] = static_cast<uint8_t>(c);
    app_persist_code[length + 1] = 0;
    app_persist_code_length = length + 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Digits and numbers

int32_t code_peek() { return wall_code::peek(module_reader()); }

int32_t code_digit_value(int32_t c) { return wall_code::digit_value(c); }

int32_t code_digit_char(int32_t value) { return wall_code::digit_char(value); }

void code_put_digits(int32_t value, int32_t count) {
    for (int32_t i = std::min(count, 5) - 1; i >= 0; --i) {
        const int32_t place = 1 << (6 * i);
        code_append(code_digit_char(value / place % 64));
    }
}

int32_t code_read_digits(int32_t count) {
    wall_code::Reader r = module_reader();
    const int32_t value = wall_code::read_digits(r, count);
    keep(r);
    return value;
}

int32_t code_read_int() {
    wall_code::Reader r = module_reader();
    const int32_t value = wall_code::read_int(r);
    keep(r);
    return value;
}

void code_expect(int32_t c) {
    wall_code::Reader r = module_reader();
    wall_code::expect(r, c);
    keep(r);
}

// ---------------------------------------------------------------------------------------------
// Encode, scan, load

void wall_code_encode() {
    const wall_code::WallView wall{
        app_wall_width_step,      app_wall_height_step,    app_wall_hopper_x,      app_wall_hopper_y,
        app_wall_hopper_dripping, kPieceCapacity,          app_wall_pieces_active, app_wall_pieces_kind,
        app_wall_pieces_angle,    app_wall_pieces_flipped, app_wall_pieces_note,   app_wall_pieces_x,
        app_wall_pieces_y,
    };
    const int32_t length = wall_code::encode(wall, app_persist_code, kCodeCapacity);
    app_persist_code_length = length > 0 ? length : 0;
    if (length <= 0) app_persist_code[0] = 0;
}

int32_t wall_code_scan() {
    wall_code::Reader r = module_reader();
    wall_code::Scan scan;
    const bool valid = wall_code::scan(r, scan) == wall_code::Verdict::valid;
    keep(r);
    if (!valid) return 0;
    app_persist_scan_version = scan.version;
    app_persist_scan_start = scan.start;
    app_persist_scan_width_step = scan.width_step;
    app_persist_scan_height_step = scan.height_step;
    app_persist_scan_hopper_x = scan.hopper_x;
    app_persist_scan_hopper_y = scan.hopper_y;
    app_persist_scan_drip = scan.drip;
    app_persist_scan_count = scan.count;
    return 1;
}

int32_t wall_code_load() {
    if (wall_code_scan() == 0) return 0;
    wall_clear_pieces();
    wall_set_size(app_persist_scan_width_step, app_persist_scan_height_step);
    wall_code::Reader r = module_reader();
    r.cursor = app_persist_scan_start;
    r.ok = 1;
    wall_code::Part part;
    for (int32_t k = 0; k < app_persist_scan_count; ++k) {
        if (!wall_code::read_part(r, app_persist_scan_version, part)) break;
        wall_add_piece(part.kind, static_cast<float>(part.x), static_cast<float>(part.y), part.angle, part.flipped,
                       part.note);
    }
    keep(r);
    hopper_move(static_cast<float>(app_persist_scan_hopper_x), static_cast<float>(app_persist_scan_hopper_y));
    app_wall_hopper_dripping = app_persist_scan_drip;
    return 1;
}
