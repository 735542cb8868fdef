#include "GrainDelay.h"

namespace pluvo
{
void GrainDelay::prepare(double) {}
void GrainDelay::reset() {}
Stereo GrainDelay::tick(Stereo in) { return in; }
void GrainDelay::setTempo(float) {}
void GrainDelay::setAmount(float) {}
} // namespace pluvo
