// The graphics pack and the embedded graphics host: texts measured from the pack the build writes
// have the graphics runtime's widths bit for bit, damaged packs are refused with a reason, and the
// embedded host hands out the graphics runtime's handles for the same calls in the same order.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/state/state.hpp"
#include "graphics_runtime/fonts.hpp"
#include "graphics_runtime/image_loader.hpp"
#include "graphics_runtime/sprites.hpp"
#include "graphics_runtime_copy.hpp"
#include "tessel/fnv1a.h"
#include "tessel/graphics.h"
#include "web/embedded_graphics.hpp"
#include "web/graphics_pack.hpp"

namespace {

namespace fs = std::filesystem;
using webtest::GraphicsRuntimeCopy;

// The embedded host's tables and limits are the graphics runtime's.
static_assert(web::max_fonts == tessel::gfxrt::max_fonts && web::max_sprites == tessel::gfxrt::max_sprites);
static_assert(web::min_font_size == tessel::gfxrt::min_font_size && web::max_font_size == tessel::gfxrt::max_font_size);
static_assert(web::max_image_side == tessel::gfxrt::max_image_side &&
              web::max_image_pixels == tessel::gfxrt::max_image_pixels);
static_assert(web::font_status_ready == tessel::gfxrt::font_status_ready &&
              web::font_status_unknown == tessel::gfxrt::font_status_unknown);

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/** The pack the build wrote. */
web::GraphicsPack built_pack() {
    auto pack = web::read_graphics_pack(read_file(PELLAM_GRAPHICS_PACK));
    EXPECT_TRUE(pack.ok()) << pack.error();
    return pack.ok() ? std::move(pack).value() : web::GraphicsPack{};
}

/** Texts of every kind measuring meets: every text of the module, each printable ASCII character and
 *  pair of a few, numbers, accented, unmapped and four-byte characters, bytes that are no UTF-8
 *  (cut short, overlong, surrogates), control characters and the empty text. */
std::vector<std::string> texts() {
    std::vector<std::string> t(std::begin(state::literals), std::end(state::literals));
    for (char c = 0x20; c < 0x7F; ++c) t.emplace_back(1, c);
    const std::string kerned = "AVWTYLPFaoyvwer.,-";
    for (char a : kerned) {
        for (char b : kerned) t.push_back({a, b});
    }
    for (const char* s : {"0123456789", "1907", "To Wave AVAYA", "\xC3\xA9t\xC3\xA9", "na\xC3\xAFve caf\xC3\xA9",
                          "\xE6\xBC\xA2\xE5\xAD\x97", "\xF0\x9F\x99\x82", "\xEF\xBF\xBD", "\xFF\xFE\xC3", "\xE2\x82",
                          "\xC0\xAF", "\xED\xA0\x80", "\t\n",
                          "a\tb\x7F"
                          "c",
                          "\xC2\x80x", ""}) {
        t.emplace_back(s);
    }
    return t;
}

/** Every text measured from the pack's font and by the library's, compared bit for bit. */
void expect_same_widths(const GraphicsRuntimeCopy& lib, const web::PackedFont& packed, int32_t font) {
    for (const std::string& text : texts()) {
        const float library = LIB(lib, tessel_measure_text)(font, text.c_str());
        EXPECT_EQ(std::bit_cast<uint32_t>(packed.measure(text)), std::bit_cast<uint32_t>(library))
            << packed.path << " at " << packed.size << ": '" << text << "' measures " << library;
    }
    const int32_t id = LIB(lib, tessel_gfx_cache_text)(font, "x");
    EXPECT_EQ(static_cast<float>(packed.ascent + packed.descent), LIB(lib, tessel_gfx_measure_text_cached_height)(id));
}

TEST(GraphicsPack, TheModulesFontsMeasureEveryTextAsTheGraphicsRuntime) {
    GraphicsRuntimeCopy lib;
    ASSERT_TRUE(lib.ok());
    ASSERT_NE(LIB(lib, tessel_set_asset_root)(TESSEL_SOURCE_DIR), 0);
    const web::GraphicsPack pack = built_pack();
    ASSERT_EQ(pack.fonts.size(), 3u);
    for (const web::PackedFont& f : pack.fonts) {
        EXPECT_GT(f.glyphs.size(), 95u) << f.path;
        const int32_t font = LIB(lib, tessel_load_font)(f.path.c_str(), f.size);
        ASSERT_GT(font, 0) << f.path;
        expect_same_widths(lib, f, font);
    }
}

// The module's fonts do not kern; a font that does goes through the same build step.
TEST(GraphicsPack, AKerningFontMeasuresAsTheGraphicsRuntime) {
    const char* kerning_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(kerning_font)) GTEST_SKIP() << "DejaVu Sans is not installed (Debian package fonts-dejavu-core)";
    const fs::path file = fs::temp_directory_path() / ("pellam-kerning-" + std::to_string(::getpid()) + ".pack");
    const std::string command = std::string(MAKE_GRAPHICS_PACK) + " " + TESSEL_GRAPHICS_LIBRARY_PATH + " " +
                                file.string() + " / " + kerning_font + ":20";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto pack = web::read_graphics_pack(read_file(file));
    fs::remove(file);
    ASSERT_TRUE(pack.ok()) << pack.error();
    ASSERT_EQ(pack.value().fonts.size(), 1u);
    const web::PackedFont& f = pack.value().fonts[0];
    ASSERT_TRUE(f.has_kerning);
    EXPECT_GT(f.kerning.size(), 100u);

