#pragma once

// Marks the per-frame code that the engine's processing paths compile into
// their own translation units, each for its own instruction set. Inlining is
// forced so that no out-of-line copy built for a wider instruction set can be
// shared with (and picked by the linker for) a caller built for the baseline.
#define PLUVO_INLINE __attribute__((always_inline)) inline

// The same for a lambda (written after its parameter list): one that takes or
// returns lane vectors then never needs a calling convention for them.
#define PLUVO_INLINE_LAMBDA __attribute__((always_inline))
