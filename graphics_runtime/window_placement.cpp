// Window placement, focus and monitor bounds. A headless display reports its canvas as both window and
// monitor at the origin, accepts a new size and has nothing to focus.
#include <SDL.h>

#include "display.hpp"

namespace tessel::gfxrt {

bool Display::window_placement(int32_t* words, int32_t words_capacity, float* scales, int32_t scales_capacity) {
    if (words == nullptr || scales == nullptr || words_capacity < TESSEL_WINDOW_PLACEMENT_WORDS ||
        scales_capacity < TESSEL_WINDOW_PLACEMENT_SCALES) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    if (!opened_) return false;
    if (window_ == nullptr) {
        const int32_t values[TESSEL_WINDOW_PLACEMENT_WORDS] = {
            0, 0, canvas_.width, canvas_.height, 0, 0, canvas_.width, canvas_.height, 0, 0};
        std::copy(std::begin(values), std::end(values), words);
        scales[0] = scales[1] = 1.0f;
        return true;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    SDL_Rect monitor{};
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &monitor) != 0) return false;
    const Uint32 flags = SDL_GetWindowFlags(window_);
    const int32_t values[TESSEL_WINDOW_PLACEMENT_WORDS] = {x,
                                                           y,
                                                           w,
                                                           h,
                                                           monitor.x,
                                                           monitor.y,
                                                           monitor.w,
                                                           monitor.h,
                                                           (flags & SDL_WINDOW_MAXIMIZED) ? 1 : 0,
                                                           (flags & SDL_WINDOW_FULLSCREEN) ? 1 : 0};
    std::copy(std::begin(values), std::end(values), words);
    scales[0] = scales[1] = raster_scale_;
    return true;
}

// Rejects a size outside 1..max_canvas_side before taking the lock. With no window the new size
// goes to resize_locked and x, y and maximized are ignored. With a window, a nonzero maximized
// ignores the four numbers.
bool Display::apply_window_placement(int32_t x, int32_t y, int32_t w, int32_t h, int32_t maximized) {
    if (w < 1 || h < 1 || w > max_canvas_side || h > max_canvas_side) return false;
    const std::lock_guard lock(mutex_);
    if (!opened_) return false;
    if (window_ == nullptr) return resize_locked(w, h);
    // Whichever branch runs, sync_window_size_locked then reads back the size the window actually
    // took.
    if (maximized != 0) {
        SDL_MaximizeWindow(window_);
    } else {
        // The window is restored before it is moved and sized, so the position and size apply to
        // the unmaximized window; centred_ is cleared before place_window_locked runs.
        SDL_RestoreWindow(window_);
        SDL_SetWindowPosition(window_, x, y);
        centred_ = false;
        place_window_locked(w, h);
    }
    sync_window_size_locked();
    return true;
}

bool Display::focus_window() {
    const std::lock_guard lock(mutex_);
    if (window_ == nullptr) return false;
    SDL_RaiseWindow(window_);
    return true;
}

// Raises the window, then reads the input focus flag at once: 2 when the window holds focus at
// that moment, else 1. A missing window also gives 1.
int32_t Display::focus_game_window() {
    constexpr int32_t not_focused = 1, focused = 2;
    const std::lock_guard lock(mutex_);
    if (window_ == nullptr) return not_focused;
    SDL_RaiseWindow(window_);
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0 ? focused : not_focused;
}

// Checks video_ rather than opened_. The point picks the display; a negative index means no
// display contains it. On success bounds receives x, y, w and h of that display's usable area, so
// it must hold four ints.
bool Display::monitor_usable_bounds(int32_t x, int32_t y, int32_t* bounds) {
    if (bounds == nullptr) return false;
    const std::lock_guard lock(mutex_);
    if (!video_) return false;
    const SDL_Point point{x, y};
    const int index = SDL_GetPointDisplayIndex(&point);
    SDL_Rect usable{};
    if (index < 0 || SDL_GetDisplayUsableBounds(index, &usable) != 0) return false;
    bounds[0] = usable.x;
    bounds[1] = usable.y;
    bounds[2] = usable.w;
    bounds[3] = usable.h;
    return true;
}

}  // namespace tessel::gfxrt
