// The wall code library: verdicts of damaged codes, decoding, encoding round trips, and agreement with
// the module's scanner on codes of every shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "app/entry/entry.hpp"
#include "app/persist/persist.hpp"
#include "tessel/fnv1a.h"
#include "wall_code/wall_code.hpp"

namespace {

using wall_code::Verdict;

// Builds head followed by count copies of record, so a count of 0 gives the head alone; the
// verdict table uses it for codes of exactly 100 and 101 records.
std::string repeat(std::string_view head, std::string_view record, int32_t count) {
    std::string code(head);
    for (int32_t k = 0; k < count; ++k) code += record;
    return code;
}

// One row of the verdict table; count is compared only when the verdict is valid or bad_part.
struct VerdictCase {
    std::string code;
    Verdict verdict;
    int32_t count;  // parts when valid, else the damaged record's index for bad_part
};

// Each version is tried with 100 records, which must be valid, and with 101, which must be
// too_many_parts, so the part limit is fixed at the same place for both.
TEST(WallCodeLibrary, VerdictsNameTheFirstFault) {
    const VerdictCase cases[] = {
        {"MW2AACWBGB", Verdict::valid, 0},
        {"MW2AACWBGBGAtGQEs", Verdict::valid, 1},
        {repeat("MW2AACWBGB", "GAtGQEs", 100), Verdict::valid, 100},
        {"MW1|150,70,1|", Verdict::valid, 0},
        {"MW1|150,70,1|3,400,300,45,0,0;", Verdict::valid, 1},
        {repeat("MW1|150,70,1|", "3,400,300,45,0,0;", 100), Verdict::valid, 100},
        {"", Verdict::not_marked, 0},
        {"MW2", Verdict::not_marked, 0},
        {"MW3AACWBGB", Verdict::not_marked, 0},
        {"mw2AACWBGB", Verdict::not_marked, 0},
        {"hello", Verdict::not_marked, 0},
        {"MW2AACWBGB\n", Verdict::bad_length, 0},
        {"MW2AACWBG", Verdict::bad_length, 0},
        {repeat("MW2AACWBGB", "GAtGQEs", 101), Verdict::too_many_parts, 0},
        {repeat("MW1|150,70,1|", "3,400,300,45,0,0;", 101), Verdict::too_many_parts, 0},
        {"MW2HACWBGB", Verdict::bad_header, 0},  // width step 7
        {"MW2AHCWBGB", Verdict::bad_header, 0},  // height step 7
        {"MW2AACWBGC", Verdict::bad_header, 0},  // dripping 2
        {"MW2AAC*BGB", Verdict::bad_header, 0},  // not a digit
        {"MW1|150,70|", Verdict::bad_header, 0},
        {"MW1|1234567890,70,1|", Verdict::bad_header, 0},  // a tenth digit is left unread
        {"MW2AACWBGBGAtGQEsGAt*QEs", Verdict::bad_part, 1},
        {"MW2AACWBGBSAAAAAA", Verdict::bad_part, 0},              // kind 9
        {"MW2AACWBGBAFoAAAA", Verdict::bad_part, 0},              // angle 360
        {"MW1|150,70,1|3,400,300,45,0,0", Verdict::bad_part, 0},  // no final ";"
        {"MW1|150,70,1|3,400,300,45,0,0;9,0,0,0,0,0;", Verdict::bad_part, 1},
        {"MW1|150,70,1|3,400,300,45,0,0;x", Verdict::bad_part, 1},
        {std::string(1801, 'A').replace(0, 3, "MW1"), Verdict::too_long, 0},
    };
    // A fresh Wall per case keeps a count left by an earlier case out of this check.
    for (const VerdictCase& c : cases) {
        wall_code::Wall wall;
        // Messages keep 40 characters because the repeated codes run to over 700 bytes.
        EXPECT_EQ(wall_code::decode(c.code, wall), c.verdict) << c.code.substr(0, 40);
        // For bad_part the count is the damaged record's index: in "MW2AACWBGBGAtGQEsGAt*QEs" the
        // first record after the header is intact and the second is not, so 1 is expected.
        if (c.verdict == Verdict::valid || c.verdict == Verdict::bad_part) {
            EXPECT_EQ(wall.scan.count, c.count) << c.code.substr(0, 40);
        }
        // Every verdict, failures included, must have a non-empty text.
        EXPECT_STRNE(wall_code::verdict_text(c.verdict), "");
    }
}

// The same header and part are written once in each version; the version 1 code also shows
// negative and large values passing through as written, while its drip of 2 is expected back as 0.
TEST(WallCodeLibrary, DecodesBothVersions) {
    wall_code::Wall wall;
    ASSERT_EQ(wall_code::decode("MW2AACWBGBGAtGQEs", wall), Verdict::valid);
    EXPECT_EQ(wall.scan.version, 2);
    EXPECT_EQ(wall.scan.hopper_x, 150);
    EXPECT_EQ(wall.scan.hopper_y, 70);
    EXPECT_EQ(wall.scan.drip, 1);
    const wall_code::Part& p = wall.parts[0];
    // Comparing the six fields as one std::array gives a single expectation that prints both sets
    // on failure.
    EXPECT_EQ((std::array{p.kind, p.x, p.y, p.angle, p.flipped, p.note}), (std::array{3, 400, 300, 45, 0, 0}));

    // The same Wall is reused; parts[0] must now hold the new code's first part.
    ASSERT_EQ(wall_code::decode("MW1|-5,70,2|8,-20,99999,-5,1,9;", wall), Verdict::valid);
    EXPECT_EQ(wall.scan.version, 1);
    EXPECT_EQ(wall.scan.hopper_x, -5);
    EXPECT_EQ(wall.scan.drip, 0);
    const wall_code::Part& q = wall.parts[0];
    EXPECT_EQ((std::array{q.kind, q.x, q.y, q.angle, q.flipped, q.note}), (std::array{8, -20, 99999, -5, 1, 9}));
}

/** A wall of random values, some out of range, as parallel arrays. */
struct RandomWall {
    // view holds pointers into these arrays, so a copy of a RandomWall would still read the arrays
    // of the object it was copied from.
    int32_t active[wall_code::kMaxParts], kind[wall_code::kMaxParts], angle[wall_code::kMaxParts];
    int32_t flipped[wall_code::kMaxParts], note[wall_code::kMaxParts];
    float x[wall_code::kMaxParts], y[wall_code::kMaxParts];
    wall_code::WallView view;

