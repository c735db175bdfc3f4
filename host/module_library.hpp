// The module as the host sees it: a shared library with four entry points whose state, once bound,
// is found through the runtime registry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>
#include <string>

#include "tessel/command_stream.h"
#include "tessel/host_entry.h"
#include "tessel/host_frame.h"
#include "tessel/module.h"
#include "tessel_dynload/result.hpp"

namespace host {

/** The module's entry points. The host calls them through the runtime's trampolines, which always lead
 *  to the build published last, so a swapped-in build takes over from the next call on. */
enum class Entry { main, tick, render };

/** Calls the entry point of the published build; -1 when none is published. */
int32_t call_entry(Entry entry);

/** An opened and bound module. Move-only; closes the library when dropped. */
class ModuleLibrary {
public:
    /** Opens the module at path (a path with a folder part; the file is checked as an ELF shared library
     *  lying whole within the file before it is mapped), resolves its entry points, binds its state and
     *  finds the host and command-stream arrays in the registry. Errors name the file and the reason: the
     *  file named, when path is a copy of it, else path. */
    static tessel::Result<ModuleLibrary> open(const std::filesystem::path& path,
                                              const std::filesystem::path& named = {});

    ModuleLibrary(ModuleLibrary&& other) noexcept;
    ModuleLibrary& operator=(ModuleLibrary&&) = delete;
    ~ModuleLibrary();

    std::span<int32_t, TESSEL_HOST_I32_CAPACITY> host_i32() const {
        return std::span<int32_t, TESSEL_HOST_I32_CAPACITY>(host_i32_, TESSEL_HOST_I32_CAPACITY);
    }
    std::span<float, TESSEL_HOST_F32_CAPACITY> host_f32() const {
        return std::span<float, TESSEL_HOST_F32_CAPACITY>(host_f32_, TESSEL_HOST_F32_CAPACITY);
    }
    std::span<const int32_t, TESSEL_GFX_I32_CAPACITY> cmd_i32() const {
        return std::span<const int32_t, TESSEL_GFX_I32_CAPACITY>(cmd_i32_, TESSEL_GFX_I32_CAPACITY);
    }
    std::span<const float, TESSEL_GFX_F32_CAPACITY> cmd_f32() const {
        return std::span<const float, TESSEL_GFX_F32_CAPACITY>(cmd_f32_, TESSEL_GFX_F32_CAPACITY);
    }
    std::span<const uint8_t, TESSEL_GFX_U8_CAPACITY> cmd_u8() const {
        return std::span<const uint8_t, TESSEL_GFX_U8_CAPACITY>(cmd_u8_, TESSEL_GFX_U8_CAPACITY);
    }

    /** The four request words: sequence, flags, width px, height px. */
    void read_requests(int32_t (&words)[4]) const;
    /** Sets the four request words. */
    void write_requests(const int32_t (&words)[4]) const;

    /** Size of the module's replay record, its whole state; 0 when it does not export the record. */
    int32_t state_record_size() const { return record_size_ != nullptr ? record_size_() : 0; }
    /** Writes the replay record into record, resized to fit: false when there is none or it fails. */
    bool write_state_record(std::vector<uint8_t>& record) const;
    /** Puts a replay record into the module: false when it has none or refuses this one. */
    bool restore_state_record(std::span<const uint8_t> record) const;

    /** Address of another symbol the module exports, or null. */
    void* symbol(const char* name) const;

    /** The file the module was opened from. */
    const std::filesystem::path& path() const { return path_; }

    /** Binds the module's state again (after the registry was given to another module) and finds the
     *  host and command-stream arrays. */
    tessel::Status bind();

    /** Becomes next, keeping this object's identity for those holding it, and returns the module it was;
     *  the registry stays as next left it. */
    ModuleLibrary exchange(ModuleLibrary&& next);

    /** Entry targets of this module: plain render, and its exported on_code_swap hook if it has one. */
    TesselJitHostEntryTargets entry_targets(uint64_t revision) const;

private:
    ModuleLibrary() = default;

    void* handle_ = nullptr;
    std::filesystem::path path_;
    tessel_bind_fn bind_ = nullptr;
    using RecordRestore = int32_t (*)(const uint8_t*, int32_t);
    tessel_replay_size_fn record_size_ = nullptr;  // the replay record's entry points: all three or none
    tessel_replay_io_fn record_write_ = nullptr;
    RecordRestore record_restore_ = nullptr;
    tessel_entry_fn main_ = nullptr;
    tessel_entry_fn tick_ = nullptr;
    tessel_entry_fn render_ = nullptr;
    int32_t* host_i32_ = nullptr;
    float* host_f32_ = nullptr;
    const int32_t* cmd_i32_ = nullptr;
    const float* cmd_f32_ = nullptr;
    const uint8_t* cmd_u8_ = nullptr;
};

}  // namespace host
