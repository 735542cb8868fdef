// Engine.h exposes the engine without the reverb's vector code: the
// processor's and editor's sources that include it compile no lane types.
// This file fails to compile when Engine.h brings in Lanes.h's types.
#include <type_traits>

#include "Engine.h"

namespace light
{
// Found by pluvo::X below only when pluvo declares no X of its own.
struct Lanes4;
struct Lanes8;
struct Lanes16;
struct Mask8;
struct Mask16;
} // namespace light

namespace pluvo
{
using namespace light;
}

static_assert(std::is_same_v<pluvo::Lanes4, light::Lanes4> && std::is_same_v<pluvo::Lanes8, light::Lanes8>
                  && std::is_same_v<pluvo::Lanes16, light::Lanes16> && std::is_same_v<pluvo::Mask8, light::Mask8>
                  && std::is_same_v<pluvo::Mask16, light::Mask16>,
              "Engine.h pulls in the lane types (Lanes.h)");
