#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace ombrin_test_signals
{
// The output after the input falls silent, as the peaks of half-second
// windows, and whether it rang out as a reverb tail does: every sample
// finite; from settleSeconds on, no window louder than every window before
// it; and the window that starts at the tail time (the 20 s the plug-in
// reports) below -80 dBFS. Until settleSeconds the tail may still swell:
// after a +60 dBFS input the envelope filter and the compressor take about
// that long to open up again while the echoes die away.
struct TailWindows
{
    static constexpr double windowSeconds = 0.5;
    static constexpr int settleWindows = 6;  // 3 s
    static constexpr int tailWindow = 40;    // 20 s to 20.5 s
    static constexpr double floor = 1.0e-4;  // -80 dBFS

    explicit TailWindows(double sampleRate) : length(std::lround(sampleRate * windowSeconds)) {}

    // Frames of silence to pass to add: up to the end of the tail window.
    long framesNeeded() const { return length * (tailWindow + 1); }

    void add(float left, float right)
    {
        finite = finite && std::isfinite(left) && std::isfinite(right);
        current = std::max({ current, std::fabs(left), std::fabs(right) });
        if (++filled == length)
        {
            peaks.push_back(current);
            current = 0.0f;
            filled = 0;
        }
    }

    // Empty when the tail behaved; otherwise what went wrong, with the peaks.
    std::string fault() const
    {
        std::string what;
        if ((long) peaks.size() <= tailWindow)
            what = "fewer windows than the tail time";
        else if (! finite)
            what = "a sample that is not finite";
        else if (! (peaks[tailWindow] < floor))
            what = "above -80 dBFS at the tail time";
        float loudest = 0.0f;
        for (int k = 0; what.empty() && k < (int) peaks.size(); ++k)
        {
            if (k >= settleWindows && peaks[k] > loudest)
                what = "window " + std::to_string(k) + " louder than every one before it";
            loudest = std::max(loudest, peaks[k]);
        }
        if (what.empty())
            return what;
        what += "; peaks of each half second:";
        for (const float p : peaks)
        {
            char text[16];
            std::snprintf(text, sizeof text, " %.3g", p);
            what += text;
        }
        return what;
    }

    std::vector<float> peaks;

private:
    long length;
    long filled = 0;
    float current = 0.0f;
    bool finite = true;
};
} // namespace ombrin_test_signals
