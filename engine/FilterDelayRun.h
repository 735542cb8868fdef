#pragma once

#include "RunCode.h"
#include "FilterDelay.h"

#include <utility>

namespace pluvo
{
PLUVO_INLINE void FilterDelay::Path::readRun(double d, int count, float* out) const
{
    // Frame t reads from writeIndex + t: the same kernel row throughout (the
    // position's fraction is that of -d, exactly) and a window one sample on.
    const auto [c, first] = kernel(d);
    const std::size_t start = (std::size_t) (first & mask);
    int t = 0;
    if (start + (std::size_t) (count + kernelTaps - 1) <= fresh.count)
    {
        // Sixteen frames side by side, each summed from the first tap to the last.
        for (; t + 16 <= count; t += 16)
        {
            Lanes16 sum {};
            for (int k = 0; k < kernelTaps; ++k)
                sum = sum + loadAs<Lanes16>(buffer.data() + start + t + k) * c[k];
            storeFrom(out + t, sum);
        }
    }
    for (; t < count; ++t)
        out[t] = sum(c, first + (std::uint64_t) t);
}

PLUVO_INLINE void FilterDelay::tickRun(float* left, float* right, int count)
{
    // Each read lies at least the delay behind its frame: when every delay
    // exceeds the run (and the kernel's reach), no read sees a sample this
    // run writes, and the reads can all go first.
    for (int k = 0; k < 3; ++k)
    {
        if (! (delaySamples[k] >= (double) (count + 9)))
        {
            for (int i = 0; i < count; ++i)
            {
                const Stereo y = tick({ left[i], right[i] });
                left[i] = (float) y.left;
                right[i] = (float) y.right;
            }
            return;
        }
    }
    float reads[3][maxRun];
    for (int k = 0; k < 3; ++k)
        paths[k].readRun(delaySamples[k], count, reads[k]);
    float centres[maxRun];
    mapLanes16(centres, count, filterDelay::centre, left, right);

    // The loop with the three paths side by side in lanes 0 to 2 (lane 3
    // idle), the filters held in lanes for the whole run.
    // The biquads are built lane by lane (not copied in whole from memory),
    // so that their states stay in registers through the loop.
    const auto lanes = [&](auto value) { return Lanes4 { value(paths[0]), value(paths[1]), value(paths[2]), 0.0f }; };
    const auto biquads = [&](Biquad Path::*filter) PLUVO_INLINE_LAMBDA {
        const auto of = [&](float Biquad::*field) PLUVO_INLINE_LAMBDA { return lanes([&](const Path& p) { return (p.*filter).*field; }); };
        return BiquadOver<Lanes4> { of(&Biquad::b0), of(&Biquad::b1), of(&Biquad::b2), of(&Biquad::a1), of(&Biquad::a2),
                                    of(&Biquad::x1), of(&Biquad::x2), of(&Biquad::y1), of(&Biquad::y2) };
    };
    BiquadOver<Lanes4> highPass = biquads(&Path::highPass);
    BiquadOver<Lanes4> lowPass = biquads(&Path::lowPass);
    Lanes4 last = lanes([](const Path& p) { return p.lastOutput; });
    const Lanes4 fb { feedback[0], feedback[1], feedback[2], 0.0f };
    float written[3][maxRun]; // each path's line inputs
    for (int i = 0; i < count; ++i)
    {
        const Lanes4 y = loop(Lanes4 { left[i], centres[i], right[i], 0.0f }, last, fb, highPass, lowPass);
        last = Lanes4 { reads[0][i], reads[1][i], reads[2][i], 0.0f };
        written[0][i] = y[0];
        written[1][i] = y[1];
        written[2][i] = y[2];
    }
    for (int k = 0; k < 3; ++k)
    {
        Path& path = paths[k];
        path.writeIndex = writeRing(path.buffer, path.writeIndex, written[k], count);
        path.fresh.add((std::size_t) count, path.buffer.size());
        for (auto [filter, lanesOf] : { std::pair { &path.highPass, &highPass }, std::pair { &path.lowPass, &lowPass } })
            *filter = Biquad { filter->b0, filter->b1, filter->b2, filter->a1, filter->a2,
                               lanesOf->x1[k], lanesOf->x2[k], lanesOf->y1[k], lanesOf->y2[k] };
        path.lastOutput = last[k];
    }
    const auto placeWith = [](const float (&gain)[3]) {
        return [&gain](auto o0, auto o1, auto o2, auto dry) PLUVO_INLINE_LAMBDA {
            return filterDelay::place(o0, o1, o2, gain, dry);
        };
    };
    mapLanes16(left, count, placeWith(gainLeft), reads[0], reads[1], reads[2], left);
    mapLanes16(right, count, placeWith(gainRight), reads[0], reads[1], reads[2], right);
}

} // namespace pluvo
