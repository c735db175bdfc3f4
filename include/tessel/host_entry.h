/* The runtime's C ABI for hosts that swap guest code while it runs: the entry targets record, the
 * trampolines that always lead to the active targets, and the guest's refusal of a code swap.
 *
 * Nothing here unwinds. A trampoline without a usable target returns -1 and calls nothing. */
#ifndef TESSEL_HOST_ENTRY_H
#define TESSEL_HOST_ENTRY_H

#include <stdint.h>

#include "export.h"

/** A guest entry point without arguments returning an i32 (main, tick, render). */
typedef int32_t (*tessel_guest_entry_fn)(void);
/** A guest function without arguments or result (before_render, on_code_swap). */
typedef void (*tessel_guest_void_fn)(void);
/** The framed render's closing call: takes render's result, returns what the trampoline returns. */
typedef int32_t (*tessel_guest_after_render_fn)(int32_t);

/** render_mode values; TESSEL_RENDER_MODE_NONE marks a record returned by value where none is active. */
#define TESSEL_RENDER_MODE_PLAIN 0
#define TESSEL_RENDER_MODE_FRAMED 1
#define TESSEL_RENDER_MODE_NONE 2

/** Host entry targets: ten machine words. Function members are optional (absent when null); the flag
 *  members use bit 0 only. */
typedef struct TesselJitHostEntryTargets {
    uintptr_t render_mode;                     /* TESSEL_RENDER_MODE_PLAIN or _FRAMED */
    tessel_guest_void_fn before_render;        /* framed mode: called before render */
    uintptr_t render_framed;                   /* bit 0: the render entry expects the framed protocol */
    tessel_guest_after_render_fn after_render; /* framed mode: called with render's result */
    uintptr_t on_code_swap_enabled;            /* bit 0: on_code_swap runs on a code swap */
    tessel_guest_void_fn on_code_swap;         /* the guest's code swap hook */
    uint64_t revision;                         /* publication number; a newer record has a greater one */
    tessel_guest_entry_fn main;
    tessel_guest_entry_fn tick;
    tessel_guest_entry_fn render;
} TesselJitHostEntryTargets;

TESSEL_BEGIN_C

/** Call the active record's main or tick; -1 without an active record or without that target. */
TESSEL_EXPORT int32_t tessel_jit_host_main_trampoline(void) TESSEL_NOEXCEPT;
TESSEL_EXPORT int32_t tessel_jit_host_tick_trampoline(void) TESSEL_NOEXCEPT;
/** Plain mode: render's result (render present, framed bit clear), else -1. Framed mode (framed bit
 *  set, else -1): before_render, then render (or -1 without it), then after_render with that value,
 *  whose result is returned; -1 without after_render. -1 without an active record. */
TESSEL_EXPORT int32_t tessel_jit_host_render_trampoline(void) TESSEL_NOEXCEPT;
/** Runs the active record's on_code_swap when it is present and enabled, with link requests
 *  suppressed on this thread meanwhile. */
TESSEL_EXPORT void tessel_jit_host_on_code_swap_trampoline(void) TESSEL_NOEXCEPT;

/** Called by guest code inside its code swap hook, on the thread running it: refuses the swap with
 *  "hook requested rejection". */
TESSEL_EXPORT void tessel_jit_reject_code_swap(void) TESSEL_NOEXCEPT;

TESSEL_END_C

#endif
