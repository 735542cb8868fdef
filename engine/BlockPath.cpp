// Compiled once for the baseline instruction set and once for each wider one
// (engine/CMakeLists.txt), each copy in its own namespace.
#define PLUVO_BLOCK_PATH
#include "BlockPath.h"
#include "EnginePaths.h"

#ifndef PLUVO_PATH
#define PLUVO_PATH blocks
#endif

namespace pluvo::PLUVO_PATH
{
namespace
{
__attribute__((noinline)) void front(Engine& e, float* l, float* r, int count)
{
    frontStages(e, l, r, count);
}

__attribute__((noinline)) void back(Engine& e, const Stereo* x, float* l, float* r, int count)
{
    backStages(e, x, l, r, count);
}
} // namespace

void runBlocks(Engine& e, float* left, float* right, int numSamples, bool active)
{
    processBlocks(e, left, right, numSamples, active, front, back);
}
} // namespace pluvo::PLUVO_PATH
