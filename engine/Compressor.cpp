#include "Compressor.h"

namespace pluvo
{
void Compressor::prepare(double) {}
void Compressor::reset() {}
Stereo Compressor::tick(Stereo x) { return x; }
void Compressor::amount(double) {}
} // namespace pluvo
