// Walls shared outside the toy.
#include "host/wall_share.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/png_text.hpp"
#include "tessel/fnv1a.h"
#include "tessel/jit.h"
#include "tessel_dynload/internal/preference_io.hpp"
#include "tessel_dynload/preferences.hpp"
#include "tessel_dynload/tessel_dynload.hpp"
#include "wall_code/wall_code.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;

// Indexed by a part's kind value when wall_code_report counts parts by kind, so entry k names kind
// k.
constexpr std::array<const char*, wall_code::kKindCount> kKindNames = {
    "maple ramp", "long ramp", "steel rail", "clear chute", "turnaround",
    "funnel",     "chime",     "wood block", "pin cluster",
};

/** Files larger than this hold no wall code: a capture of the largest window is well below it. */
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;

std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    // Text that is all white space, or empty, gives an empty string.
    if (first == std::string_view::npos) return {};
    // The span runs from the first to the last non-space character; e.g. "  MW12\n" has first 2
    // and last 5, giving length 4 and "MW12".
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

/** What is wrong with a code that did not decode. */
std::string problem_text(wall_code::Verdict verdict, const wall_code::Wall& wall) {
    // After a bad_part verdict, the decoder's scan count is taken as the number of parts read
    // before the damaged one, so the damaged part is numbered count + 1; e.g. count 3 names part
    // 4.
    if (verdict == wall_code::Verdict::bad_part) return "part " + std::to_string(wall.scan.count + 1) + " is damaged";
    return wall_code::verdict_text(verdict);
}

/** The code as it can be shown on a terminal: bytes outside printable ASCII as "?", long codes cut. */
std::string printable(std::string_view code) {
    constexpr std::size_t kShown = 80;
    std::string out;
    // Control bytes and bytes of 127 and above, each byte of a UTF-8 sequence included, become
    // "?", so the line stays one terminal line.
    for (char c : code.substr(0, kShown)) out.push_back(c >= 32 && c < 127 ? c : '?');
    // Only the first 80 bytes are shown; e.g. a 120-byte code shows 80 then "... (120
    // characters)".
    if (code.size() > kShown) out += "... (" + std::to_string(code.size()) + " characters)";
    return out;
}

}  // namespace

tessel::Result<std::string> wall_code_argument(const std::string& argument) {
    using R = tessel::Result<std::string>;
    std::error_code ec;
    // An argument that names nothing on disk, or whose existence cannot be checked, is the code
    // itself.
    if (!fs::exists(argument, ec)) return R(argument);
    if (!fs::is_regular_file(argument, ec)) return R::failure(argument + " is not a file");
    // A size that cannot be read comes back as the largest value, so it is reported as too large
    // as well.
    if (fs::file_size(argument, ec) > kMaxFileBytes) return R::failure(argument + " is too large to hold a wall code");
    std::ifstream in(argument, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in) return R::failure("cannot read " + argument);
    const std::string content = bytes.str();
    // The first four bytes of the PNG signature select the capture path, where only the Wall-Code
    // text chunk counts; any other file is read as text.
    if (content.starts_with("\x89PNG")) {
        auto text = png_text(content, kWallCodeKeyword);
        if (!text.ok()) return R::failure(argument + ": " + text.error());
        // The chunk's text is returned as it stands, without trimming.
        return text;
    }
    return R(trimmed(content));
}

tessel::Status check_wall_code(std::string_view code) {
    wall_code::Wall wall;
    const wall_code::Verdict verdict = wall_code::decode(code, wall);
    // decode fills wall even when it fails, which problem_text reads for the damaged part's
    // number.
    if (verdict == wall_code::Verdict::valid) return {};
    return tessel::Status::failure("not a valid wall code: " + problem_text(verdict, wall));
}

std::string wall_code_report(std::string_view code) {
    wall_code::Wall wall;
    std::ostringstream out;
    // The code line comes first, so an invalid code is still echoed before its reason.
    out << "code: " << printable(code) << "\n";
    const wall_code::Verdict verdict = wall_code::decode(code, wall);
    if (verdict != wall_code::Verdict::valid) {
        out << "not a valid wall code: " << problem_text(verdict, wall) << "\n";
        return out.str();
    }
    const wall_code::Scan& s = wall.scan;
    out << "valid wall code, format version " << s.version << "\n";
    out << "wall size: " << wall_code::wall_width_units(s.width_step) << " by "
        << wall_code::wall_height_units(s.height_step) << "\n";
    // Only a drip value of exactly 1 reads as dripping.
    out << "hopper: " << s.hopper_x << ", " << s.hopper_y << (s.drip == 1 ? ", dripping" : ", not dripping") << "\n";
    out << "parts: " << s.count << "\n";
    std::array<int32_t, wall_code::kKindCount> by_kind{};
    // Relies on a valid decode giving kinds below kKindCount and a count within the parts array.
    for (int32_t k = 0; k < s.count; ++k) by_kind[static_cast<std::size_t>(wall.parts[k].kind)] += 1;
    for (std::size_t kind = 0; kind < by_kind.size(); ++kind) {
        // Kinds with no parts are left out of the list.
        if (by_kind[kind] > 0) out << "  " << kKindNames[kind] << ": " << by_kind[kind] << "\n";
    }
    return out.str();
}

