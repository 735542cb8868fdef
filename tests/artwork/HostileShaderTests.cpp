// Shader code built to drive the GL compiler's recursion deepest for its
// length, and code that macros or functions expand far beyond its text,
// against the renderer with a real offscreen GL context. Code up to the
// renderer's limit compiles and renders, whatever the stack of the thread
// that opens the renderer: each case opens it on a thread with the 512 KiB
// stack that macOS gives a secondary thread, far less than the compiler
// needs at the limit. Code over the limit is refused before any compiler
// sees it. A case that overflows a stack ends its process, so each shape is
// a test of its own.
#include "ArtworkFixtures.h"
#include "HostileFiles.h"
#include "OmbrinPlate.h"
#include "ShaderCode.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <ostream>

using namespace fixtures;
namespace code = ombrin::shadercode;

namespace
{
    struct Opened
    {
        bool ready = false;
        juce::Image frame;
    };

    // A renderer opened from a grey picture and `shader` on a thread with a
    // 512 KiB stack, and a frame rendered there; the renderer is destroyed
    // on that thread too.
    Opened openOnSmallStack (const juce::String& shader)
    {
        // Compiled afresh, not taken from the GL's cache of an earlier run
        // (effective when no GL was used before in this process, as when
        // CTest runs each test in a process of its own).
        static const bool uncached = setenv ("MESA_SHADER_CACHE_DISABLE", "true", 1) == 0;
        EXPECT_TRUE (uncached);

        struct Job
        {
            juce::File picture, shader;
            Opened result;
        } job;

        TempFolder temp;
        juce::Image grey (juce::Image::RGB, 64, 64, true);
        grey.clear (grey.getBounds(), juce::Colours::grey);
        EXPECT_TRUE (writePng (grey, temp.file ("faceplate.png")));
        EXPECT_TRUE (temp.file ("liquid_light.glsl").replaceWithText (shader));
        job.picture = temp.file ("faceplate.png");
        job.shader = temp.file ("liquid_light.glsl");

        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        pthread_attr_setstacksize (&attributes, (size_t) 512 << 10);
        pthread_t thread {};
        const int started = pthread_create (&thread, &attributes, [] (void* j) -> void*
        {
            auto& running = *static_cast<Job*> (j);
            OmbrinPlate plate;
            running.result.ready = plate.open (running.picture, running.shader);
            running.result.frame = plate.frame (64);
            return nullptr;
        }, &job);
        pthread_attr_destroy (&attributes);
        EXPECT_EQ (started, 0);

        if (started == 0)
            pthread_join (thread, nullptr);

        return job.result;
    }

    bool isMagenta (const juce::Image& frame)
    {
        if (! frame.isValid())
            return false;

        for (const auto& [x, y] : { std::pair { 0, 0 }, std::pair { 640, 768 }, std::pair { 1279, 1535 } })
        {
            const auto p = pixelAt (frame, x, y);

            if (p.getAlpha() != 255 || p.getRed() != 255 || p.getGreen() != 0 || p.getBlue() != 255)
                return false;
        }

        return true;
    }

    juce::String withPrefix (const juce::String& shader)
    {
        return "#version 150\nin vec2 uv;out vec4 color;" + shader;
    }

    struct DeepCase
    {
        const char* name;
        hostile::DeepCode shape;
    };

    void PrintTo (const DeepCase& c, std::ostream* out) { *out << c.name; }

    class DeepShader : public ::testing::TestWithParam<DeepCase> {};
}

