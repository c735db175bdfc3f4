/* The runtime's C ABI for instrumented code: profiling regions and debugger hooks.
 *
 * A development host switches these on through the runtime's library operations; while they are off
 * every function here returns after one flag test, so instrumented code can keep its calls in place.
 * Nothing here unwinds. */
#ifndef TESSEL_DEVTOOLS_H
#define TESSEL_DEVTOOLS_H

#include <stdint.h>

#include "export.h"

TESSEL_BEGIN_C

/* Profiling: bracket each profiled region with enter and leave of the same site id. A leave whose
 * site is not the innermost open region's drops every open region of the thread. */
TESSEL_EXPORT void tessel_jit_profile_frame_enter(uint32_t site) TESSEL_NOEXCEPT;
TESSEL_EXPORT void tessel_jit_profile_frame_leave(uint32_t site) TESSEL_NOEXCEPT;

/* Debugging: function entries and exits, the values of the current call's variables (slot → value,
 * with a type code of the code generator's choosing) and each statement about to run. The statement
 * hook blocks while the debugger holds the program stopped there. */
TESSEL_EXPORT void tessel_jit_debug_frame_enter(uint32_t function_id) TESSEL_NOEXCEPT;
TESSEL_EXPORT void tessel_jit_debug_frame_leave(uint32_t function_id) TESSEL_NOEXCEPT;
TESSEL_EXPORT void tessel_jit_debug_values_begin(void) TESSEL_NOEXCEPT;
TESSEL_EXPORT void tessel_jit_debug_value_i64(uint32_t slot, uint32_t type_code, int64_t value) TESSEL_NOEXCEPT;
TESSEL_EXPORT void tessel_jit_debug_value_f64(uint32_t slot, uint32_t type_code, double value) TESSEL_NOEXCEPT;
TESSEL_EXPORT void tessel_jit_debug_statement(uint32_t unit_id, uint32_t line) TESSEL_NOEXCEPT;

TESSEL_END_C

#endif
