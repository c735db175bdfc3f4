// The host input frame (tessel/host_frame.h) and the module's request words.
//
// Pointer 0 is the mouse, or the first finger while it is down and the mouse button is up; further
// fingers take the next free slots, and fingers beyond the eighth pointer are counted as dropped.
// A key reads as held for a frame in which it went down, even when it was released before the frame.
#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "display.hpp"

namespace tessel::gfxrt {

namespace {

/** Frame input version written to host_i32[14] and flag bits of host_i32[15]. */
constexpr int32_t input_version = 1;
// Set in the flags word when headless_ is true.
constexpr int32_t flag_headless = 1;
// Set when time comes from the frame index and fps_ instead of the steady clock; the same mode
// also makes the reported tick rate fps_ rather than 60.
constexpr int32_t flag_recorded_clock = 2;

// Word indices in the module's request block: apply_requests acts only when the sequence word
// differs from the last one it saw, then reads the request kind and the wanted width and height.
constexpr int32_t request_sequence = 0;
constexpr int32_t request_flags = 1;
constexpr int32_t request_width = 2;
constexpr int32_t request_height = 3;

}  // namespace

// Finds the slot already holding this finger, or claims one when create is set; returns null for
// an unknown finger without create, or when every slot is busy. Slot 0 is claimed only when no
// finger is down and the mouse button is up, and it is then taken over even though the mouse keeps
// it active; otherwise the scan starts at slot 1 and takes the first inactive slot. Example: with
// the mouse up, two touches in turn take slots 0 and 1; with the mouse held they take 1 and 2.
PointerState* Display::finger_slot_locked(int64_t finger, bool create) {
    for (PointerState& p : pointers_) {
        if (p.active && p.finger == finger) return &p;
    }
    if (!create) return nullptr;
    // A negative finger id marks a slot as the mouse, so only finger-held slots count here.
    const bool fingers_down = std::any_of(std::begin(pointers_), std::end(pointers_), [](const PointerState& p) {
        return p.active && p.finger >= 0;
    });
    // The first finger becomes the primary pointer unless the mouse holds it down.
    const size_t first = (!fingers_down && !pointers_[0].down) ? 0 : 1;
    for (size_t i = first; i < TESSEL_HOST_MAX_POINTERS; ++i) {
        PointerState& p = pointers_[i];
        if (i == 0 || !p.active) {
            // Resetting the slot clears edges and the last position left over from an earlier
            // owner.
            p = PointerState{};
            p.active = true;
            p.finger = finger;
            p.id = next_touch_id_;
            // Ids run upward and wrap from INT32_MAX back to 1, so a new touch never receives 0,
            // the id word reported for the mouse.
            next_touch_id_ = next_touch_id_ == INT32_MAX ? 1 : next_touch_id_ + 1;
            return &p;
        }
    }
    // The touch is refused; its later motion and lift find no slot and are ignored, since only a
    // finger-down creates one.
    ++dropped_pointers_;
    return nullptr;
}

// Applies one SDL event to the pointer, key and window state; get_frame calls it with mutex_ held.
// While a finger holds slot 0, mouse events are ignored. Mouse events that SDL synthesises from
// touch (SDL_TOUCH_MOUSEID) are always ignored, so a touch is never counted twice.
void Display::handle_event_locked(const SDL_Event& event) {
    PointerState& mouse = pointers_[0];
    const bool mouse_owns_slot = mouse.finger < 0;
    switch (event.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE: quit_ = true; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
                case SDL_WINDOWEVENT_FOCUS_LOST: focused_ = false; break;
                case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED: minimized_ = false; break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: sync_window_size_locked(); break;
                default: break;
            }
            break;
        case SDL_KEYDOWN:
            // Scancodes at or beyond the key count are dropped; keys_pressed_ keeps a tap that was
            // released before get_frame reads the keyboard state.
            if (event.key.keysym.scancode < TESSEL_HOST_KEY_COUNT) keys_pressed_[event.key.keysym.scancode] = 1;
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which != SDL_TOUCH_MOUSEID && mouse_owns_slot) {
                mouse.x = static_cast<float>(event.motion.x);
                mouse.y = static_cast<float>(event.motion.y);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT && mouse_owns_slot) {
                const bool down = event.type == SDL_MOUSEBUTTONDOWN;
                mouse.x = static_cast<float>(event.button.x);
                mouse.y = static_cast<float>(event.button.y);
                // Edges are raised only on a change of state, so a repeated down event does not
                // report a second press; get_frame clears them at the start of the next frame.
                if (down && !mouse.down) mouse.went_down = true;
                if (!down && mouse.down) mouse.went_up = true;
                mouse.down = down;
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Only a finger-down may claim a slot, so the down, motion and up events of one finger
            // all land on the same slot.
            PointerState* p = finger_slot_locked(event.tfinger.fingerId, event.type == SDL_FINGERDOWN);
            if (p == nullptr) break;
            // SDL gives finger positions normalised to 0..1, scaled here to canvas pixels: x 0.25
            // on an 800 wide canvas gives 200.
            p->x = event.tfinger.x * static_cast<float>(canvas_.width);
            p->y = event.tfinger.y * static_cast<float>(canvas_.height);
            if (event.type == SDL_FINGERDOWN) {
                // A new slot starts with a last position of zero; copying the current position
                // makes the first frame's delta zero instead of a jump from the corner.
                p->last_x = p->x;
                p->last_y = p->y;
                p->down = p->went_down = true;
            } else if (event.type == SDL_FINGERUP) {
                // The slot stays active so the release is reported this frame; get_frame frees it
                // at the start of a later frame.
                p->down = false;
                p->went_up = true;
            }
            break;
        }
        default:
            break;
    }
}

