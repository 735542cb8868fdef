#pragma once

#include <cstdint>

namespace pluvo
{
// The engine's one opening for tests: a switch for how it clears and a
// count of the work its lazy clears do. A product engine leaves it as
// constructed. Each engine holds one, in its reverb network (the innermost
// part that uses it, which clears inside its own frames); the engine reaches
// it with Engine::probe().
struct Probe
{
    // When set, every clear zeros the delay lines at once, as prepare()
    // does, instead of letting cleared history read as 0 until it is
    // overwritten: the engine's reset, its clear when the amount falls to 1
    // or below, and the reverb stage's clear as it switches on. The
    // reference the lazy clears are checked against.
    bool eagerClear = false;
    // Samples the reverb network's lazy clears have zeroed so far.
    int64_t zeroedSamples = 0;
};
} // namespace pluvo
