// Compiled once for the baseline instruction set and once for each wider one
// (engine/CMakeLists.txt), each copy in its own namespace.
#include "BlockPath.h"

#ifndef PLUVO_PATH
#define PLUVO_PATH blocks
#endif

namespace pluvo::PLUVO_PATH
{
void runBlocks(Engine& e, float* left, float* right, int numSamples, double a, bool active)
{
    processBlocks(e, left, right, numSamples, a, active);
}
} // namespace pluvo::PLUVO_PATH
