// PNG files of the canvas decode to the canvas's own pixels: the colours equal those of the BMP file of
// the same canvas, and the alpha is the canvas's (255 throughout for an opaque one, written as RGB).
#include <fstream>
#include <iterator>

#include "graphics_library.hpp"

namespace gfxtest {
namespace {

using PngFiles = GraphicsTest;

/** The colours of a 24-bit BMP file as the canvas writes it (rows bottom to top, padded to 4 bytes). */
std::vector<uint8_t> bmp_colours(const std::string& path, int w, int h) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> rgb;
    if (bytes.size() != 54 + stride * h) return rgb;
    for (int y = 0; y < h; ++y) {
        const char* row = bytes.data() + 54 + stride * static_cast<size_t>(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            for (const int c : {2, 1, 0}) rgb.push_back(static_cast<uint8_t>(row[3 * x + c]));
        }
    }
    return rgb;
}

TEST_F(PngFiles, DecodeToTheCanvasPixels) {
    constexpr int w = 61, h = 47;  // rows that do not end on a group of pixels
    ASSERT_EQ(GFX(tessel_init_window)(w, h, "test"), 1);
    const int32_t sprite = GFX(tessel_gfx_load_sprite)(fixture("marble.svg").c_str(), 24, 24);
    ASSERT_NE(sprite, 0);
    const struct {
        const char* what;
        float clear_alpha;
        int alpha;  // of the corner pixel, which only the clear covers
    } cases[] = {{"opaque", 1.0f, 255}, {"translucent", 0.5f, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Frame frame;
        frame.clear(0.2f, 0.4f, 0.6f, c.clear_alpha);
        frame.rect(5.3f, 4.6f, 30.2f, 20.7f, 0.9f, 0.5f, 0.1f, 0.6f);
        frame.line(2, 40, 60, 8, 1.0f, 1.0f, 1.0f, 0.8f);
        frame.sprite_at(sprite, 30.5f, 18.25f, 29.0f, 23.0f, 33.0f);
        frame.complete();
        frame.submit();

        const std::string png = temp_path("frame.png"), bmp = temp_path("frame.bmp");
        ASSERT_EQ(GFX(tessel_gfx_dump_png)(png.c_str()), 1);
        ASSERT_EQ(GFX(tessel_gfx_dump_bmp)(bmp.c_str()), 1);
        const Image image = Image::load_png(png);
        const std::vector<uint8_t> colours = bmp_colours(bmp, w, h);
        std::filesystem::remove(png);
        std::filesystem::remove(bmp);
        ASSERT_EQ(image.width, w);
        ASSERT_EQ(image.height, h);
        ASSERT_EQ(colours.size(), size_t{3} * w * h);
        int alphas = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Rgba p = image.at(x, y);
                const uint8_t* q = &colours[3 * (static_cast<size_t>(y) * w + x)];
                ASSERT_EQ((std::array<int, 3>{p.r, p.g, p.b}), (std::array<int, 3>{q[0], q[1], q[2]}))
                    << x << ", " << y;
                alphas |= 1 << (p.a == 255 ? 0 : 1);
            }
        }
        EXPECT_EQ(image.at(0, h - 1).a, c.alpha);
        EXPECT_EQ(alphas, c.alpha == 255 ? 1 : 3) << "every alpha 255 exactly when the canvas is opaque";
    }
    GFX(tessel_gfx_release_sprite)(sprite);
}

}  // namespace
}  // namespace gfxtest
