// The built bundle's window with damaged artwork, each case in its own
// process under a time limit (see artwork-case/HostedArtworkCase.cpp): a
// picture whose header announces a million pixels square, a PNG cut short,
// FIFOs, a shader linked to /dev/zero, the frame bank truncated in place
// while the window uses it, JPEGs and GIFs stored under picture names whose
// headers overrun their decoders, a shader that takes minutes a frame,
// shader code that drives the GL compiler's recursion deepest. The host
// must live through each, and the window must show the artwork or the
// incomplete-artwork message as the damaged file decides.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "ChildRun.h"

namespace
{
ombrin_host::ChildResult runCase(const juce::String& name, int timeLimitMs)
{
    // The case's own folder, removed here even when the case crashed or hung.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("ombrin_hosted_artwork", "", false);
    struct Removal
    {
        juce::File folder;
        ~Removal() { folder.deleteRecursively(); }
    } removal { folder };

    if (! folder.createDirectory())
        return {};
    // With glibc's heap checks, so that a write past a heap block ends the
    // case instead of passing unseen when it happens to hit nothing in use.
    // A sanitizer build finds such writes itself and must keep its own
    // allocator first.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    juce::StringArray arguments;
#else
    juce::StringArray arguments { "/usr/bin/env", "LD_PRELOAD=libc_malloc_debug.so.0", "MALLOC_CHECK_=3" };
#endif
    arguments.addArray(juce::StringArray { OMBRIN_ARTWORK_CASE_RUNNER, name, folder.getFullPathName() });
    return ombrin_host::runChild(arguments, timeLimitMs);
}
} // namespace

TEST(HostedArtwork, DamagedArtworkNeverTakesTheHostDown)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    // shows: whether the faceplate fills the window (else the message on the bare background);
    // rendered: whether the hostile shader's magenta fills it.
    const struct
    {
        const char* name;
        bool shows;
        bool rendered = false;
    } cases[] = {
        { "intact", true },           // the copied bundle as it is
        { "huge-faceplate", false },  // no renderer and no static faceplate
        { "huge-atlas", false },
        { "cut-faceplate", false },   // libpng's error path, taken by a damaged PNG
        { "fifo-bank", false },
        { "fifo-faceplate", false },
        { "fifo-shader", true },      // the static faceplate instead
        { "zero-shader", true },
        { "truncated-bank", true },   // the frames come from what was read at open
        // Pictures that are not PNGs: refused before any decoder sees them.
        { "jpeg-scan-faceplate", false },  // a scan of 255 components
        { "jpeg-scan-atlas", false },
        { "jpeg-frame-faceplate", false }, // a second frame header of 255 components
        { "gif14-overlay", false },        // LZW code sizes past the format's 12 bits
        { "gif20-faceplate", false },
        // A shader far too slow for a faceplate: the static picture instead,
        // and the window follows the knob.
        { "slow-shader", true },
        // Shader code driving the GL compiler's recursion deepest: at the
        // renderer's limit it renders; over it, and code that expands
        // beyond it, the static picture instead. Run with 512 KiB thread
        // stacks.
        { "shader-at-limit", true, true },
        { "shader-over-limit", true },
        { "shader-of-sines", true },
        { "shader-of-macros", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = runCase(c.name, 60000);
        ASSERT_TRUE(result.finished) << "hung, killed after 60 s";
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(result.output.contains("closed")) << result.output;

        const auto share = result.output.fromFirstOccurrenceOf("background share: ", false, false).getDoubleValue();
        if (c.shows)
            EXPECT_LT(share, 0.05) << result.output;
        else
            EXPECT_GT(share, 0.5) << result.output;

        // Never the slow or refused shaders' output.
        const auto magenta = result.output.fromFirstOccurrenceOf("magenta share: ", false, false).getDoubleValue();
        if (c.rendered)
            EXPECT_GT(magenta, 0.5) << result.output;
        else
            EXPECT_LT(magenta, 0.01) << result.output;
    }
}