    GraphicsRuntimeCopy lib;
    ASSERT_TRUE(lib.ok());
    const int32_t font = LIB(lib, tessel_load_font)(kerning_font, 20);
    ASSERT_GT(font, 0);
    expect_same_widths(lib, f, font);
    // Kerning shows: a kerned pair is narrower than its two letters apart.
    EXPECT_LT(f.measure("AV"), f.measure("A") + f.measure("V"));
}

TEST(GraphicsPack, DamagedPacksAreRefusedWithAReason) {
    const std::string bytes = read_file(PELLAM_GRAPHICS_PACK);
    ASSERT_GT(bytes.size(), 40u);
    const auto seal = [](std::string& b) {
        const uint32_t sum = tessel::fnv1a_extend(TESSEL_FNV1A_OFFSET_BASIS, std::string_view(b).substr(16));
        for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<char>(sum >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* says;  // empty: the pack reads
    };
    const Case cases[] = {
        {"cut short", [](std::string& b) { b.resize(b.size() - 5); }, "it is truncated or corrupted (its checksum"},
        {"one bit flipped", [](std::string& b) { b[100] ^= 4; }, "its checksum does not match"},
        {"not a pack", [](std::string& b) { b = "PELLAMRP and more bytes"; }, "it is not a graphics pack"},
        {"empty", [](std::string& b) { b.clear(); }, "it is not a graphics pack"},
        {"a later version", [](std::string& b) { b[8] = 2; }, "it is a version 2 graphics pack"},
        {"a section longer than the file",
         [&](std::string& b) {
             b[23] = '\x7f';  // the first section's length
             seal(b);
         },
         "a section is cut short"},
        {"a font with more glyphs than it holds",
         [&](std::string& b) {
             b[20 + 4 + 20] += 1;  // the first font's glyph count
             seal(b);
         },
         "a font section is cut short"},
        {"glyphs out of order",
         [&](std::string& b) {
             const std::size_t glyphs = 24 + 32 + (static_cast<uint8_t>(b[52]) | static_cast<uint8_t>(b[53]) << 8);
             std::swap_ranges(b.begin() + glyphs, b.begin() + glyphs + 12, b.begin() + glyphs + 12);
             seal(b);
         },
         "is out of order"},
        {"a section of a later kind",
         [&](std::string& b) {
             b += std::string("GLYB\x03\x00\x00\x00xyz", 11);
             seal(b);
         },
         ""},
    };
    for (const Case& c : cases) {
        std::string damaged = bytes;
        c.damage(damaged);
        auto pack = web::read_graphics_pack(damaged);
        if (*c.says == '\0') {
            EXPECT_TRUE(pack.ok()) << c.what << ": " << pack.error();
            EXPECT_EQ(pack.ok() ? pack.value().fonts.size() : 0u, 3u) << c.what;
        } else {
            EXPECT_FALSE(pack.ok()) << c.what;
            EXPECT_NE(pack.error().find(c.says), std::string::npos) << c.what << ": " << pack.error();
        }
    }
}

// The same calls, in the same order, to the graphics runtime and to the embedded host: every answer
// is the same, handles included.
TEST(EmbeddedGraphics, AnswersAsTheGraphicsRuntimeCallForCall) {
    GraphicsRuntimeCopy lib;
    ASSERT_TRUE(lib.ok());
    ASSERT_NE(LIB(lib, tessel_set_asset_root)(TESSEL_SOURCE_DIR), 0);
    const web::GraphicsPack pack = built_pack();
    const TesselEmbeddedGraphicsHost host = web::embedded_graphics_host(pack);
    const auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    const auto size = [](const std::string& s) { return static_cast<int32_t>(s.size()); };

    // Each step gives one number on each side; arguments may name the handle an earlier step gave.
    std::vector<int32_t> lib_results, host_results;
    const auto earlier = [](const std::vector<int32_t>& results, int step) { return results.at(step); };
    struct Step {
        const char* what;
        std::function<int32_t(const std::vector<int32_t>&)> library, embedded;
    };
    const std::string title = "assets/fonts/LilitaOne-Regular.ttf", label = "assets/fonts/VarelaRound-Regular.ttf";
    const std::string ramp = "assets/pieces/ramp.svg", knob = "assets/ui/knob.svg";
    const auto font = [&](const std::string& path, int32_t px) {
        return Step{"load font", [=, &lib](auto&) { return LIB(lib, tessel_load_font)(path.c_str(), px); },
                    [=, &host](auto&) { return host.load_font(bytes(path), size(path), px); }};
    };
    const auto sprite = [&](const std::string& path, int32_t w, int32_t h) {
        return Step{"load sprite", [=, &lib](auto&) { return LIB(lib, tessel_gfx_load_sprite)(path.c_str(), w, h); },
                    [=, &host](auto&) { return host.load_sprite(bytes(path), size(path), w, h); }};
    };
    const auto release_font = [&](int step) {
        return Step{"release font",
                    [=, &lib](auto& r) { return LIB(lib, tessel_gfx_release_font)(earlier(r, step)), 0; },
                    [=, &host](auto& r) { return host.release_font(earlier(r, step)), 0; }};
    };
    const auto release_sprite = [&](int step) {
        return Step{"release sprite",
                    [=, &lib](auto& r) { return LIB(lib, tessel_gfx_release_sprite)(earlier(r, step)), 0; },
                    [=, &host](auto& r) { return host.release_sprite(earlier(r, step)), 0; }};
    };
    const auto status = [&](std::function<int32_t(const std::vector<int32_t>&)> handle) {
        return Step{"font status", [=, &lib](auto& r) { return LIB(lib, tessel_font_status)(handle(r)); },
                    [=, &host](auto& r) { return host.font_status(handle(r)); }};
    };
    const auto measure = [&](int step, const std::string& text) {
        return Step{"measure",
                    [=, &lib](auto& r) {
                        return std::bit_cast<int32_t>(LIB(lib, tessel_measure_text)(earlier(r, step), text.c_str()));
                    },
                    [=, &host](auto& r) {
                        return std::bit_cast<int32_t>(host.measure_text(earlier(r, step), bytes(text), size(text)));
                    }};
    };
    const std::vector<Step> steps = {
        font(title, 40),                          // 0
        font(label, 22),                          // 1
        font(label, 18),                          // 2
        sprite(ramp, 320, 40),                    // 3
        sprite(knob, 64, 64),                     // 4
        sprite("assets/ui/discs.svg", 704, 64),   // 5
        release_sprite(4),                        // 6
        sprite(knob, 32, 32),                     // 7: the freed slot, a new generation
        release_font(1),                          // 8
        status([](auto& r) { return r[1]; }),     // 9: released
        status([](auto& r) { return r[0]; }),     // 10: live
        status([](auto&) { return 0; }),          // 11: none
        status([](auto& r) { return r[3]; }),     // 12: a sprite is no font
        measure(1, "Menu"),                       // 13: a released font measures nothing
        measure(2, "Menu 12"),                    // 14
        font(label, 22),                          // 15: the freed slot again
        font(label, 0),                           // 16: sizes out of range
        font(label, 513),                         // 17
        font("assets/fonts/NoSuchFont.ttf", 22),  // 18
        font("", 22),                             // 19
        sprite(knob, 8193, 1),                    // 20: larger than an image may be
        sprite(knob, 4096, 4097),                 // 21
        sprite("", 64, 64),                       // 22
        release_sprite(20),                       // 23: no sprite
        release_font(18),                         // 24: no font
        sprite(knob, 48, 48),                     // 25
    };
    for (const Step& s : steps) {
        lib_results.push_back(s.library(lib_results));
        host_results.push_back(s.embedded(host_results));
        EXPECT_EQ(lib_results.back(), host_results.back()) << "step " << lib_results.size() - 1 << ": " << s.what;
    }
    EXPECT_GT(lib_results[0], 0);
    EXPECT_NE(lib_results[7], lib_results[4]);

    // Full tables refuse as the graphics runtime's do.
    for (int32_t i = 0; i <= static_cast<int32_t>(web::max_fonts); ++i) {
        const int32_t a = LIB(lib, tessel_load_font)(title.c_str(), 40);
        const int32_t b = host.load_font(bytes(title), size(title), 40);
        ASSERT_EQ(a, b) << "font " << i;
        if (a == 0) break;
    }
    EXPECT_EQ(host.load_font(bytes(title), size(title), 40), 0);
}

}  // namespace
