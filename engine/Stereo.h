#pragma once

namespace pluvo
{
// One stereo sample frame as it travels between the engine's stages.
struct Stereo
{
    double left = 0.0;
    double right = 0.0;
};
} // namespace pluvo
