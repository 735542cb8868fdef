#include "OmbrinPlate.h"
#include "ArtworkFiles.h"
#include "FaceplateLayout.h"
#include "FaceplateTexels.h"
#include "FrameCache.h"
#include "KnobPositions.h"
#include "OffscreenGL.h"
#include "ShaderCode.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace gl = ombrin::offscreen;

namespace
{
    constexpr int plateWidth = ombrin::faceplate::width;
    constexpr int plateHeight = ombrin::faceplate::height;
    constexpr int plateRowBytes = plateWidth * 4;
    constexpr size_t plateBytes = (size_t) plateRowBytes * (size_t) plateHeight;   // 7,864,320

    constexpr const char* vertexText =
        "#version 150\nin vec2 point;out vec2 uv;void main(){uv=point*.5+.5;gl_Position=vec4(point,0,1);}";

    constexpr const char* fragmentPrefix = "#version 150\nin vec2 uv;out vec4 color;";

    // Two triangles covering the whole viewport.
    constexpr float quad[12] = { -1.0f, -1.0f,   1.0f, -1.0f,  -1.0f, 1.0f,
                                 -1.0f,  1.0f,   1.0f, -1.0f,   1.0f, 1.0f };

    // The longest full frame that the renderer takes on: the window renders
    // a frame it has not prepared on its own thread, so a shader slower than
    // this would freeze it. The shipped shader takes 20 to 70 ms a frame on a
    // software GL (llvmpipe); a shader for which a second is too little is
    // no faceplate shader.
    constexpr double maxFrameMilliseconds = 1000.0;

    // A trial render shorter than this is judged by a larger one: scaled up
    // to a full frame, the draw's fixed cost or a moment in which the machine
    // was busy elsewhere would count thousands of times over.
    constexpr double measurableMilliseconds = 50.0;