namespace {

/** A note for an argument that is neither a file nor anything like a code: most likely a mistyped
 *  file name. */
std::string missing_file_note(const std::string& argument) {
    std::error_code ec;
    // No note when the argument starts with "MW", as a code does, or when the file exists, since
    // then its contents were what failed.
    if (argument.starts_with("MW") || fs::exists(argument, ec)) return {};
    return " (and there is no file of that name)";
}

}  // namespace

int run_check_wall(const std::string& argument) {
    auto code = wall_code_argument(argument);
    // These failures concern the file itself (not a file, too large, unreadable, no usable chunk)
    // and exit with 2, as an invalid code does.
    if (!code.ok()) {
        std::printf("not a valid wall code: %s\n", code.error().c_str());
        return 2;
    }
    std::string report = wall_code_report(code.value());
    const bool valid = check_wall_code(code.value()).ok();
    // An invalid report always ends with its reason line and "\n", so inserting before the last
    // character puts the note at that line's end.
    if (!valid) report.insert(report.size() - 1, missing_file_note(argument));
    std::fputs(report.c_str(), stdout);
    return valid ? 0 : 2;
}

tessel::Result<std::string> shared_wall_code(const std::string& argument) {
    auto code = wall_code_argument(argument);
    if (!code.ok()) return code;
    if (auto checked = check_wall_code(code.value()); !checked.ok()) {
        // The note joins the decoder's reason, as in run_check_wall, so both commands word a
        // mistyped file name alike.
        return tessel::Result<std::string>::failure(checked.error() + missing_file_note(argument));
    }
    return code;
}

tessel::Status store_current_wall(std::string_view code) {
    // The same namespace, key and kind that storage_problem resolves its folder from, so a failure
    // here names that folder when one is set.
    if (!tessel::internal::save_preference_bytes("pellam_marble_wall", "wall", "ascii", code)) {
        const auto path = tessel::preference_path("pellam_marble_wall", "wall", "ascii");
        return tessel::Status::failure("cannot store the wall in " +
                                       (path ? path->parent_path().string() : std::string("the storage folder")));
    }
    return {};
}

std::optional<std::string> module_wall_code() {
    // Every parts array is looked up under this owner hash, each by its own field name.
    const int32_t pieces = tessel::name_hash("app.wall.pieces");
    // Only the module's own arrays: the registry would make empty ones for names nobody registered.
    auto field = [&](TesselJitStorageKind kind, const char* name) -> void* {
        auto s = tessel::registered_storage(kind, pieces, tessel::name_hash(name));
        // Arrays shorter than kMaxParts are treated as absent, because the view below declares
        // kMaxParts entries for encode to read.
        return s.ok() && s.value().count >= wall_code::kMaxParts ? s.value().address : nullptr;
    };
    auto ints = [&](const char* name) { return static_cast<const int32_t*>(field(TESSEL_JIT_I32, name)); };
    auto floats = [&](const char* name) { return static_cast<const float*>(field(TESSEL_JIT_F32, name)); };
    const wall_code::WallView wall{
        tessel_jit_global_i32_load(tessel::name_hash("app.wall.width_step")),
        tessel_jit_global_i32_load(tessel::name_hash("app.wall.height_step")),
        tessel_jit_global_f32_load(tessel::name_hash("app.wall.hopper.x")),
        tessel_jit_global_f32_load(tessel::name_hash("app.wall.hopper.y")),
        tessel_jit_global_i32_load(tessel::name_hash("app.wall.hopper.dripping")),
        wall_code::kMaxParts,
        ints("active"),
        ints("kind"),
        ints("angle"),
        ints("flipped"),
        ints("note"),
        floats("x"),
        floats("y"),
    };
    // Any missing array makes the whole wall unavailable; the scalar globals are loaded without
    // such a check.
    if (wall.active == nullptr || wall.kind == nullptr || wall.angle == nullptr || wall.flipped == nullptr ||
        wall.note == nullptr || wall.x == nullptr || wall.y == nullptr) {
        return std::nullopt;
    }
    // One byte beyond the largest encoding; encode gives a negative length when it cannot write
    // the code.
    uint8_t text[wall_code::kMaxEncodedBytes + 1];
    const int32_t length = wall_code::encode(wall, text, sizeof text);
    if (length < 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

}  // namespace host
