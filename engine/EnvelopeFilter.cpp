#include "EnvelopeFilter.h"

namespace pluvo
{
void EnvelopeFilter::prepare(double) {}
void EnvelopeFilter::reset()
{
    updateCounter = 0;
    initialised = false;
}
float EnvelopeFilter::tickChannel(Channel&, float x) { return x; }
void EnvelopeFilter::setAmount(float) {}
} // namespace pluvo