    // One draw of the quad, waited for; its time in milliseconds.
    double timedDraw (const gl::Functions& f)
    {
        const auto start = std::chrono::steady_clock::now();
        f.DrawArrays (GL_TRIANGLES, 0, 6);
        f.Finish();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    // Whether a full frame of the linked program, set up for drawing, would
    // take at most maxFrameMilliseconds. Draws the whole quad into ever
    // larger corners of the target, each four times the area of the one
    // before, so that every trial sees the shader over all its coordinates,
    // until one takes long enough to measure; its time, scaled to the full
    // frame, is the estimate. Such a trial is drawn twice and the shorter
    // time counts: the machine's own pauses seldom come twice. A slow shader
    // is thus known from a 4096th of a frame, and a fast one costs about a
    // frame. The trials' content is never handed out: frame() draws over all
    // of it.
    bool rendersInTime (const gl::Functions& f, GLint amountLocation)
    {
        // The software GL compiles the shader on its first draw: not timed.
        f.Uniform1f (amountLocation, 1.0f);
        f.Viewport (0, 0, 1, 1);
        timedDraw (f);

        bool inTime = false;

        for (int w = plateWidth / 64, h = plateHeight / 64; w <= plateWidth; w *= 2, h *= 2)
        {
            f.Viewport (0, 0, w, h);
            double ms = timedDraw (f);

            if (ms >= measurableMilliseconds)
                ms = std::min (ms, timedDraw (f));

            if (ms >= measurableMilliseconds || w == plateWidth)
            {
                inTime = ms * ((double) plateWidth * plateHeight) / ((double) w * h) <= maxFrameMilliseconds;
                break;
            }
        }

        f.Viewport (0, 0, plateWidth, plateHeight);
        return inTime;
    }

    // Locks the renderer's context and makes it current for one operation,
    // then restores whatever the thread had current before.
    class CurrentContext
    {
    public:
        explicit CurrentContext (gl::Context* c)
            : previous (gl::currentContext()), context (c)
        {
            gl::lockContext (context);
            current = gl::setCurrentContext (gl::bindingOf (context));
        }

        ~CurrentContext()
        {
            gl::setCurrentContext (gl::isContext (previous, context) ? gl::Binding {} : previous);
            gl::unlockContext (context);
        }

        CurrentContext (const CurrentContext&) = delete;
        CurrentContext& operator= (const CurrentContext&) = delete;

        // False when the context could not be made current: GL calls would
        // then reach whatever context the caller has, so none may be made.
        bool isCurrent() const noexcept { return current; }

    private:
        gl::Binding previous;
        gl::Context* context;
        bool current = false;
    };

    // Runs `work` on a thread of its own whose stack holds `stackBytes`,
    // and returns its result once it has ended; false when no such thread
    // can be started.
    template <typename Work>
    bool runWithStack (size_t stackBytes, Work&& work)
    {
        struct Call
        {
            Work& work;
            bool result = false;
        } call { work };

        pthread_attr_t attributes;

        if (pthread_attr_init (&attributes) != 0)
            return false;

        pthread_t thread {};
        const bool started = pthread_attr_setstacksize (&attributes, stackBytes) == 0
                              && pthread_create (&thread, &attributes, [] (void* c) -> void*
                                 {
                                     auto& running = *static_cast<Call*> (c);
                                     running.result = running.work();
                                     return nullptr;
                                 }, &call) == 0;
        pthread_attr_destroy (&attributes);

        if (started)
            pthread_join (thread, nullptr);

        return started && call.result;
    }

    GLuint compileStage (const gl::Functions& f, GLenum type, const char* text)
    {
        GLuint shader = f.CreateShader (type);
        f.ShaderSource (shader, 1, &text, nullptr);
        f.CompileShader (shader);

        GLint status = 0;
        f.GetShaderiv (shader, GL_COMPILE_STATUS, &status);

        if (status == 0)
        {
            f.DeleteShader (shader);
            return 0;
        }

        return shader;
    }

    // The faceplate's texture data as handed to GL: straight RGBA, or an
    // opaque picture's own rows of blue, green and red bytes (rows padded to
    // four bytes), which GL stores as the same RGBA8 texels with alpha 255.
    struct Texels
    {
        const std::uint8_t* data = nullptr;
        GLenum format = GL_RGBA;
    };

    // The faceplate's texture with its mipmaps, in the current context, left
    // bound to unit 0.
    GLuint uploadSource (const gl::Functions& f, Texels texels, int width, int height)
    {
        GLuint texture = 0;
        f.GenTextures (1, &texture);
        f.BindTexture (GL_TEXTURE_2D, texture);
        f.PixelStorei (GL_UNPACK_ALIGNMENT, 4);
        f.TexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, texels.format, GL_UNSIGNED_BYTE, texels.data);
        f.GenerateMipmap (GL_TEXTURE_2D);
        f.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        f.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f.TexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return texture;
    }

    // Makes the faceplate's texture into `texture` for the renderer's current
    // context: with a helper context (one sharing the renderer's objects) on
    // a helper thread while the calling thread builds the rest, else at once.
    // The texture is complete once wait() has returned, which the destructor
    // calls on every way out; the helper context is given back then.
    class SourceUpload
    {
    public:
        SourceUpload (gl::Context* helperContext, const gl::Functions& functions,
                      Texels texelData, int width, int height, GLuint& result)
            : f (functions), texels (texelData), w (width), h (height), texture (result), helper (helperContext)
        {
            if (helper == nullptr)
            {
                texture = uploadSource (f, texels, w, h);
                helperSucceeded = true;
                return;
            }

            worker = std::thread ([this]
            {
                const CurrentContext scope (helper);

                if (! scope.isCurrent())
                    return;

                made = uploadSource (f, texels, w, h);
                f.Finish();   // complete before the renderer's context binds it
                helperSucceeded = f.GetError() == GL_NO_ERROR;
            });
        }

        ~SourceUpload() { wait(); }

        SourceUpload (const SourceUpload&) = delete;
        SourceUpload& operator= (const SourceUpload&) = delete;

        // False when the helper failed (no current context, or a GL error);
        // the calling thread's own errors show in its context.
        bool wait()
        {
            if (worker.joinable())
            {
                worker.join();
                texture = made;
            }

            gl::destroyContext (helper);
            helper = nullptr;
            return helperSucceeded;
        }

