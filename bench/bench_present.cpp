// Cost of showing a 2000 x 900 software canvas in a window, for each way SDL offers, on a private
// Xvfb server (no GPU, as on a machine without one):
// - Renderer*/UpdateTexture: a streaming texture filled by SDL_UpdateTexture, copied and presented;
// - Renderer*/LockTexture: the same texture filled through SDL_LockTexture;
// - the renderer is SDL's first choice (OpenGL through Mesa's software rasteriser here) or its
//   software renderer (SDL_RENDERER_SOFTWARE);
// - WindowSurface*: the canvas converted into the window's surface and SDL_UpdateWindowSurface: the
//   surface SDL chooses (on X11 a texture of its first-choice renderer), or with
//   SDL_HINT_FRAMEBUFFER_ACCELERATION off X11's own shared-memory image.
// Run one benchmark per process (--benchmark_filter): a software OpenGL leaves threads behind that
// blur the processor times of the next.
// CanvasCopy is one memcpy of the canvas, for scale. Besides the times, each reports the processor time
// a frame costs in all: this process with all its threads (cpu_self_us; a software OpenGL draws on
// threads of its own) and the X server (cpu_server_us), which the wall time on a busy machine hides.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/virtual_display.hpp"

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 900;

/** The canvas: premultiplied opaque RGBA, bytes R, G, B, A (SDL_PIXELFORMAT_ABGR8888). */
std::vector<uint32_t> canvas() {
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    return pixels;
}

/** SDL video on a private X server, for the whole run. */
bool video() {
    static testdisplay::VirtualDisplay display(2560, 1440);
    static const bool ready = [] {
        if (!display.ok()) return false;
        setenv("DISPLAY", display.name().c_str(), 1);
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }();
    return ready;
}

/** Processor time of this process, all threads, in microseconds. */
double self_cpu_us() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

/** Processor time of our child X server in microseconds (0 when it cannot be read). */
double server_cpu_us() {
    double total = 0.0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0.0;
    while (const dirent* e = readdir(proc)) {
        const std::string stat_path = std::string("/proc/") + e->d_name + "/stat";
        FILE* f = std::fopen(stat_path.c_str(), "r");
        if (f == nullptr) continue;
        int pid = 0, ppid = 0;
        char comm[64] = {};
        char st = 0;
        unsigned long utime = 0, stime = 0;
        if (std::fscanf(f, "%d (%63[^)]) %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &pid, comm, &st, &ppid,
                        &utime, &stime) == 6 &&
            ppid == getpid() && std::string(comm) == "Xvfb") {
            total += (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
        std::fclose(f);
    }
    closedir(proc);
    return total;
}

/** Runs the loop body for every iteration and reports the processor time per frame. */
template <typename Body>
void measure(benchmark::State& state, Body body) {
    const double self0 = self_cpu_us(), server0 = server_cpu_us();
    for (auto _ : state) body();
    const double frames = static_cast<double>(state.iterations());
    state.counters["cpu_self_us"] = (self_cpu_us() - self0) / frames;
    state.counters["cpu_server_us"] = (server_cpu_us() - server0) / frames;
}

SDL_Window* open_window() {
    return SDL_CreateWindow("present", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                            SDL_WINDOW_SHOWN);
}

void pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
}

void CanvasCopy(benchmark::State& state) {
    const std::vector<uint32_t> a = canvas();
    std::vector<uint32_t> b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CanvasCopy)->Unit(benchmark::kMicrosecond);

/** flags: renderer flags; lock: fill the texture through SDL_LockTexture. */
void present_with_renderer(benchmark::State& state, uint32_t flags, bool lock) {
    if (!video()) return state.SkipWithError("no X server");
    SDL_Window* window = open_window();
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, flags) : nullptr;
    SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                                                   SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                               : nullptr;
    if (texture == nullptr) {
        state.SkipWithError(SDL_GetError());
    } else {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer, &info);
        state.SetLabel(info.name);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        const std::vector<uint32_t> pixels = canvas();
        measure(state, [&] {
            if (lock) {
                void* out = nullptr;
                int pitch = 0;
                if (SDL_LockTexture(texture, nullptr, &out, &pitch) == 0) {
                    for (int y = 0; y < kHeight; ++y) {
                        std::memcpy(static_cast<uint8_t*>(out) + static_cast<size_t>(y) * pitch,
                                    pixels.data() + static_cast<size_t>(y) * kWidth, kWidth * 4);
                    }
                    SDL_UnlockTexture(texture);
                }
            } else {
                SDL_UpdateTexture(texture, nullptr, pixels.data(), kWidth * 4);
            }
            SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            pump();
        });
    }
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
}

void RendererDefault_UpdateTexture(benchmark::State& state) { present_with_renderer(state, 0, false); }
void RendererDefault_LockTexture(benchmark::State& state) { present_with_renderer(state, 0, true); }
void RendererSoftware_UpdateTexture(benchmark::State& state) {
    present_with_renderer(state, SDL_RENDERER_SOFTWARE, false);
}
void RendererSoftware_LockTexture(benchmark::State& state) {
    present_with_renderer(state, SDL_RENDERER_SOFTWARE, true);
}
BENCHMARK(RendererDefault_UpdateTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererDefault_LockTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererSoftware_UpdateTexture)->Unit(benchmark::kMicrosecond);
BENCHMARK(RendererSoftware_LockTexture)->Unit(benchmark::kMicrosecond);

/** accelerated: SDL's default window surface (on X11 a texture of its first-choice renderer) or,
 *  with the hint off, X11's own image of the window. */
void present_with_surface(benchmark::State& state, bool accelerated) {
    if (!video()) return state.SkipWithError("no X server");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, accelerated ? "1" : "0");
    SDL_Window* window = open_window();
    SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
    if (surface == nullptr) {
        state.SkipWithError(SDL_GetError());
    } else {
        state.SetLabel(SDL_GetPixelFormatName(surface->format->format));
        const std::vector<uint32_t> pixels = canvas();
        measure(state, [&] {
            SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_ABGR8888, pixels.data(), kWidth * 4,
                              surface->format->format, surface->pixels, surface->pitch);
            SDL_UpdateWindowSurface(window);
            pump();
        });
    }
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
}

void WindowSurfaceDefault(benchmark::State& state) { present_with_surface(state, true); }
void WindowSurfaceX11(benchmark::State& state) { present_with_surface(state, false); }
BENCHMARK(WindowSurfaceDefault)->Unit(benchmark::kMicrosecond);
BENCHMARK(WindowSurfaceX11)->Unit(benchmark::kMicrosecond);

}  // namespace