TEST_P (DeepShader, CompilesAndRendersAtTheLimitAndIsRefusedOneTokenOver)
{
    const int limit = (int) code::maxTokens;
    const auto atLimit = hostile::shaderOfDepth (GetParam().shape, limit);
    const auto over = hostile::shaderOfDepth (GetParam().shape, limit + 1);

    // The text is as long as meant, by the renderer's own count.
    ASSERT_EQ (code::expandedSize (withPrefix (atLimit).toRawUTF8(), code::maxTokens), code::maxTokens);
    ASSERT_GT (code::expandedSize (withPrefix (over).toRawUTF8(), code::maxTokens), code::maxTokens);

    const auto accepted = openOnSmallStack (atLimit);
    EXPECT_TRUE (accepted.ready);
    EXPECT_TRUE (isMagenta (accepted.frame));

    const auto refused = openOnSmallStack (over);
    EXPECT_FALSE (refused.ready);
    EXPECT_TRUE (refused.frame.isNull());
}

INSTANTIATE_TEST_SUITE_P (Shapes, DeepShader,
                          ::testing::Values (DeepCase { "chain", hostile::DeepCode::chain },
                                             DeepCase { "sum", hostile::DeepCode::sum },
                                             DeepCase { "negations", hostile::DeepCode::negations },
                                             DeepCase { "nots", hostile::DeepCode::nots },
                                             DeepCase { "nestedSums", hostile::DeepCode::nestedSums }),
                          [] (const ::testing::TestParamInfo<DeepCase>& shape) { return std::string (shape.param.name); });

