#pragma once

#include "RunCode.h"
#include "Compressor.h"

namespace pluvo
{
PLUVO_INLINE void Compressor::tickRun(float* left, float* right, int count)
{
    mapLanes<Lanes4>(left, count, compressor::limit, left);
    mapLanes<Lanes4>(right, count, compressor::limit, right);
    float values[maxRun];
    mapLanes16(values, count, compressor::power, left, right);

    for (int i = 0; i < count; ++i)
        values[i] = detect(values[i]);
    log2s(values, values, count);

    const float* exp2Table = legacyExp2Table();
    for (int i = 0; i < count; ++i)
        values[i] = follow(exp2Table, values[i] * 0.16666667f);
    const float trim = outputGain;
    const auto trimmed = [trim](auto x, auto g) PLUVO_INLINE_LAMBDA { return compressor::apply(x, g, trim); };
    mapLanes16(left, count, trimmed, left, values);
    mapLanes16(right, count, trimmed, right, values);
}

PLUVO_INLINE void Compressor::log2s(const float* x, float* out, int count)
{
    // On a positive normal x = 2^k m with m in [sqrt(1/2), sqrt(2)), log2 x =
    // k + (2 / ln 2) atanh(t) with t = (m - 1) / (m + 1), |t| < 0.1716: the
    // series to t^19 in double precision is within 2^-49 of it (relative),
    // a few units in the last place of a double. Rounded to single precision
    // that is the correctly rounded float, as the library's log2 rounded to
    // single precision is, unless the value lies within 256 units in the last
    // place of a double of a point halfway between two floats: those lanes,
    // and zero, subnormal, negative and non-finite inputs, take the
    // library's log2 itself. Four lanes at a time, so that the comparisons
    // are vector code on every path.
    for (int start = 0; start < count; start += 4)
    {
        const int n = count - start < 4 ? count - start : 4;
        Lanes4 xf { 1.0f, 1.0f, 1.0f, 1.0f }; // unused lanes hold 1
        loadFirst(xf, x + start, n);
        const Ints4 bits = (Ints4) xf;
        // The exponent's arithmetic wraps in unsigned lanes (a negative
        // input's bits would overflow a signed lane); k is signed only for
        // the arithmetic shift.
        typedef uint32_t Words4 __attribute__((vector_size(16)));
        const Words4 word = (Words4) xf;
        const Ints4 k = (Ints4) (word - 0x3F3504F3u) >> 23;
        const Doubles4 m = __builtin_convertvector((Lanes4) (word - ((Words4) k << 23)), Doubles4);
        const Doubles4 t = (m - 1.0) / (m + 1.0);
        const Doubles4 t2 = t * t;
        Doubles4 series {};
        series += 1.0 / 19.0;
        for (const double c :
             { 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0 })
            series = series * t2 + c;
        const Doubles4 r = __builtin_convertvector(k, Doubles4) + (t * series) * 2.8853900817779268; // 2 / ln 2
        // The bits of r below single precision, against the halfway point.
        const Ints4 below = (__builtin_convertvector((Bits4) r, Ints4) & 0x1FFFFFFF) - 0x10000000;
        const Ints4 hard = (bits < 0x00800000) | (bits > 0x7F7FFFFF) | ((below >= -256) & (below <= 256));
        const Lanes4 rounded = __builtin_convertvector(r, Lanes4);
        if ((hard[0] | hard[1] | hard[2] | hard[3]) == 0)
        {
            storeFirst(out + start, rounded, n);
            continue;
        }
        for (int i = 0; i < n; ++i)
            out[start + i] = hard[i] ? (float) std::log2((double) x[start + i]) : rounded[i];
    }
}
} // namespace pluvo
