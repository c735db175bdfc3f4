// Opening and binding the module.
#include "host/module_library.hpp"

#include <dlfcn.h>

#include <optional>
#include <string>
#include <utility>

#include "host/module_file.hpp"
#include "tessel/build_identity.h"
#include "tessel/fnv1a.h"
#include "tessel/host_entry.h"
#include "tessel/jit.h"
#include "tessel_dynload/graphics_api.hpp"
#include "tessel_dynload/tessel_dynload.hpp"

namespace host {

namespace {

// Name hashes of the request globals, in the order read_requests and write_requests use for
// words[0] to words[3].
constexpr int32_t kRequestNames[4] = {
    tessel::name_hash("host_req_seq"),
    tessel::name_hash("host_req_flags"),
    tessel::name_hash("host_req_window_w_px"),
    tessel::name_hash("host_req_window_h_px"),
};

/** Whether the module was built with the host's C-ABI headers and compiler: none, or why not. */
std::optional<std::string> interface_problem(void* handle) {
    using Fingerprint = const char* (*)();
    // Looked up in the already opened library, so this check runs after dlopen has mapped the
    // module and run its initializers.
    auto fingerprint = reinterpret_cast<Fingerprint>(dlsym(handle, "tessel_module_interface_fingerprint"));
    if (fingerprint == nullptr) return "it does not export tessel_module_interface_fingerprint";
    const char* text = fingerprint();
    if (text == nullptr || !tessel::is_verified_build_fingerprint(text)) {
        return "its interface fingerprint is not 64 hexadecimal digits";
    }
    // Verified: 64 hexadecimal digits after the leading white space.
    std::string_view found = text;
    // Drops the leading white space the verifier allows and keeps exactly the 64 digits, so
    // anything after them takes no part in the comparison.
    found = found.substr(found.find_first_not_of(" \t\n\v\f\r"), 64);
    if (found != TESSEL_INTERFACE_FINGERPRINT) {
        return std::string("interface fingerprint mismatch: the host is '") + TESSEL_INTERFACE_FINGERPRINT +
               "' but the module is '" + std::string(found) + "'";
    }
    return std::nullopt;
}

}  // namespace

int32_t call_entry(Entry entry) {
    switch (entry) {
        case Entry::main: return tessel_jit_host_main_trampoline();
        case Entry::tick: return tessel_jit_host_tick_trampoline();
        case Entry::render: return tessel_jit_host_render_trampoline();
    }
    // Reached only for a value outside the three enumerators.
    return -1;
}

tessel::Result<ModuleLibrary> ModuleLibrary::open(const std::filesystem::path& path,
                                                  const std::filesystem::path& named) {
    using R = tessel::Result<ModuleLibrary>;
    // Example: path /tmp/copy.so with named build/mod.so gives the prefix 'cannot load the module
    // build/mod.so: '.
    const std::string where = "cannot load the module " + (named.empty() ? path : named).string() + ": ";
    // dlopen looks a bare name up on the loader's search path; the file checked must be the one loaded.
    if (!path.has_parent_path()) return R::failure(where + "give the module as a path");
    // Must come before dlopen, since a file that fails here would otherwise be mapped.
    if (auto problem = module_file_problem(path)) return R::failure(where + *problem);
    // The module is built for x86-64-v2; on an older processor its first instructions would fault.
    if (!__builtin_cpu_supports("x86-64-v2")) {
        return R::failure(where + "it needs an x86-64-v2 processor (SSE4.2 and POPCNT), and this one is older");
    }

    ModuleLibrary m;
    // RTLD_NOW resolves every undefined symbol now, so a missing dependency fails here rather than
    // at the first call; RTLD_LOCAL keeps the module's symbols out of lookups made for other
    // libraries.
    m.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m.handle_ == nullptr) return R::failure(where + dlerror());

    m.bind_ = reinterpret_cast<tessel_bind_fn>(dlsym(m.handle_, "tessel_aot_bind_runtime_globals"));
    m.record_size_ = reinterpret_cast<tessel_replay_size_fn>(dlsym(m.handle_, "tessel_replay_state_snapshot_size"));
    m.record_write_ = reinterpret_cast<tessel_replay_io_fn>(dlsym(m.handle_, "tessel_replay_state_snapshot_write"));
    m.record_restore_ = reinterpret_cast<RecordRestore>(dlsym(m.handle_, "tessel_replay_state_snapshot_restore"));
    // The replay record is all or nothing: if any of the three is absent, all are cleared, so
    // state_record_size reports 0 and restore_state_record refuses.
    if (m.record_size_ == nullptr || m.record_write_ == nullptr || m.record_restore_ == nullptr) {
        m.record_size_ = nullptr, m.record_write_ = nullptr, m.record_restore_ = nullptr;
    }
    m.main_ = reinterpret_cast<tessel_entry_fn>(dlsym(m.handle_, "main"));
    m.tick_ = reinterpret_cast<tessel_entry_fn>(dlsym(m.handle_, "tick"));
    m.render_ = reinterpret_cast<tessel_entry_fn>(dlsym(m.handle_, "render"));
    // Gathers every missing required symbol before failing, so one message lists them all, such as
    // 'main, render'.
    std::string missing;
    const std::pair<const char*, bool> entries[] = {{"tessel_aot_bind_runtime_globals", m.bind_ != nullptr},
                                                    {"main", m.main_ != nullptr},
                                                    {"tick", m.tick_ != nullptr},
                                                    {"render", m.render_ != nullptr}};
    for (const auto& [name, found] : entries) {
        if (!found) missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty()) return R::failure(where + "it lacks the entry points it must export: " + missing);
    // Checked after the entry points, so a library lacking them is reported for that first.
    if (auto problem = interface_problem(m.handle_)) return R::failure(where + *problem);