    // Each range reaches past what the decoded wall keeps at both ends (kind -2..10 against 0..8,
    // angle -10..400 against 0..359, note -1..9 against 0..7), so clamping is exercised low and
    // high.
    explicit RandomWall(std::mt19937& rng) {
        auto in = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
        for (int32_t i = 0; i < wall_code::kMaxParts; ++i) {
            // About one slot in four is active.
            active[i] = in(0, 3) == 0 ? 1 : 0;
            kind[i] = in(-2, 10);
            angle[i] = in(-10, 400);
            // flipped may be 2, which the round trip expects back as 1.
            flipped[i] = in(0, 2);
            note[i] = in(-1, 9);
            // The .75 and .25 offsets check that coordinates are truncated rather than rounded:
            // 12.75 must come back as 12.
            x[i] = static_cast<float>(in(-100, 5000)) + 0.75f;
            y[i] = static_cast<float>(in(-100, 5000)) + 0.25f;
        }
        // Fields in order: width step, height step, hopper x, hopper y, drip, slot count, then the
        // arrays; all kMaxParts slots are offered and active decides which are written.
        view = {in(-1, 7),
                in(-1, 7),
                static_cast<float>(in(0, 4200)) + 0.5f,
                static_cast<float>(in(0, 300)),
                in(0, 2),
                wall_code::kMaxParts,
                active,
                kind,
                angle,
                flipped,
                note,
                x,
                y};
    }
};

// The fixed seed makes the 200 walls the same on every run.
TEST(WallCodeLibrary, EveryEncodedWallDecodesToItsClampedValues) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const RandomWall w(rng);
        // One byte beyond the largest encoding leaves room for the terminating zero checked below.
        uint8_t text[wall_code::kMaxEncodedBytes + 1];
        const int32_t length = wall_code::encode(w.view, text, sizeof text);
        // Even a wall with no active slot encodes at least its header.
        ASSERT_GE(length, wall_code::kHeaderBytes);
        EXPECT_EQ(text[length], 0);
        wall_code::Wall wall;
        // Only length bytes are passed, so the terminating zero is not part of the decoded code.
        ASSERT_EQ(wall_code::decode({reinterpret_cast<const char*>(text), static_cast<size_t>(length)}, wall),
                  Verdict::valid);
        // Of the header only width_step and hopper_x are compared; a random step of -1 must come
        // back as 0 and one of 7 as 6.
        EXPECT_EQ(wall.scan.width_step, std::clamp(w.view.width_step, 0, 6));
        EXPECT_EQ(wall.scan.hopper_x, std::clamp(static_cast<int32_t>(w.view.hopper_x), 0, 4095));
        // k walks decoded parts while i walks slots: inactive slots are skipped, and decoded parts
        // follow slot order.
        int32_t k = 0;
        for (int32_t i = 0; i < wall_code::kMaxParts; ++i) {
            if (w.active[i] == 0) continue;
            const wall_code::Part& p = wall.parts[k++];
            EXPECT_EQ(p.kind, std::clamp(w.kind[i], 0, 8));
            EXPECT_EQ(p.angle, std::clamp(w.angle[i], 0, 359));
            EXPECT_EQ(p.note, std::clamp(w.note[i], 0, 7));
            EXPECT_EQ(p.flipped, w.flipped[i] != 0 ? 1 : 0);
            EXPECT_EQ(p.x, std::clamp(static_cast<int32_t>(w.x[i]), 0, 4095));
        }
        // The count must equal the active slots, so none was dropped and no inactive slot was
        // written.
        EXPECT_EQ(wall.scan.count, k);
    }
}

