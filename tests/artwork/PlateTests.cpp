/*
 * Runs OmbrinPlate against a real offscreen GL context and checks its 1280 × 1536 ARGB frames
 * pixel by pixel. PlateFiles writes a picture and a shader into a temporary folder, and most tests
 * open a plate from those two files. The last test hands the plate an image and shader text
 * through setSource and then build instead. Frames are fetched by index: their pixel values show
 * what the shader drew, their pixel-data pointers show cache hits, and the offscreen helpers show
 * which GL context is current around each call.
 */
#include "ArtworkFixtures.h"
#include "HostileFiles.h"
#include "OffscreenGL.h"
#include "OmbrinPlate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace fixtures;
namespace gl = ombrin::offscreen;

namespace
{
    // A picture and a shader file in a temporary folder.
    struct PlateFiles
    {
        // A default, invalid picture is replaced by a 64 × 64 grey one, so a test about the shader
        // alone passes only the text. A failed write is a non-fatal failure, so the test still
        // runs on and its open fails.
        PlateFiles (const juce::String& shader, const juce::Image& picture = juce::Image())
        {
            auto pic = picture;

            if (! pic.isValid())
            {
                pic = juce::Image (juce::Image::RGB, 64, 64, true);
                pic.clear (pic.getBounds(), juce::Colours::grey);
            }

            EXPECT_TRUE (writePng (pic, temp.file ("faceplate.png")));
            EXPECT_TRUE (temp.file ("liquid_light.glsl").replaceWithText (shader));
        }

        juce::File picture() const { return temp.file ("faceplate.png"); }
        juce::File shader() const  { return temp.file ("liquid_light.glsl"); }

        TempFolder temp;
    };

    // Red comes from uv.x ≥ 0.5 and green from uv.y ≥ 0.5. With uv.y rising toward the frame's
    // top, this gives green top-left, yellow top-right, black bottom-left and red bottom-right.
    const char* quadrantShader = "void main(){color=vec4(step(0.5,uv.x),step(0.5,uv.y),0.0,1.0);}";

    // A context of the test's own, to check what the renderer leaves current.
    struct OwnContext
    {
        // The context may come back null; the test using it asserts it is not.
        OwnContext()
        {
            auto* format = gl::choosePixelFormat (gl::FormatChoice::any);
            context = gl::createContext (format);
            gl::destroyPixelFormat (format);
        }

        ~OwnContext()
        {
            // Released from this thread before it is destroyed, so it is never destroyed while
            // current.
            gl::setCurrentContext ({});
            gl::destroyContext (context);
        }

        gl::Context* context = nullptr;
    };

    // Native ARGB, so a value compares directly with constants like 0xff00ff00u, which is opaque
    // green.
    juce::uint32 argb (const juce::Image& image, int x, int y)
    {
        return pixelAt (image, x, y).getNativeARGB();
    }
}

// The inner corners test the split at half size: 1280 / 2 = 640 and 1536 / 2 = 768. Pixel 639's
// centre has uv.x = 639.5 / 1280 < 0.5, so no red. Pixel 640's centre has 640.5 / 1280 > 0.5, so
// red.
TEST (PlateRender, QuadrantShaderShowsTheTargetUpright)
{
    PlateFiles files (quadrantShader);
    OmbrinPlate plate;
    ASSERT_TRUE (plate.open (files.picture(), files.shader()));

    const auto image = plate.frame (0);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (image.getWidth(), 1280);
    EXPECT_EQ (image.getHeight(), 1536);

    const struct { int x, y; juce::uint32 expected; const char* name; } quarters[] = {
        { 0,    0,    0xff00ff00u, "top-left green" },
        { 639,  767,  0xff00ff00u, "top-left inner corner" },
        { 1279, 0,    0xffffff00u, "top-right yellow" },
        { 0,    1535, 0xff000000u, "bottom-left black" },
        { 1279, 1535, 0xffff0000u, "bottom-right red" },
        { 640,  768,  0xffff0000u, "bottom-right inner corner" },
    };

    for (const auto& q : quarters)
    {
        SCOPED_TRACE (q.name);
        EXPECT_EQ (argb (image, q.x, q.y), q.expected);
    }
}

// The picture's top 32 rows are white and the bottom 32 are black. Sampling at 1 − uv.y shows
// white at the top, so the picture's first row sits at texture v = 0 while uv.y is 1 at the
// frame's top. Rows 100 and 1430 lie well inside each half of the frame's 1536.
TEST (PlateRender, PictureOrientationFollowsTheContract)
{
    juce::Image halves (juce::Image::RGB, 64, 64, true);
    halves.clear ({ 0, 0, 64, 32 }, juce::Colours::white);
    halves.clear ({ 0, 32, 64, 32 }, juce::Colours::black);

    const struct { const char* shader; juce::uint32 top, bottom; } cases[] = {
        { "uniform sampler2D source;void main(){color=texture(source,vec2(uv.x,1.0-uv.y));}", 0xffffffffu, 0xff000000u },
        { "uniform sampler2D source;void main(){color=texture(source,uv);}",                  0xff000000u, 0xffffffffu },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shader);
        PlateFiles files (c.shader, halves);
        OmbrinPlate plate;
        ASSERT_TRUE (plate.open (files.picture(), files.shader()));
        const auto image = plate.frame (64);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (argb (image, 640, 100), c.top);
        EXPECT_EQ (argb (image, 640, 1430), c.bottom);
    }
}

