#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Inline.h"

namespace pluvo
{
// Four single-precision lanes (GCC/Clang vector extension). Every operation
// acts on each lane on its own with ordinary IEEE rounding, so a lane gives
// exactly the result of the same scalar expression.
typedef float Lanes4 __attribute__((vector_size(16)));

// Sixteen single-precision lanes: one vector on AVX-512, two on AVX2, four
// on the baseline; lane by lane the same arithmetic either way.
typedef float Lanes16 __attribute__((vector_size(64)));

// Sixteen-lane vectors only pass between always-inlined functions, so the
// calling convention for them (which differs with and without AVX-512) never
// applies; the targets that compile this code build without GCC's note about
// it (pluvo_run_code in engine/CMakeLists.txt).

// A vector of any of the lane types (or a float) from memory, and back.
template <typename V>
PLUVO_INLINE V loadAs(const float* p) noexcept
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
PLUVO_INLINE void storeFrom(float* p, const V& v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

// The first n lanes of v from p, and back (n at most the vector's width); v's
// other lanes keep their values. A whole vector moves in one piece.
template <typename V>
PLUVO_INLINE void loadFirst(V& v, const float* p, int n) noexcept
{
    if (static_cast<std::size_t>(n) * sizeof(float) == sizeof v)
        std::memcpy(&v, p, sizeof v);
    else
        std::memcpy(&v, p, sizeof(float) * static_cast<std::size_t>(n));
}

template <typename V>
PLUVO_INLINE void storeFirst(float* p, const V& v, int n) noexcept
{
    if (static_cast<std::size_t>(n) * sizeof(float) == sizeof v)
        std::memcpy(p, &v, sizeof v);
    else
        std::memcpy(p, &v, sizeof(float) * static_cast<std::size_t>(n));
}

PLUVO_INLINE Lanes16 broadcast16(float x) noexcept
{
    return Lanes16 { x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x };
}

// A set of ten values in lanes 0 to 9, lane i holding value(i); lanes 10 to
// 15 are 0. Building the vector from the separate values (rather than storing
// them to an array and loading it whole) spares the processor a wide load of
// memory just written by narrow stores, which it cannot forward.
template <typename Value>
PLUVO_INLINE Lanes16 tenLanes(Value value) noexcept
{
    return Lanes16 { value(0), value(1), value(2), value(3), value(4), value(5), value(6), value(7),
                     value(8), value(9), 0.0f,     0.0f,     0.0f,     0.0f,     0.0f,     0.0f };
}

// A ten-by-ten matrix times a vector: out[i] is the sum of columns[j][i] *
// value(j), added in column order j = 0 .. 9. Lanes 10 to 15 of each column
// and of out are padding.
template <typename Value>
PLUVO_INLINE void mixTen(const float (&columns)[10][16], Value value, float (&out)[16]) noexcept
{
    Lanes16 sum {};
    for (int j = 0; j < 10; ++j)
        sum = sum + loadAs<Lanes16>(columns[j]) * broadcast16(value(j));
    storeFrom(out, sum);
}

// Eight single-precision lanes: one vector on AVX2 and AVX-512, two on the
// baseline. Used for runs of eight frames of one line, lane by lane the same
// arithmetic as the frame-by-frame code.
typedef float Lanes8 __attribute__((vector_size(32)));
// Lane masks and lane indices for Lanes8 (comparisons, selects, shuffles).
typedef int Mask8 __attribute__((vector_size(32)));

PLUVO_INLINE Lanes8 broadcast8(float x) noexcept
{
    return Lanes8 { x, x, x, x, x, x, x, x };
}

// Eight values in lanes 0 to 7, lane l holding value(l).
template <typename Value>
PLUVO_INLINE Lanes8 eightLanes(Value value) noexcept
{
    return Lanes8 { value(0), value(1), value(2), value(3), value(4), value(5), value(6), value(7) };
}

// Eight vectors of eight lanes, rows[0] to rows[7], transposed: rows[i][l]
// moves to rows[l][i].
// Pairs of rows are interleaved, then pairs of pairs, then halves swapped
// (shuffles only, no arithmetic).
PLUVO_INLINE void transpose8(Lanes8* rows) noexcept
{
    Lanes8 t[8];
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = __builtin_shuffle(rows[i], rows[i + 1], Mask8 { 0, 8, 1, 9, 4, 12, 5, 13 });
        t[i + 1] = __builtin_shuffle(rows[i], rows[i + 1], Mask8 { 2, 10, 3, 11, 6, 14, 7, 15 });
    }
    Lanes8 u[8];
    for (int i = 0; i < 8; i += 4)
    {
        u[i] = __builtin_shuffle(t[i], t[i + 2], Mask8 { 0, 1, 8, 9, 4, 5, 12, 13 });
        u[i + 1] = __builtin_shuffle(t[i], t[i + 2], Mask8 { 2, 3, 10, 11, 6, 7, 14, 15 });
        u[i + 2] = __builtin_shuffle(t[i + 1], t[i + 3], Mask8 { 0, 1, 8, 9, 4, 5, 12, 13 });
        u[i + 3] = __builtin_shuffle(t[i + 1], t[i + 3], Mask8 { 2, 3, 10, 11, 6, 7, 14, 15 });
    }
    for (int i = 0; i < 4; ++i)
    {
        rows[i] = __builtin_shuffle(u[i], u[i + 4], Mask8 { 0, 1, 2, 3, 8, 9, 10, 11 });
        rows[i + 4] = __builtin_shuffle(u[i], u[i + 4], Mask8 { 4, 5, 6, 7, 12, 13, 14, 15 });
    }
}

// Lane masks and whole numbers for Lanes16 (comparisons, selects, conversions).
typedef int Mask16 __attribute__((vector_size(64)));

// out[i] = f(in[i]...) for i = 0 .. count - 1: as many frames at a time as
// the vector type V holds, the rest one by one as floats. f is written once
// for both, so each lane computes exactly what the scalar expression does.
// out may be one of the inputs (each group is loaded before it is stored).
// Comparisons and selections only stay vector code in vectors the processor
// has (Lanes4 on every path); arithmetic is split into them from Lanes16.
template <typename V, typename F, typename... In>
PLUVO_INLINE void mapLanes(float* out, int count, F f, const In*... in) noexcept
{
    constexpr int width = static_cast<int>(sizeof(V) / sizeof(float));
    int i = 0;
    for (; i + width <= count; i += width)
        storeFrom(out + i, f(loadAs<V>(in + i)...));
    for (; i < count; ++i)
        out[i] = f(in[i]...);
}

// mapLanes sixteen frames at a time.
template <typename F, typename... In>
PLUVO_INLINE void mapLanes16(float* out, int count, F f, const In*... in) noexcept
{
    mapLanes<Lanes16>(out, count, f, in...);
}

// Eight floats (Lanes8), their eight doubles side by side, and lanes of 32
// and 64 bits (casts between vectors of one size keep the bits).
typedef double Doubles8 __attribute__((vector_size(64)));
typedef Mask8 Ints8;
typedef int64_t Bits8 __attribute__((vector_size(64)));
// The same for four.
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef int64_t Bits4 __attribute__((vector_size(32)));
} // namespace pluvo