    m.path_ = path;
    // On failure m is dropped here; its destructor clears the registry and closes the library.
    if (auto bound = m.bind(); !bound.ok()) return R::failure(where + bound.error());
    return R(std::move(m));
}

tessel::Status ModuleLibrary::bind() {
    // The module's bind function runs first, so that the registry lookups below can find its
    // arrays.
    bind_();
    host_i32_ = tessel_jit_global_i32_array_ptr(tessel::name_hash("host_i32"), 0, TESSEL_HOST_I32_CAPACITY);
    host_f32_ = tessel_jit_global_f32_array_ptr(tessel::name_hash("host_f32"), 0, TESSEL_HOST_F32_CAPACITY);
    // An array registered with fewer elements than the given count counts as absent, since
    // cmd_i32, cmd_f32 and cmd_u8 return spans of exactly their capacity.
    auto storage = [](TesselJitStorageKind kind, const char* name, std::size_t count) -> void* {
        auto s = tessel::registered_storage(kind, tessel::name_hash(name), 0);
        return s.ok() && s.value().count >= count ? s.value().address : nullptr;
    };
    cmd_i32_ = static_cast<const int32_t*>(storage(TESSEL_JIT_I32, "gfx_cmd_i32", TESSEL_GFX_I32_CAPACITY));
    cmd_f32_ = static_cast<const float*>(storage(TESSEL_JIT_F32, "gfx_cmd_f32", TESSEL_GFX_F32_CAPACITY));
    cmd_u8_ = static_cast<const uint8_t*>(storage(TESSEL_JIT_U8, "gfx_cmd_u8", TESSEL_GFX_U8_CAPACITY));
    // All five must be found; the span accessors build their spans from these pointers without
    // checking them.
    if (host_i32_ == nullptr || host_f32_ == nullptr || cmd_i32_ == nullptr || cmd_f32_ == nullptr ||
        cmd_u8_ == nullptr) {
        return tessel::Status::failure("binding did not register the host input and command-stream arrays");
    }
    return {};
}

ModuleLibrary ModuleLibrary::exchange(ModuleLibrary&& next) {
    // The current contents move into was, leaving this object with a null handle, so nothing it
    // held is closed while the fields below take next's.
    ModuleLibrary was(std::move(*this));
    // Nulling next's handle makes next's destructor return early, so it neither closes the library
    // nor clears the registry.
    handle_ = std::exchange(next.handle_, nullptr);
    path_ = std::move(next.path_);
    // The plain pointers are copied; they belong to the library whose handle moved along with
    // them.
    bind_ = next.bind_;
    record_size_ = next.record_size_;
    record_write_ = next.record_write_;
    record_restore_ = next.record_restore_;
    main_ = next.main_;
    tick_ = next.tick_;
    render_ = next.render_;
    host_i32_ = next.host_i32_;
    host_f32_ = next.host_f32_;
    cmd_i32_ = next.cmd_i32_;
    cmd_f32_ = next.cmd_f32_;
    cmd_u8_ = next.cmd_u8_;
    return was;
}

TesselJitHostEntryTargets ModuleLibrary::entry_targets(uint64_t revision) const {
    TesselJitHostEntryTargets t{};
    t.render_mode = TESSEL_RENDER_MODE_PLAIN;
    t.revision = revision;
    t.main = main_;
    t.tick = tick_;
    t.render = render_;
    // Looked up on each call; a module without on_code_swap gets a null hook and an enabled flag
    // of 0.
    t.on_code_swap = reinterpret_cast<tessel_guest_void_fn>(symbol("on_code_swap"));
    t.on_code_swap_enabled = t.on_code_swap != nullptr ? 1 : 0;
    return t;
}

// Nulling other's handle makes the moved-from object's destructor a no-op; every other field is
// copied as it stands.
ModuleLibrary::ModuleLibrary(ModuleLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      bind_(other.bind_),
      record_size_(other.record_size_),
      record_write_(other.record_write_),
      record_restore_(other.record_restore_),
      main_(other.main_),
      tick_(other.tick_),
      render_(other.render_),
      host_i32_(other.host_i32_),
      host_f32_(other.host_f32_),
      cmd_i32_(other.cmd_i32_),
      cmd_f32_(other.cmd_f32_),
      cmd_u8_(other.cmd_u8_) {}

ModuleLibrary::~ModuleLibrary() {
    // A moved-from object owns no library and has nothing to clear or close.
    if (handle_ == nullptr) return;
    // The registry borrows the module's memory: forget it before the library goes.
    tessel::clear_registered_global_memory();
    dlclose(handle_);
}

void* ModuleLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

void ModuleLibrary::read_requests(int32_t (&words)[4]) const {
    // Reads go through the runtime's globals by name hash, not through a stored pointer.
    for (int i = 0; i < 4; ++i) words[i] = tessel_jit_global_i32_load(kRequestNames[i]);
}

void ModuleLibrary::write_requests(const int32_t (&words)[4]) const {
    for (int i = 0; i < 4; ++i) tessel_jit_global_i32_store(kRequestNames[i], words[i]);
}

bool ModuleLibrary::write_state_record(std::vector<uint8_t>& record) const {
    const int32_t size = state_record_size();
    // A size of 0 also covers a module without the record functions, so record_write_ is not
    // called when it is null.
    if (size <= 0) return false;
    record.resize(static_cast<std::size_t>(size));
    // Success needs the module to report writing exactly size bytes.
    return record_write_(record.data(), size) == size;
}

bool ModuleLibrary::restore_state_record(std::span<const uint8_t> record) const {
    const auto size = static_cast<int32_t>(record.size());
    // Success needs the module to report taking in exactly the record's byte count.
    return record_restore_ != nullptr && record_restore_(record.data(), size) == size;
}

}  // namespace host