    private:
        const gl::Functions& f;
        Texels texels;
        int w, h;
        GLuint& texture;
        gl::Context* helper = nullptr;
        std::thread worker;
        GLuint made = 0;
        bool helperSucceeded = false;
    };
}

class OmbrinPlate::Impl
{
public:
    Impl() = default;
    ~Impl();

    bool setSource (const juce::Image& picture, const juce::String& shaderText);
    void takeContext();
    bool build();
    bool buildGL (Texels source);
    juce::Image frame (int index);
    void touchFrameMemory();

    gl::Context* context = nullptr;
    // On a context never used before, a context sharing its objects for the
    // texture upload, until build() hands it over.
    gl::Context* helper = nullptr;
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint sourceTexture = 0;
    GLuint targetTexture = 0;
    GLuint framebuffer = 0;
    GLint amountLocation = -1;
    bool valid = false;
    juce::CriticalSection lock;
    std::vector<std::uint8_t> pixels;
    // The source between setSource() and build(): the fragment shader's
    // whole text, and the picture's texture data: an opaque picture's own
    // pixels when GL can take them as they are, else straight RGBA texels
    // in `ownTexels`.
    juce::String fragmentText;
    std::vector<std::uint8_t> ownTexels;
    juce::Image ownPicture;
    Texels texels;
    int pictureWidth = 0, pictureHeight = 0;
    bool built = false;
    std::array<FrameCacheEntry, 4> cache;
    std::uint64_t useClock = 0;
    // The picture last pushed out of the cache; the next render writes over
    // it when nobody else holds it, sparing a fresh 7.5 MiB allocation.
    juce::Image spare;
};

bool OmbrinPlate::Impl::setSource (const juce::Image& picture, const juce::String& shaderText)
{
    const juce::ScopedLock sl (lock);

    // Taken once, before the build; a second source would not match the context.
    if (built || pictureWidth > 0 || picture.isNull() || shaderText.isEmpty())
        return false;

    const auto text = juce::String (fragmentPrefix) + shaderText;

    // Code larger than the compiler's thread is sized for is refused before
    // any compiler sees it. The compiler reads the text up to its first zero.
    if (ombrin::shadercode::expandedSize (text.toRawUTF8(), ombrin::shadercode::maxTokens)
          > ombrin::shadercode::maxTokens)
        return false;

    fragmentText = text;

    pictureWidth = picture.getWidth();
    pictureHeight = picture.getHeight();

    // An opaque picture in plain memory (whose rows stay where they are while
    // the picture is held) is uploaded from its own rows when they are laid
    // out as GL reads them: blue, green, red; rows padded to four bytes.
    const auto* data = picture.getPixelData();

    if (picture.getFormat() == juce::Image::RGB && data != nullptr
         && data->createType()->getTypeID() == juce::SoftwareImageType().getTypeID())
    {
        const juce::Image::BitmapData rows (picture, juce::Image::BitmapData::readOnly);

        constexpr bool blueFirst = juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1 && juce::PixelRGB::indexR == 2;

        if (blueFirst && rows.pixelStride == 3 && rows.lineStride == ((pictureWidth * 3 + 3) & ~3))
        {
            ownPicture = picture;
            texels = { rows.data, GL_BGR };
            return true;
        }
    }

    // Otherwise straight RGBA, top row first, exactly as the picture stores
    // it; made before the context is taken, which on the first open of a
    // process is still being made on another thread.
    ownTexels.assign ((size_t) pictureWidth * (size_t) pictureHeight * 4, 0);
    straightTexels (picture, ownTexels.data());
    texels = { ownTexels.data(), GL_RGBA };
    return true;
}

void OmbrinPlate::Impl::touchFrameMemory()
{
    // The read-back buffer and the first frame's picture: the first window
    // waits for that frame, and fresh memory is slow to touch. Every
    // read-back overwrites the buffer whole.
    pixels.assign (plateBytes, 0);
    spare = juce::Image (juce::Image::ARGB, plateWidth, plateHeight, false);
    spare.clear (spare.getBounds());
}