// encode needs the text plus its terminating zero: a buffer of exactly length bytes gives -1, one
// byte more gives the same length again.
TEST(WallCodeLibrary, RefusesABufferTooSmall) {
    std::mt19937 rng(3);
    const RandomWall w(rng);
    uint8_t text[wall_code::kMaxEncodedBytes + 1];
    const int32_t length = wall_code::encode(w.view, text, sizeof text);
    EXPECT_EQ(wall_code::encode(w.view, text, length), -1);
    EXPECT_EQ(wall_code::encode(w.view, text, length + 1), length);
}

/** The module's scan of text, as the library reports it. */
wall_code::Scan module_scan(const std::string& text, bool& valid) {
    // A terminating zero is written only when the text is shorter than kCodeCapacity; the length
    // global marks the end in either case.
    std::memcpy(app_persist_code, text.data(), text.size());
    if (text.size() < static_cast<size_t>(kCodeCapacity)) app_persist_code[text.size()] = 0;
    app_persist_code_length = static_cast<int32_t>(text.size());
    // A return of 1 means valid; the scan fields are then read from the module's globals in the
    // order of Scan's members.
    valid = wall_code_scan() == 1;
    return {app_persist_scan_version,     app_persist_scan_start,    app_persist_scan_width_step,
            app_persist_scan_height_step, app_persist_scan_hopper_x, app_persist_scan_hopper_y,
            app_persist_scan_drip,        app_persist_scan_count};
}

// The forms a code takes: the fuzz target's seeds.
const std::string kSeeds[] = {
    "MW2AACWBGB",
    "MW2AACWBGBGAtGQEs",
    "MW2GG____AQD_Aw_AGAtGQEs",
    "MW1|150,70,1|",
    "MW1|150,70,1|3,400,300,45,0,0;8,-20,99999,-5,1,9;",
};

// Mutations of the seeds: the module and the library agree on every verdict and on everything a
// valid scan reports.
TEST(WallCodeLibrary, AgreesWithTheModuleScanner) {
    // The module is initialised before its scanner runs.
    app_init();
    const auto& seeds = kSeeds;
    // The alphabet holds the markers, separators, digits and letters of the seeds plus a space and
    // a newline, so edits both keep and break codes.
    const std::string alphabet = "MW12|,;-_09AZaz GAtQEsBCx\n";
    std::mt19937 rng(11);
    auto in = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    int32_t valid_seen = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string code = seeds[in(std::size(seeds))];
        // A draw of 0 edits leaves the seed itself, so the seeds are compared too.
        for (size_t edits = in(4); edits > 0; --edits) {
            const char c = alphabet[in(alphabet.size())];
            // Each edit replaces, inserts (the end included) or erases one character.
            switch (in(3)) {
                case 0:
                    code[in(code.size())] = c;
                    break;
                case 1:
                    code.insert(in(code.size() + 1), 1, c);
                    break;
                default:
                    if (!code.empty()) code.erase(in(code.size()), 1);
                    break;
            }
        }
        bool module_valid = false;
        const wall_code::Scan m = module_scan(code, module_valid);
        wall_code::Wall wall;
        const bool library_valid = wall_code::decode(code, wall) == Verdict::valid;
        // The test stops at the first code the two disagree on and prints it.
        ASSERT_EQ(module_valid, library_valid) << code;
        if (!library_valid) continue;
        valid_seen += 1;
        const wall_code::Scan& l = wall.scan;
        // On a valid code every header field and the part count must agree.
        EXPECT_EQ(
            (std::array{m.version, m.start, m.width_step, m.height_step, m.hopper_x, m.hopper_y, m.drip, m.count}),
            (std::array{l.version, l.start, l.width_step, l.height_step, l.hopper_x, l.hopper_y, l.drip, l.count}))
            << code;
    }
    // More than 1000 of the 20,000 codes must stay valid, so the scan comparison is not vacuous.
    EXPECT_GT(valid_seen, 1000);
}

