#pragma once

// The knob's range, shared by the parameter, the window and the artwork that
// the generator draws and the plug-in reads: the parameter "pluvo" runs from
// 0 to knobRangeEnd in its own units, and the artwork holds one picture for
// each whole position from 0 to knobRangeEnd.
namespace ombrin
{
inline constexpr int knobRangeEnd = 127;
inline constexpr int knobPositions = knobRangeEnd + 1;
} // namespace ombrin