void OmbrinPlate::Impl::takeContext()
{
    // Only the building thread touches the contexts before the build, and
    // the lock stays free for setSource() meanwhile.
    if (built || context != nullptr)
        return;

    gl::PixelFormat* format = gl::choosePreferredPixelFormat();

    if (format == nullptr)
        return;

    context = gl::createContext (format);
    gl::destroyPixelFormat (format);

    // A context never used before compiles the software GL's mipmap shaders
    // on its first mipmap generation, the longest step of the set-up: the
    // texture is then made beside the rest, in a helper context.
    if (context != nullptr && ! gl::isWarm (context))
        helper = gl::createSharedContext (context);
}

bool OmbrinPlate::Impl::build()
{
    // Held throughout, so that a frame() meanwhile waits for the outcome.
    const juce::ScopedLock sl (lock);

    // The renderer builds once, from a source: a second build would leak the
    // first context, and the texture data is given up below.
    if (built)
        return false;

    if (pictureWidth == 0)
    {
        gl::destroyContext (std::exchange (helper, nullptr));
        gl::destroyContext (std::exchange (context, nullptr));
        return false;
    }

    takeContext();
    built = true;

    // Given up once uploaded, or on failure.
    const auto texelStore = std::move (ownTexels);
    const auto pictureStore = std::exchange (ownPicture, {});
    const Texels source = std::exchange (texels, {});

    // The compiler's recursion deepens with the shader's code: the GL work
    // runs on a thread with the stack that the largest code accepted needs,
    // whatever the calling thread's stack.
    return runWithStack (ombrin::shadercode::compileStackBytes, [this, source] { return buildGL (source); });
}

bool OmbrinPlate::Impl::buildGL (Texels source)
{
    const gl::Functions* functions = gl::functions();

    if (context == nullptr)
        return false;

    // Without the entry points nothing can be drawn; the context stays until
    // destruction like any other failure after its creation.
    if (functions == nullptr)
        return false;

    const auto& f = *functions;
    const CurrentContext scope (context);

    if (! scope.isCurrent())
        return false;

    // The target first: its texture would otherwise wait for the lock that
    // the helper's upload holds over all textures of the two contexts.
    f.GenTextures (1, &targetTexture);
    f.BindTexture (GL_TEXTURE_2D, targetTexture);
    f.TexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, plateWidth, plateHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    f.GenFramebuffers (1, &framebuffer);
    f.BindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    f.FramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTexture, 0);

    if (f.CheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;

    SourceUpload upload (std::exchange (helper, nullptr), f, source, pictureWidth, pictureHeight, sourceTexture);

    GLuint vertexShader = compileStage (f, GL_VERTEX_SHADER, vertexText);
    GLuint fragmentShader = compileStage (f, GL_FRAGMENT_SHADER, fragmentText.toRawUTF8());

    if (vertexShader == 0 || fragmentShader == 0)
    {
        f.DeleteShader (vertexShader);
        f.DeleteShader (fragmentShader);
        return false;
    }

    program = f.CreateProgram();
    f.AttachShader (program, vertexShader);
    f.AttachShader (program, fragmentShader);
    f.BindAttribLocation (program, 0, "point");
    f.LinkProgram (program);
    f.DeleteShader (vertexShader);
    f.DeleteShader (fragmentShader);

    GLint linked = 0;
    f.GetProgramiv (program, GL_LINK_STATUS, &linked);

    if (linked == 0)
        return false;

    f.UseProgram (program);
    f.GenVertexArrays (1, &vertexArray);
    f.BindVertexArray (vertexArray);
    f.GenBuffers (1, &vertexBuffer);
    f.BindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    f.BufferData (GL_ARRAY_BUFFER, (GLsizeiptr) sizeof (quad), quad, GL_STATIC_DRAW);
    f.EnableVertexAttribArray (0);
    f.VertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    // Meanwhile the texture may still be in the making on the helper.
    touchFrameMemory();

    if (! upload.wait())
        return false;

    // The faceplate stays on texture unit 0 for every later draw.
    f.BindTexture (GL_TEXTURE_2D, sourceTexture);

    const GLfloat layers[6] = { 1.0f, 1.0f, 0.1f, 0.0f, 0.0f, 0.8f };
    const GLfloat effects[4] = { 0.6f, 1.0f, 0.0f, 0.2f };

    f.Uniform1i  (f.GetUniformLocation (program, "source"), 0);
    f.Uniform1f  (f.GetUniformLocation (program, "time"), 0.0f);
    f.Uniform1f  (f.GetUniformLocation (program, "effectTime"), 0.0f);
    f.Uniform1f  (f.GetUniformLocation (program, "strength"), 1.0f);
    f.Uniform1f  (f.GetUniformLocation (program, "effectStrength"), 0.7f);
    f.Uniform1fv (f.GetUniformLocation (program, "layers"), 6, layers);
    f.Uniform4fv (f.GetUniformLocation (program, "effects"), 1, effects);
    amountLocation = f.GetUniformLocation (program, "amount");

    f.Viewport (0, 0, plateWidth, plateHeight);
    f.Disable (GL_DITHER);
    f.Disable (GL_BLEND);
    f.PixelStorei (GL_PACK_ALIGNMENT, 4);

    // A shader too slow for a faceplate is refused here, off the window's
    // thread, rather than met in the window's paint.
    valid = f.GetError() == GL_NO_ERROR && rendersInTime (f, amountLocation) && f.GetError() == GL_NO_ERROR;
    return valid;
}

