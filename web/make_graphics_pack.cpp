// make_graphics_pack: writes the graphics pack of the web edition with the desktop graphics runtime's
// own font code, so that texts measured from the pack have the widths the desktop measures.
//
//   make_graphics_pack LIBRARY OUT ROOT PATH:SIZE...
//
// LIBRARY is the graphics runtime library, OUT the pack to write, ROOT the folder asset paths are
// relative to, and each PATH:SIZE a font the module loads (its asset path and pixel size).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "graphics_runtime/font_metrics.h"
#include "tessel/graphics.h"
#include "web/graphics_pack.hpp"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "make_graphics_pack: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return fail("usage: make_graphics_pack LIBRARY OUT ROOT PATH:SIZE...");
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return fail(std::string("cannot open the graphics runtime: ") + ::dlerror());
    const auto set_asset_root = reinterpret_cast<tessel_set_asset_root_fn>(::dlsym(library, "tessel_set_asset_root"));
    const auto load_font = reinterpret_cast<tessel_load_font_fn>(::dlsym(library, "tessel_load_font"));
    const auto font_metrics = reinterpret_cast<tessel_font_metrics_v1_fn>(::dlsym(library, "tessel_font_metrics_v1"));
    if (set_asset_root == nullptr || load_font == nullptr || font_metrics == nullptr) {
        return fail(std::string(argv[1]) + " does not export the font functions");
    }
    if (set_asset_root(argv[3]) == 0) return fail(std::string("the asset root ") + argv[3] + " is not a folder");

    web::GraphicsPack pack;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t colon = arg.rfind(':');
        web::PackedFont f;
        f.path = arg.substr(0, colon);
        f.size = colon == std::string::npos ? 0 : std::atoi(arg.c_str() + colon + 1);
        const int32_t font = load_font(f.path.c_str(), f.size);
        if (font == 0) return fail("cannot load the font " + arg);
        TesselFontMetricsV1 m{};
        font_metrics(font, &m, nullptr, 0, nullptr, 0);
        f.glyphs.resize(static_cast<std::size_t>(m.glyph_count));
        f.kerning.resize(static_cast<std::size_t>(m.kerning_count));
        if (font_metrics(font, &m, f.glyphs.data(), m.glyph_count, f.kerning.data(), m.kerning_count) != 1) {
            return fail("cannot read the metrics of the font " + arg);
        }
        f.ascent = m.ascent;
        f.descent = m.descent;
        f.has_kerning = m.has_kerning != 0;
        f.missing_advance = m.missing_advance;
        pack.fonts.push_back(std::move(f));
    }
    const std::string bytes = web::write_graphics_pack(pack);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
        return fail(std::string("cannot write ") + argv[2]);
    }
    return 0;
}