// Every target reads codes alike: the verdicts, scans, parts and re-encodings of the seeds and of
// 20,000 of their mutations go into one digest, fixed here, that the x86-64 and the wasm32 builds of
// this test both check. The mutations come from the raw generator, whose output the standard fixes
// (the library's distributions differ between the targets' C++ libraries).
TEST(WallCodeLibrary, ReadsCodesAlikeOnEveryTarget) {
    app_init();
    const std::string alphabet = "MW12|,;-_09AZaz GAtQEsBCx\n";
    std::mt19937 rng(20261213);
    // The raw generator is reduced with % instead of a distribution, because only its output is
    // the same across the targets' libraries.
    auto in = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    uint32_t digest = TESSEL_FNV1A_OFFSET_BASIS;
    // Each value adds its four bytes in memory order; x86-64 and wasm32 are both little-endian, so
    // the bytes match.
    const auto feed = [&](int32_t v) {
        digest = tessel::fnv1a_extend(digest, std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
    };
    int32_t valid_seen = 0;
    // The first rounds take each seed unmutated; later rounds cycle through the seeds and apply
    // one to four edits.
    for (int round = 0; round < 20000 + static_cast<int>(std::size(kSeeds)); ++round) {
        std::string code = kSeeds[round % std::size(kSeeds)];
        if (round >= static_cast<int>(std::size(kSeeds))) {
            for (size_t edits = 1 + in(4); edits > 0; --edits) {
                const char c = alphabet[in(alphabet.size())];
                switch (in(3)) {
                    case 0: code[in(code.size())] = c; break;
                    case 1: code.insert(in(code.size() + 1), 1, c); break;
                    default:
                        if (!code.empty()) code.erase(in(code.size()), 1);
                        break;
                }
            }
        }
        bool module_valid = false;
        const wall_code::Scan m = module_scan(code, module_valid);
        // Validity, verdict and count are fed even for refused codes, so failure paths are pinned
        // as well.
        feed(module_valid ? 1 : 0);
        wall_code::Wall wall;
        const Verdict verdict = wall_code::decode(code, wall);
        feed(static_cast<int32_t>(verdict));
        feed(wall.scan.count);
        if (verdict != Verdict::valid) continue;
        valid_seen += 1;
        const wall_code::Scan& l = wall.scan;
        // Of the module's scan only start is fed; the other fields come from the library's scan,
        // which AgreesWithTheModuleScanner compares field by field.
        for (int32_t v : {m.start, l.version, l.start, l.width_step, l.height_step, l.hopper_x, l.hopper_y, l.drip}) feed(v);
        // Decoded parts fill the first count slots, all active; the remaining slots stay zero and
        // inactive.
        std::array<int32_t, wall_code::kMaxParts> active{}, kind{}, angle{}, flipped{}, note{};
        std::array<float, wall_code::kMaxParts> x{}, y{};
        for (int32_t i = 0; i < l.count; ++i) {
            const wall_code::Part& p = wall.parts[i];
            for (int32_t v : {p.kind, p.x, p.y, p.angle, p.flipped, p.note}) feed(v);
            active[i] = 1, kind[i] = p.kind, angle[i] = p.angle, flipped[i] = p.flipped, note[i] = p.note;
            x[i] = static_cast<float>(p.x), y[i] = static_cast<float>(p.y);
        }
        const wall_code::WallView view{l.width_step, l.height_step, static_cast<float>(l.hopper_x),
                                       static_cast<float>(l.hopper_y), l.drip, l.count, active.data(), kind.data(),
                                       angle.data(), flipped.data(), note.data(), x.data(), y.data()};
        uint8_t encoded[wall_code::kMaxEncodedBytes + 1];
        const int32_t length = wall_code::encode(view, encoded, sizeof encoded);
        // The re-encoded bytes join the digest, so a target that encodes differently also changes
        // it.
        digest = tessel::fnv1a_extend(digest, std::string_view(reinterpret_cast<const char*>(encoded), length));
    }
    EXPECT_GT(valid_seen, 1000);
    // Any change in how these codes are scanned, decoded or re-encoded changes this fixed value.
    EXPECT_EQ(digest, 0x914aeeb0u);
}

}  // namespace