juce::Image OmbrinPlate::Impl::frame (int index)
{
    const juce::ScopedLock sl (lock);

    if (! valid)
        return {};

    index = juce::jlimit (0, ombrin::knobRangeEnd, index);

    if (auto held = findCachedFrame (cache, useClock, index); held.isValid())
        return held;

    const auto& f = *gl::functions();
    const CurrentContext scope (context);

    if (! scope.isCurrent())
        return {};

    f.Uniform1f (amountLocation, (float) index / (float) ombrin::knobRangeEnd);
    f.DrawArrays (GL_TRIANGLES, 0, 6);
    f.ReadPixels (0, 0, plateWidth, plateHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());

    if (f.GetError() != GL_NO_ERROR)
        return {};

    // Every pixel of the result is written below, so old content never shows.
    juce::Image result = spare.isValid() && spare.getReferenceCount() == 1
                             ? std::exchange (spare, {})
                             : juce::Image (juce::Image::ARGB, plateWidth, plateHeight, false);

    {
        const juce::Image::BitmapData bitmap (result, juce::Image::BitmapData::writeOnly);

        // GL rows run bottom-up; the image's run top-down.
        for (int r = 0; r < plateHeight; ++r)
            std::memcpy (bitmap.getLinePointer (r),
                         pixels.data() + (size_t) (plateHeight - 1 - r) * (size_t) plateRowBytes,
                         (size_t) plateRowBytes);
    }

    spare = storeCachedFrame (cache, useClock, index, result);
    return result;
}

OmbrinPlate::Impl::~Impl()
{
    gl::destroyContext (helper);

    if (context != nullptr)
    {
        if (const auto* functions = gl::functions())
        {
            const auto& f = *functions;
            const CurrentContext scope (context);

            // Destroying the context frees its objects all the same.
            if (scope.isCurrent())
            {
                f.DeleteFramebuffers (1, &framebuffer);
                f.DeleteTextures (1, &targetTexture);
                f.DeleteTextures (1, &sourceTexture);
                f.DeleteBuffers (1, &vertexBuffer);
                f.DeleteVertexArrays (1, &vertexArray);
                f.DeleteProgram (program);
            }
        }

        gl::destroyContext (context);
        context = nullptr;
    }
}

OmbrinPlate::OmbrinPlate() : impl (std::make_unique<Impl>()) {}
OmbrinPlate::~OmbrinPlate() = default;

bool OmbrinPlate::open (const juce::File& faceplateFile, const juce::File& shaderFile)
{
    return setSource (ombrin::artworkfiles::loadPicture (faceplateFile), ombrin::artworkfiles::loadShaderText (shaderFile))
            && build();
}

bool OmbrinPlate::setSource (const juce::Image& picture, const juce::String& shaderText)
{
    return impl->setSource (picture, shaderText);
}

bool OmbrinPlate::build()
{
    return impl->build();
}

void OmbrinPlate::takeContext()
{
    impl->takeContext();
}

juce::Image OmbrinPlate::frame (int index)
{
    return impl->frame (index);
}
