// Runs the engine on one processing path at one amount, for profiling under
// valgrind --tool=callgrind: 48 kHz stereo noise in blocks of 512, after a
// warm-up that builds the shared tables and finishes any crossfade. Dividing
// the instructions counted by the frames processed gives the cost per frame.
//
// Usage: engine_profile [path: plain|blocks|avx2|avx512, default blocks]
//                       [amount, default 127] [blocks, default 200]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Engine.h"
#include "EngineNoiseRun.h"

int main(int argc, char** argv)
{
    const char* names[] = { "plain", "blocks", "avx2", "avx512" };
    pluvo::EnginePath path = pluvo::EnginePath::blocks;
    if (argc > 1)
    {
        int found = -1;
        for (int k = 0; k < 4; ++k)
            if (std::strcmp(argv[1], names[k]) == 0)
                found = k;
        if (found < 0)
        {
            std::fprintf(stderr, "unknown path %s\n", argv[1]);
            return 2;
        }
        path = static_cast<pluvo::EnginePath>(found);
    }
    if (! pluvo::pathSupported(path))
    {
        std::fprintf(stderr, "path %s not supported by this processor\n", names[static_cast<int>(path)]);
        return 2;
    }
    const double amount = argc > 2 ? std::atof(argv[2]) : 127.0;
    const int blocks = argc > 3 ? std::atoi(argv[3]) : 200;

    EngineNoiseRun run(path, amount);
    for (int b = 0; b < blocks; ++b)
        run.processBlock();
    float sum = 0.0f;
    for (int i = 0; i < EngineNoiseRun::block; ++i)
        sum += run.left[i] + run.right[i];
    std::printf("path %s, amount %.1f, %d blocks of %d frames (+16 warm-up), last block sum %.9g\n",
                names[static_cast<int>(path)], amount, blocks, EngineNoiseRun::block, static_cast<double>(sum));
    return 0;
}
