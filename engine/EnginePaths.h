#pragma once

namespace pluvo
{
struct Engine;

// The engine's block path as built for each instruction set (BlockPath.cpp):
// the plain path stage by stage over runs of frames, the same samples.
namespace blocks
{
void runBlocks(Engine& e, float* left, float* right, int numSamples, bool active);
}
namespace avx2
{
void runBlocks(Engine& e, float* left, float* right, int numSamples, bool active);
}
namespace avx512
{
void runBlocks(Engine& e, float* left, float* right, int numSamples, bool active);
}
} // namespace pluvo
