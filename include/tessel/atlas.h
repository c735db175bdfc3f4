/* The runtime's C ABI for hosts that rearrange sprite atlas pages: one optimisation attempt against
 * atlas query, stage and commit functions that the caller hands in (with the signatures of the
 * graphics runtime's tessel_gfx_sprite_atlas_query_v1, _stage_plan_v1 and _commit_plan_v1).
 *
 * Nothing here unwinds or reports errors: every failure only means that the atlas was left as it was. */
#ifndef TESSEL_ATLAS_H
#define TESSEL_ATLAS_H

#include <stdint.h>

#include "export.h"
#include "graphics.h"

TESSEL_BEGIN_C

/** Runs the native atlas optimiser once: 1 when a plan was staged and committed, 0 otherwise, and 0
 *  at once when any of the three functions is null. The runtime queries a snapshot on the first call
 *  and then on every 64th call with the same query function, and tries each snapshot token once. */
TESSEL_EXPORT uint8_t tessel_atlas_optimize_v1(tessel_gfx_sprite_atlas_query_v1_fn query,
                                               tessel_gfx_sprite_atlas_stage_plan_v1_fn stage,
                                               tessel_gfx_sprite_atlas_commit_plan_v1_fn commit) TESSEL_NOEXCEPT;

TESSEL_END_C

#endif