TEST (ExpandingShader, MacrosAndFunctionsCountAsTheCodeTheyExpandTo)
{
    // 2^9 copies of the chain's statement fit; 2^13 are far over the limit
    // in a text of a few hundred bytes, also where the preprocessor shows
    // the compiler a definition the text hides (a function's head made by
    // a macro; braces in a branch the preprocessor leaves out, which make
    // the functions after them look nested). Macros whose expansion the
    // count can't follow are refused however small. Comments and white
    // space are free.
    const juce::String step ("fract(s * 1.0001 + 0.1)");
    const auto withMain = [] (const juce::String& definitions, const juce::String& body)
    {
        return "\n" + definitions + hostile::magentaMain ("    " + body + "\n");
    };
    const auto commented = juce::String::repeatedString ("// " + juce::String::repeatedString ("x", 76) + "\n\n", 2500);
    const auto doubled = hostile::shaderOfDoubling (hostile::Doubling::functions, 13);
    const auto lastHead = doubled.indexOf ("float f13(float x)");
    const auto headByMacro = "\n#define HEAD float f13(float x)\n" + doubled.replaceSection (lastHead, 18, "HEAD");
    const auto hiddenBraces = "\nvoid g()\n{\n#if 0\n{\n#endif\n}\n" + doubled + "void h()\n{\n#if 0\n}\n#endif\n}\n";

    const struct { const char* name; juce::String shader; bool ready; } cases[] = {
        { "macros doubled 9 times",        hostile::shaderOfDoubling (hostile::Doubling::macros, 9),     true  },
        { "macros doubled 13 times",       hostile::shaderOfDoubling (hostile::Doubling::macros, 13),    false },
        { "functions doubled 13 times",    doubled,                                                      false },
        { "... with a head by a macro",    headByMacro,                                                  false },
        { "... after hidden braces",       hiddenBraces,                                                 false },
        { "a function-like macro",         withMain ("#define STEP(x) x = " + step + ";\n", "STEP(s)"), false },
        { "a macro pasting a name",        withMain ("#define A0 s = " + step + ";\n#define B A ## 0\n", "B"), false },
        { "the limit in 200 KB of comments",
          commented + hostile::shaderOfDepth (hostile::DeepCode::chain, (int) code::maxTokens),        true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto opened = openOnSmallStack (c.shader);
        EXPECT_EQ (opened.ready, c.ready);
        EXPECT_EQ (isMagenta (opened.frame), c.ready);
    }
}

TEST (ArrayShader, ArraysCostTheNumbersTheyHoldAndTheirSizesMustBeLiterals)
{
    // An array takes the compiler time and memory with every number it
    // holds, far beyond its text: float a[100000] in 127 bytes. Arrays up
    // to the limit compile and render; declarations over it, in any form,
    // are refused by the count (not compiled here: the compiler would take
    // gigabytes). Indexing costs nothing beyond its tokens.
    const auto size = [] (const juce::String& shader) { return code::expandedSize (withPrefix (shader).toRawUTF8(), code::maxTokens); };
    const auto withMain = [] (const juce::String& declarations, const juce::String& body)
    {
        return "\n" + declarations + "\n" + hostile::magentaMain ("    " + body + "\n");
    };

    // float a[n], written and read at indices the compiler can't know (its
    // dearest use): the largest n within the limit.
    const auto arrayOf = [&] (int n)
    {
        return withMain ("float a[" + juce::String (n) + "];", "a[int(s * 8.0)] = s;\n    s += a[int(s * 9.0)] * 1e-30;");
    };
    // Sought among sizes up to the limit's tokens, so that a count that
    // ignored sizes would not have gigabytes compiled below.
    int largest = 0;
    for (int step = (int) code::maxTokens / 2; step > 0; step /= 2)
        if (size (arrayOf (largest + step)) <= code::maxTokens)
            largest += step;

    const struct { const char* name; juce::String shader; bool accepted; } cases[] = {
        { "float a[n] at the limit",          arrayOf (largest),                                                  true  },
        { "... one element more",             arrayOf (largest + 1),                                              false },
        { "float a[100000]",                  withMain ("float a[100000];", "a[7] = s; s = a[7];"),              false },
        { "a size by a constant",             withMain ("const int n = 4;\nfloat a[n];", "a[1] = s; s = a[1];"), false },
        { "a size by an expression",          withMain ("float a[300*300];", "a[1] = s; s = a[1];"),             false },
        { "a size by a macro",                withMain ("#define N 100000\nfloat a[N];", "a[1] = s; s = a[1];"),      false },
        { "an array type's size",             withMain ("float[100000] a;", "a[1] = s; s = a[1];"),              false },
        { "the second of a list",             withMain ("float a[2], b[100000];", "b[1] = s; s = b[1];"),        false },
        { "an array by a macro",              withMain ("#define A a[100000]\nfloat A;", "a[1] = s; s = a[1];"), false },
        { "a size set by the largest index",  withMain ("float a[];", "a[99999] = s; s = a[99999];"),            false },
        { "an array constructor",             withMain ("", "s += float[100000](s)[0];"),                        false },
        { "a constructor's size by a name",   withMain ("const int n = 2;", "s += float[n](s, s)[0];"),          false },
        { "struct of float[90], 90 of them",  withMain ("struct S { float b[90]; };\nS a[90];", "a[1].b[2] = s;"), false },
        { "struct of float[60], 60 of them",  withMain ("struct S { float b[60]; };\nS a[60];", "a[1].b[2] = s;"), true  },
        { "a uniform block's array",          withMain ("uniform U { float a[100000]; };", "s += a[7];"),        false },
        { "an array parameter at each call",  withMain ("float f(float p[1000]) { return p[1]; }\nfloat a[1000];",
                                                        "s += f(a) + f(a) + f(a) + f(a) + f(a);"),                false },
        { "an unsized array initialized",     withMain ("", "float a[] = float[](s, s, s);\n    s = a[2];"),       true  },
        { "indexing vectors, matrices, a small array",
          withMain ("float a[4];",
                    "vec3 v = vec3(s);\n    mat3 m = mat3(s);\n"
                    "    for (int i = 0; i < 4; ++i) a[i] = v[i % 3] + m[i % 3][2];\n"
                    "    for (int i = 0; i < 4; ++i) s += a[i] * 1e-30;\n    s += v[2] + m[1][2];"),   true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (size (c.shader) <= code::maxTokens, c.accepted);

        // Only what the count accepts is compiled, so that a count that
        // accepted too much fails here rather than take the memory.
        if (c.accepted && size (c.shader) <= code::maxTokens)
        {
            const auto opened = openOnSmallStack (c.shader);
            EXPECT_TRUE (opened.ready);
            EXPECT_TRUE (isMagenta (opened.frame));
        }
    }
}
