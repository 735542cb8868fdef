#include "FilterDelay.h"

namespace pluvo
{
void FilterDelay::prepare(double) {}
void FilterDelay::reset() {}
Stereo FilterDelay::tick(Stereo x) { return x; }
void FilterDelay::setTempo(float) {}
void FilterDelay::setGain(float) {}
double delayGain(double) { return 0.0; }
} // namespace pluvo
