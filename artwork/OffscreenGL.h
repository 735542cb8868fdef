#pragma once

// A small offscreen OpenGL context layer: everything the faceplate renderer
// needs from the platform, and nothing else. It offers an OpenGL 3.2
// core-profile context without any window or display, the thread's current
// context, a per-context lock and the core GL entry points.
//
// Linux: EGL on Mesa's surfaceless platform, so no X server is needed.

#include <GL/glcorearb.h>

namespace ombrin::offscreen
{
    struct PixelFormat;   // opaque: a chosen framebuffer configuration
    struct Context;       // opaque: an unshared 3.2 core-profile context

    // Which attribute list to choose a pixel format with.
    enum class FormatChoice
    {
        accelerated,      // core 3.2, no slow (software-caveated) configuration
        any               // core 3.2, any configuration
    };

    // The thread's current context as the platform records it; a
    // default-constructed value means no context is current. A thread has at
    // most one current context, either an EGL one (ours, or another) or a GLX
    // one that the host made current.
    struct Binding
    {
        void* display = nullptr;
        void* drawSurface = nullptr;
        void* readSurface = nullptr;
        void* context = nullptr;

        void* glxDisplay = nullptr;
        unsigned long glxDrawable = 0;
        unsigned long glxReadDrawable = 0;
        void* glxContext = nullptr;
    };

    // Null when no format fits the choice.
    PixelFormat* choosePixelFormat (FormatChoice choice);

    // The renderer's format: accelerated when possible, else any; null when
    // there is none. The context made ahead uses the same, so that it fits.
    PixelFormat* choosePreferredPixelFormat();
    void destroyPixelFormat (PixelFormat* format);

    // An unshared context from the format, or null on failure. It may be one
    // that an earlier user gave back (with the shaders of its first uses
    // still compiled): unbound, without errors.
    Context* createContext (const PixelFormat* format);
    // Gives the context back: kept for the next createContext when none is
    // kept yet and it is not a shared one, destroyed otherwise.
    void destroyContext (Context* context);

    // A context sharing the objects of `context` (its textures among them),
    // for another thread to fill them meanwhile; null on failure.
    Context* createSharedContext (const Context* context);

    // True when an earlier user gave the context back: the software GL's
    // shaders of that use (mipmap generation among them) are compiled.
    bool isWarm (const Context* context);

    Binding currentContext();

    // Makes the binding current, first releasing a current context of the
    // other interface (EGL and GLX can't both be current on one thread);
    // none releases the current one. False when the binding is not current
    // afterwards.
    bool setCurrentContext (const Binding& binding);

    Binding bindingOf (const Context* context);
    bool isContext (const Binding& binding, const Context* context);

    // The context's own lock; recursive, like a platform context lock.
    void lockContext (Context* context);
    void unlockContext (Context* context);

    // Core GL entry points, loaded once through the platform's loader.
    #define OMBRIN_GL_FUNCTIONS(X) \
        X (PFNGLCREATESHADERPROC,             CreateShader) \
        X (PFNGLSHADERSOURCEPROC,             ShaderSource) \
        X (PFNGLCOMPILESHADERPROC,            CompileShader) \
        X (PFNGLGETSHADERIVPROC,              GetShaderiv) \
        X (PFNGLDELETESHADERPROC,             DeleteShader) \
        X (PFNGLCREATEPROGRAMPROC,            CreateProgram) \
        X (PFNGLATTACHSHADERPROC,             AttachShader) \
        X (PFNGLBINDATTRIBLOCATIONPROC,       BindAttribLocation) \
        X (PFNGLLINKPROGRAMPROC,              LinkProgram) \
        X (PFNGLGETPROGRAMIVPROC,             GetProgramiv) \
        X (PFNGLUSEPROGRAMPROC,               UseProgram) \
        X (PFNGLDELETEPROGRAMPROC,            DeleteProgram) \
        X (PFNGLGENVERTEXARRAYSPROC,          GenVertexArrays) \
        X (PFNGLBINDVERTEXARRAYPROC,          BindVertexArray) \
        X (PFNGLDELETEVERTEXARRAYSPROC,       DeleteVertexArrays) \
        X (PFNGLGENBUFFERSPROC,               GenBuffers) \
        X (PFNGLBINDBUFFERPROC,               BindBuffer) \
        X (PFNGLBUFFERDATAPROC,               BufferData) \
        X (PFNGLDELETEBUFFERSPROC,            DeleteBuffers) \
        X (PFNGLENABLEVERTEXATTRIBARRAYPROC,  EnableVertexAttribArray) \
        X (PFNGLVERTEXATTRIBPOINTERPROC,      VertexAttribPointer) \
        X (PFNGLGENTEXTURESPROC,              GenTextures) \
        X (PFNGLBINDTEXTUREPROC,              BindTexture) \
        X (PFNGLTEXIMAGE2DPROC,               TexImage2D) \
        X (PFNGLGENERATEMIPMAPPROC,           GenerateMipmap) \
        X (PFNGLTEXPARAMETERIPROC,            TexParameteri) \
        X (PFNGLDELETETEXTURESPROC,           DeleteTextures) \
        X (PFNGLGENFRAMEBUFFERSPROC,          GenFramebuffers) \
        X (PFNGLBINDFRAMEBUFFERPROC,          BindFramebuffer) \
        X (PFNGLFRAMEBUFFERTEXTURE2DPROC,     FramebufferTexture2D) \
        X (PFNGLCHECKFRAMEBUFFERSTATUSPROC,   CheckFramebufferStatus) \
        X (PFNGLDELETEFRAMEBUFFERSPROC,       DeleteFramebuffers) \
        X (PFNGLGETUNIFORMLOCATIONPROC,       GetUniformLocation) \
        X (PFNGLUNIFORM1IPROC,                Uniform1i) \
        X (PFNGLUNIFORM1FPROC,                Uniform1f) \
        X (PFNGLUNIFORM1FVPROC,               Uniform1fv) \
        X (PFNGLUNIFORM4FVPROC,               Uniform4fv) \
        X (PFNGLVIEWPORTPROC,                 Viewport) \
        X (PFNGLDISABLEPROC,                  Disable) \
        X (PFNGLENABLEPROC,                   Enable) \
        X (PFNGLPIXELSTOREIPROC,              PixelStorei) \
        X (PFNGLGETERRORPROC,                 GetError) \
        X (PFNGLDRAWARRAYSPROC,               DrawArrays) \
        X (PFNGLREADPIXELSPROC,               ReadPixels) \
        X (PFNGLFINISHPROC,                   Finish)

    struct Functions
    {
       #define OMBRIN_GL_DECLARE(type, name) type name = nullptr;
        OMBRIN_GL_FUNCTIONS (OMBRIN_GL_DECLARE)
       #undef OMBRIN_GL_DECLARE
    };

    // The loaded entry points, or null when any of them is missing.
    const Functions* functions();
}