TEST (PlateRender, AmountAndFixedUniformsReachTheShader)
{
    // Every fixed uniform is folded into the output so a wrong value shows.
    PlateFiles files ("uniform float amount;uniform float time;uniform float effectTime;uniform float strength;"
                      "uniform float effectStrength;uniform float layers[6];uniform vec4 effects;"
                      "void main(){"
                      "float ok=float(time==0.0&&effectTime==0.0&&strength==1.0&&abs(effectStrength-0.7)<1e-6"
                      "&&layers[0]==1.0&&layers[1]==1.0&&abs(layers[2]-0.1)<1e-6&&layers[3]==0.0&&layers[4]==0.0"
                      "&&abs(layers[5]-0.8)<1e-6&&abs(effects.x-0.6)<1e-6&&effects.y==1.0&&effects.z==0.0"
                      "&&abs(effects.w-0.2)<1e-6);"
                      "color=vec4(amount,ok,0.0,1.0);}");
    OmbrinPlate plate;
    ASSERT_TRUE (plate.open (files.picture(), files.shader()));

    // Red is amount × 255, with amount taken as index / 127 and held to the range 0 to 1. So 127
    // and 200 both give 255, and 0 and −5 both give 0. Green is 255 only while every fixed uniform
    // holds its expected value.
    const struct { int index; int red; } cases[] = { { 0, 0 }, { 127, 255 }, { -5, 0 }, { 200, 255 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        const auto p = pixelAt (plate.frame (c.index), 10, 10);
        EXPECT_EQ (p.getRed(), c.red);
        EXPECT_EQ (p.getGreen(), 255);
    }

    // 32 / 127 of 255 is 64.25.
    EXPECT_EQ (pixelAt (plate.frame (32), 10, 10).getRed(), 64);
}

TEST (PlateRender, ShaderWithoutUniformsRenders)
{
    // A shader that declares none of the uniforms must still open; the frame is opaque blue,
    // 0xff0000ffu.
    PlateFiles files ("void main(){color=vec4(0.0,0.0,1.0,1.0);}");
    OmbrinPlate plate;
    ASSERT_TRUE (plate.open (files.picture(), files.shader()));
    EXPECT_EQ (argb (plate.frame (3), 100, 100), 0xff0000ffu);
}

TEST (PlateOpen, FailuresGiveNullFrames)
{
    TempFolder empty;
    empty.file ("empty.glsl").create();

    PlateFiles directive ("#define RED 1.0\nvoid main(){color=vec4(RED);}");
    PlateFiles broken ("void main(){color=nonsense;}");
    PlateFiles wrongType ("uniform float layers;void main(){color=vec4(layers);}");
    PlateFiles good (quadrantShader);
    PlateFiles slow (hostile::shaderReading (20000));

    // Each case must fail to open and then give null frames at both ends of the index range. The
    // second case passes the shader file as the picture.
    const struct { const char* name; juce::File picture, shader; } cases[] = {
        { "missing picture",             empty.file ("none.png"),   good.shader() },
        { "picture not an image",        good.shader(),             good.shader() },
        { "missing shader",              good.picture(),            empty.file ("none.glsl") },
        { "empty shader",                good.picture(),            empty.file ("empty.glsl") },
        { "leading directive",           directive.picture(),       directive.shader() },
        { "compile error",               broken.picture(),          broken.shader() },
        { "uniform of the wrong type",   wrongType.picture(),       wrongType.shader() },
        { "minutes a frame",             slow.picture(),            slow.shader() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OmbrinPlate plate;
        EXPECT_FALSE (plate.open (c.picture, c.shader));
        EXPECT_TRUE (plate.frame (0).isNull());
        EXPECT_TRUE (plate.frame (127).isNull());
    }

    // A plate never opened also gives a null frame, not a crash or a stale image.
    OmbrinPlate unopened;
    EXPECT_TRUE (unopened.frame (5).isNull());
}

TEST (PlateCache, KeepsTheFourMostRecentlyUsedFrames)
{
    PlateFiles files (quadrantShader);
    OmbrinPlate plate;
    ASSERT_TRUE (plate.open (files.picture(), files.shader()));

    // Images are held throughout, so a fresh render never reuses old memory.
    std::vector<juce::Image> held;
    auto get = [&] (int index) { held.push_back (plate.frame (index)); return held.back().getPixelData(); };

    // A pointer equal to an earlier one means the cached image came back; a new pointer means a
    // fresh render. Recency from oldest is 0, 2, 3, 1 after get (1). Frame 4 then evicts 0, giving
    // 2, 3, 1, 4, and frame 0 evicts 2, giving 3, 1, 4, 0. So 3, 1 and 4 still hit and 2 misses.
    const auto f0 = get (0), f1 = get (1), f2 = get (2), f3 = get (3);
    EXPECT_EQ (get (1), f1);          // hit, stamps slot 1
    const auto f4 = get (4);          // replaces frame 0 in slot 0
    EXPECT_NE (get (0), f0);          // frame 0 is rendered again and replaces frame 2
    EXPECT_EQ (get (3), f3);
    EXPECT_EQ (get (1), f1);
    EXPECT_EQ (get (4), f4);
    EXPECT_NE (get (2), f2);          // frame 2 was the one evicted
}

TEST (PlateContext, RestoresTheCallersContext)
{
    OwnContext own;
    ASSERT_NE (own.context, nullptr);

    // Run once with the test's context current and once with none current. After open, after frame
    // and after the plate is destroyed, the current context must be the caller's.
    for (const bool callerHasContext : { true, false })
    {
        SCOPED_TRACE (callerHasContext ? "caller context" : "no context");
        ASSERT_TRUE (gl::setCurrentContext (callerHasContext ? gl::bindingOf (own.context) : gl::Binding {}));

        auto expectCallers = [&]
        {
            const auto now = gl::currentContext();
            EXPECT_EQ (now.context, callerHasContext ? gl::bindingOf (own.context).context : nullptr);
        };

        PlateFiles files (quadrantShader);
        {
            OmbrinPlate plate;
            ASSERT_TRUE (plate.open (files.picture(), files.shader()));
            expectCallers();
            ASSERT_TRUE (plate.frame (9).isValid());
            expectCallers();
        }
        expectCallers();
    }

    // Leaves the thread with no context current before OwnContext is destroyed.
    gl::setCurrentContext ({});
}

TEST (PlateRender, GeneratedShaderRestylesTheFaceplate)
{
    const auto folder = generatedArtwork();
    OmbrinPlate plate;
    ASSERT_TRUE (plate.open (folder.getChildFile ("faceplate.png"), folder.getChildFile ("liquid_light.glsl")));

    const auto low = plate.frame (0);
    const auto high = plate.frame (127);
    ASSERT_TRUE (low.isValid());
    ASSERT_TRUE (high.isValid());

    // Opaque everywhere, and visibly different near the knob at full amount.
    int changed = 0;
    // Samples a 16-pixel grid, 80 × 96 = 7680 points, so more than 1000 changed points is about
    // one in eight.
    for (int y = 0; y < 1536; y += 16)
        for (int x = 0; x < 1280; x += 16)
        {
            const auto a = pixelAt (low, x, y), b = pixelAt (high, x, y);
            ASSERT_EQ (a.getAlpha(), 255);
            ASSERT_EQ (b.getAlpha(), 255);
            // The comparison yields a bool, adding 1 for each point whose red plus blue difference
            // is more than 24.
            changed += std::abs ((int) a.getRed() - (int) b.getRed()) + std::abs ((int) a.getBlue() - (int) b.getBlue()) > 24;
        }

    EXPECT_GT (changed, 1000);

    // At amount 0 the picture shows upright: the light readout window sits
    // low on the plate, below the knob well.
    const auto readout = pixelAt (low, 640, 1300);
    EXPECT_GT (readout.getRed(), 220);
}

TEST (PlateRender, OpaquePictureTakenAsItIsRendersLikeItsStraightTexels)
{
    // An opaque picture goes to GL as its own rows of blue, green and red;
    // any other takes straight RGBA texels. Both must give one texture: a
    // channel order, row padding or lifetime mistake shows in the frames.
    // Odd widths pad their rows; the copy handed in is its only holder.
    const char* sampler = "uniform sampler2D source;void main(){color=texture(source,uv);}";

    // Widths 67 and 301 give RGB rows of 201 and 903 bytes, which are not multiples of 4.
    for (auto [w, h] : { std::pair { 67, 53 }, std::pair { 64, 77 }, std::pair { 301, 2 } })
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        juce::Image picture (juce::Image::RGB, w, h, false);
        // Seeded from the size so each case draws the same colours on every run. Alpha is forced
        // to 0xff so the picture stays opaque.
        juce::Random random (w * 1000 + h);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

        // setSource takes the image and shader text, and build must run on it before frame can
        // render. Only the copy or converted image is handed in, so the plate holds the sole
        // reference to it.
        OmbrinPlate direct, straight;
        ASSERT_TRUE (direct.setSource (picture.createCopy(), sampler));
        ASSERT_TRUE (straight.setSource (picture.convertedToFormat (juce::Image::ARGB), sampler));
        ASSERT_TRUE (direct.build());
        ASSERT_TRUE (straight.build());

        for (int index : { 0, 64 })
        {
            const auto a = direct.frame (index), b = straight.frame (index);
            ASSERT_TRUE (a.isValid() && b.isValid());
            const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
            int differing = 0;

            for (int y = 0; y < a.getHeight(); ++y)
                differing += std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) a.getWidth() * 4) != 0 ? 1 : 0;

            EXPECT_EQ (differing, 0) << "rows differing in frame " << index;
        }
    }
}
