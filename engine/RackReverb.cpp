#include "RackReverb.h"

namespace pluvo
{
void RackReverb::prepare(float) {}
void RackReverb::reset() {}
Stereo RackReverb::tick(Stereo x, double) { return x; }
} // namespace pluvo