// Builds one frame of host words. It first retires last frame's edges, deltas, pressed keys and
// lifted fingers, then drains the SDL queue, then fills both buffers from the resulting state.
// Null buffers return before any state changes, so the frame counter does not advance.
void Display::get_frame(int32_t* host_i32, float* host_f32) {
    if (host_i32 == nullptr || host_f32 == nullptr) return;
    const std::lock_guard lock(mutex_);
    // Edges are reported for one frame; a lifted finger gives its slot back after reporting it.
    for (size_t i = 0; i < TESSEL_HOST_MAX_POINTERS; ++i) {
        PointerState& p = pointers_[i];
        // A lifted finger whose down edge was reported earlier is freed. A finger that went down
        // and up within a single frame still has went_down set here, so it keeps its slot one
        // frame longer, reported active but not down.
        if (p.finger >= 0 && !p.down && !p.went_down) {
            p = PointerState{};
            // Slot 0 falls back to the mouse rather than going inactive; its activity is settled
            // again after the loop.
            p.active = i == 0;
        }
        p.went_down = p.went_up = false;
        // Deltas measure the movement during this frame's events, starting from the position at
        // the end of the last frame.
        p.last_x = p.x;
        p.last_y = p.y;
    }
    std::memset(keys_pressed_, 0, sizeof keys_pressed_);
    // Slot 0 is live for a window's mouse or for a finger holding it; headless with no finger,
    // there is no primary pointer.
    pointers_[0].active = window_ != nullptr || pointers_[0].finger >= 0;

    if (window_ != nullptr) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) handle_event_locked(event);
        sync_window_size_locked();
    }

    // The index reported is the count before this call: with frame_limit_ 3, frames 0, 1 and 2 run
    // normally and every later frame requests quit.
    const int64_t frame = input_frames_++;
    const bool limit_reached = frame_limit_ > 0 && frame >= frame_limit_;
    int64_t time_us = 0;
    if (recording_ == RecordingMode::recorded_clock) {
        // A recorded clock makes time depend only on the frame index: at fps_ 60, frame 30 is
        // 500000 microseconds.
        time_us = frame * 1000000 / fps_;
    } else {
        time_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    }

    // Everything not written below reads as zero, such as the words of inactive pointers and,
    // without a window, all keys.
    std::fill(host_i32, host_i32 + TESSEL_HOST_I32_CAPACITY, 0);
    std::fill(host_f32, host_f32 + TESSEL_HOST_F32_CAPACITY, 0.0f);
    // Without a window, or when the desktop mode query fails, the native size stays zero and the
    // drawable size is the canvas size.
    int32_t native_w = 0, native_h = 0, drawable_w = canvas_.width, drawable_h = canvas_.height;
    if (window_ != nullptr) {
        SDL_DisplayMode mode{};
        const int index = SDL_GetWindowDisplayIndex(window_);
        if (index >= 0 && SDL_GetDesktopDisplayMode(index, &mode) == 0) {
            native_w = mode.w;
            native_h = mode.h;
        }
        // The size in pixels can exceed the window size on high-density displays.
        SDL_GetWindowSizeInPixels(window_, &drawable_w, &drawable_h);
    }
    int32_t pointer_count = 0;
    // The count is the highest active slot plus one, not the number of active slots: slots 0 and 3
    // active give 4, with slots 1 and 2 zeroed.
    for (size_t i = 0; i < TESSEL_HOST_MAX_POINTERS; ++i) {
        if (pointers_[i].active) pointer_count = static_cast<int32_t>(i) + 1;
    }

    // Both time words keep the low 32 bits through uint32_t, so they wrap on long runs instead of
    // saturating.
    host_i32[TESSEL_HOST_I32_TIME_MS] = static_cast<int32_t>(static_cast<uint32_t>(time_us / 1000));
    host_i32[TESSEL_HOST_I32_POINTER_COUNT] = pointer_count;
    host_i32[TESSEL_HOST_I32_DROPPED_POINTER_COUNT] = dropped_pointers_;
    host_i32[TESSEL_HOST_I32_QUIT_REQUESTED] = quit_ || limit_reached ? 1 : 0;
    host_i32[TESSEL_HOST_I32_TICK_INDEX] = static_cast<int32_t>(static_cast<uint32_t>(frame));
    host_i32[TESSEL_HOST_I32_DISPLAY_RESIZED] = resized_ ? 1 : 0;
    host_i32[TESSEL_HOST_I32_SCREEN_WIDTH_PX] = drawable_w;
    host_i32[TESSEL_HOST_I32_SCREEN_HEIGHT_PX] = drawable_h;
    host_i32[TESSEL_HOST_I32_VERSION] = input_version;
    host_i32[TESSEL_HOST_I32_FLAGS] = (headless_ ? flag_headless : 0) | (recording_ == RecordingMode::recorded_clock ? flag_recorded_clock : 0);
    host_i32[TESSEL_HOST_I32_TICK_HZ] = recording_ == RecordingMode::recorded_clock ? fps_ : 60;
    host_i32[TESSEL_HOST_I32_WINDOW_FOCUSED] = focused_ ? 1 : 0;
    host_i32[TESSEL_HOST_I32_WINDOW_MINIMIZED] = minimized_ ? 1 : 0;
    host_i32[TESSEL_HOST_I32_TIME_US] = static_cast<int32_t>(static_cast<uint32_t>(time_us));
    host_i32[TESSEL_HOST_I32_NATIVE_WIDTH_PX] = native_w;
    host_i32[TESSEL_HOST_I32_NATIVE_HEIGHT_PX] = native_h;
    host_i32[TESSEL_HOST_I32_DRAWABLE_WIDTH_PX] = drawable_w;
    host_i32[TESSEL_HOST_I32_DRAWABLE_HEIGHT_PX] = drawable_h;
    host_i32[TESSEL_HOST_I32_DISPLAY_GENERATION] = display_generation_;
    host_i32[TESSEL_HOST_I32_DENSITY_GENERATION] = density_generation_;
    // A resize is reported in exactly one frame.
    resized_ = false;

    if (window_ != nullptr) {
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        for (int k = 0; k < std::min(count, TESSEL_HOST_KEY_COUNT); ++k) {
            // A key reads as down when SDL holds it now or when it was pressed during this frame's
            // events.
            host_i32[TESSEL_HOST_I32_KEYS + k] = (state[k] != 0 || keys_pressed_[k] != 0) ? 1 : 0;
        }
    }

    // At least 1, so a zero-sized canvas does not divide by zero in the normalised positions.
    const float w = static_cast<float>(std::max(1, canvas_.width)), h = static_cast<float>(std::max(1, canvas_.height));
    for (size_t i = 0; i < TESSEL_HOST_MAX_POINTERS; ++i) {
        const PointerState& p = pointers_[i];
        if (!p.active) continue;
        int32_t* words = host_i32 + TESSEL_HOST_I32_POINTERS + TESSEL_HOST_I32_POINTER_STRIDE * i;
        // The mouse reports id 0; fingers report their touch id, which is never 0.
        words[0] = p.finger >= 0 ? p.id : 0;
        words[1] = p.down ? 1 : 0;
        words[2] = p.went_down ? 1 : 0;
        words[3] = p.went_up ? 1 : 0;
        // Each pointer's floats are its position, its movement this frame, and its position as a
        // fraction of the canvas; x 200 on an 800 wide canvas gives 0.25.
        float* floats = host_f32 + TESSEL_HOST_F32_POINTER_STRIDE * i;
        floats[0] = p.x;
        floats[1] = p.y;
        floats[2] = p.x - p.last_x;
        floats[3] = p.y - p.last_y;
        floats[4] = p.x / w;
        floats[5] = p.y / h;
    }
    // Content scale is fixed at 1, and the safe and available areas are the whole canvas.
    host_f32[TESSEL_HOST_F32_CONTENT_SCALE] = 1.0f;
    host_f32[TESSEL_HOST_F32_RASTER_SCALE] = raster_scale_;
    host_f32[TESSEL_HOST_F32_LOGICAL_WIDTH] = static_cast<float>(canvas_.width);
    host_f32[TESSEL_HOST_F32_LOGICAL_HEIGHT] = static_cast<float>(canvas_.height);
    host_f32[TESSEL_HOST_F32_SAFE_X] = 0.0f;
    host_f32[TESSEL_HOST_F32_SAFE_Y] = 0.0f;
    host_f32[TESSEL_HOST_F32_SAFE_WIDTH] = static_cast<float>(canvas_.width);
    host_f32[TESSEL_HOST_F32_SAFE_HEIGHT] = static_cast<float>(canvas_.height);
    host_f32[TESSEL_HOST_F32_AVAILABLE_WIDTH] = static_cast<float>(canvas_.width);
    host_f32[TESSEL_HOST_F32_AVAILABLE_HEIGHT] = static_cast<float>(canvas_.height);
}

// Keeps the module's request block for apply_requests. Only the pointer is stored, so the block
// must stay valid while it is set.
void Display::bulk_init(int32_t* request_words) {
    const std::lock_guard lock(mutex_);
    request_words_ = request_words;
    last_request_seq_ = 0;  // requests written before the words were handed over still count
}

// Applies the newest request once. The sequence is recorded before the kind is checked, so an
// unknown kind is consumed rather than retried. Both window kinds choose by opened_, not by the
// flag: a resize before any window exists opens one, and an open after one exists resizes it.
void Display::apply_requests() {
    const std::lock_guard lock(mutex_);
    if (request_words_ == nullptr) return;
    const int32_t seq = request_words_[request_sequence];
    if (seq == last_request_seq_) return;
    last_request_seq_ = seq;
    const int32_t flags = request_words_[request_flags];
    if (flags != TESSEL_HOST_REQ_OPEN_WINDOW && flags != TESSEL_HOST_REQ_RESIZE_WINDOW) return;
    const int32_t w = request_words_[request_width], h = request_words_[request_height];
    if (opened_) {
        resize_locked(w, h);
    } else {
        open_locked(w, h);
    }
}

}  // namespace tessel::gfxrt
