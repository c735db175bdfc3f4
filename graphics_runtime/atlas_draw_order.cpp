// The draw-order counts: pair weights between consecutive sprite draws and page switches per frame.
#include "atlas_draw_order.hpp"

#include "sprites.hpp"

namespace tessel::gfxrt {

// The slot is the handle's low bits (handle_max_slots - 1 as a mask), so a later handle with the
// same low bits replaces the entry; handles of 0 or below are ignored.
void SpriteDrawOrder::place(int32_t handle, uint32_t page) {
    if (handle <= 0) return;
    const std::lock_guard lock(mutex_);
    placed_[static_cast<uint32_t>(handle) & (handle_max_slots - 1)] = Placed{handle, page};
    ++revision_;
}

void SpriteDrawOrder::forget(int32_t handle) {
    if (handle <= 0) return;
    const std::lock_guard lock(mutex_);
    Placed& entry = placed_[static_cast<uint32_t>(handle) & (handle_max_slots - 1)];
    // The slot is cleared only if it still holds this handle, so a newer handle sharing the slot
    // survives; pairs with the handle on either side are erased.
    if (entry.handle == handle) entry = Placed{};
    std::erase_if(weights_, [&](const auto& w) { return w.first.first == handle || w.first.second == handle; });
    if (previous_ == handle) previous_ = 0;
    ++revision_;
}

void SpriteDrawOrder::changed() {
    const std::lock_guard lock(mutex_);
    ++revision_;
}

void SpriteDrawOrder::begin_frame() {
    const std::lock_guard lock(mutex_);
    previous_ = 0;
    switches_ = 0;
    weights_changed_ = false;
}

// Counts the pair (previous, current): the first draw of a frame and repeats of one handle count
// nothing; e.g. A, B, A on pages 0, 1, 0 gives two switches and one weight each for (A, B) and (B,
// A).
void SpriteDrawOrder::note(int32_t handle) {
    const std::lock_guard lock(mutex_);
    const Placed* now = placed_locked(handle);
    if (now == nullptr) return;  // not a sprite of the table
    const int32_t previous = previous_;
    previous_ = handle;
    if (previous == 0 || previous == handle) return;
    const Placed* before = placed_locked(previous);
    if (before != nullptr && before->page != now->page) ++switches_;
    const auto key = std::make_pair(previous, handle);
    auto it = weights_.find(key);
    if (it == weights_.end()) {
        // Once max_pairs is reached, new pairs are dropped, but known pairs still grow until
        // max_weight.
        if (weights_.size() >= max_pairs) return;
        it = weights_.emplace(key, 0).first;
    }
    if (it->second < max_weight) {
        ++it->second;
        weights_changed_ = true;
    }
}

void SpriteDrawOrder::end_frame() {
    const std::lock_guard lock(mutex_);
    last_switches_ = switches_;
    // The revision moves only if a weight grew, so readers rebuild just when counts changed.
    if (weights_changed_) ++revision_;
    previous_ = 0;
    switches_ = 0;
    weights_changed_ = false;
}

uint32_t SpriteDrawOrder::last_frame_page_switches() {
    const std::lock_guard lock(mutex_);
    return last_switches_;
}

uint64_t SpriteDrawOrder::revision() {
    const std::lock_guard lock(mutex_);
    return revision_;
}

std::vector<TesselNativeAtlasPairV1> SpriteDrawOrder::pairs(uint64_t& revision) {
    std::vector<TesselNativeAtlasPairV1> out;
    const std::lock_guard lock(mutex_);
    out.reserve(weights_.size());
    for (const auto& [key, weight] : weights_) out.push_back(TesselNativeAtlasPairV1{key.first, key.second, weight});
    // The revision is read under the same lock as the copy, so it matches the pairs returned.
    revision = revision_;
    return out;
}

const SpriteDrawOrder::Placed* SpriteDrawOrder::placed_locked(int32_t handle) const {
    if (handle <= 0) return nullptr;
    const Placed& entry = placed_[static_cast<uint32_t>(handle) & (handle_max_slots - 1)];
    return entry.handle == handle ? &entry : nullptr;
}

// Opening the frame resets the per-frame counts; the destructor publishes them.
SpriteDrawFrame::SpriteDrawFrame() { sprite_store().draw_order().begin_frame(); }

SpriteDrawFrame::~SpriteDrawFrame() { sprite_store().draw_order().end_frame(); }

void note_sprite_draw(int32_t handle) { sprite_store().draw_order().note(handle); }

}  // namespace tessel::gfxrt
