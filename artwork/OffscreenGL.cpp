#include "OffscreenGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <utility>

namespace ombrin::offscreen
{
    struct PixelFormat
    {
        EGLDisplay display = EGL_NO_DISPLAY;
        EGLConfig config = nullptr;
    };

    struct Context
    {
        EGLDisplay display = EGL_NO_DISPLAY;
        EGLConfig config = nullptr;
        EGLContext context = EGL_NO_CONTEXT;
        bool shared = false;   // made to share another's objects
        bool warm = false;     // given back by an earlier user
        std::recursive_mutex lock;
    };

    namespace
    {
        bool hasExtension (const char* list, const char* name)
        {
            if (list == nullptr)
                return false;

            const auto length = std::strlen (name);

            for (const char* p = list; (p = std::strstr (p, name)) != nullptr; p += length)
                if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
                    return true;

            return false;
        }

        // One surfaceless display for the whole process, initialised on first
        // use and never terminated: terminating it would pull the ground from
        // under every other renderer's context.
        EGLDisplay surfacelessDisplay()
        {
            static const EGLDisplay display = []
            {
                if (! hasExtension (eglQueryString (EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless"))
                    return EGL_NO_DISPLAY;

                auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC> (
                    eglGetProcAddress ("eglGetPlatformDisplayEXT"));

                if (getPlatformDisplay == nullptr)
                    return EGL_NO_DISPLAY;

                EGLDisplay d = getPlatformDisplay (EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);

                if (d == EGL_NO_DISPLAY)
                    return EGL_NO_DISPLAY;

                EGLint major = 0, minor = 0;

                if (eglInitialize (d, &major, &minor) != EGL_TRUE)
                    return EGL_NO_DISPLAY;

                if (! hasExtension (eglQueryString (d, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")
                     || (eglQueryString (d, EGL_CLIENT_APIS) == nullptr
                          || std::strstr (eglQueryString (d, EGL_CLIENT_APIS), "OpenGL") == nullptr))
                    return EGL_NO_DISPLAY;

                return d;
            }();

            return display;
        }

        // The GLX entry points that save, release and restore a host's GLX
        // context. Taken only from a GLX library the process already loaded:
        // without one no GLX context can be current.
        struct Glx
        {
            void* (*getCurrentContext)() = nullptr;
            void* (*getCurrentDisplay)() = nullptr;
            unsigned long (*getCurrentDrawable)() = nullptr;
            unsigned long (*getCurrentReadDrawable)() = nullptr;
            int (*makeContextCurrent) (void*, unsigned long, unsigned long, void*) = nullptr;
        };

        const Glx* glx()
        {
            static std::mutex mutex;
            static Glx table;
            static bool found = false;

            const std::lock_guard<std::mutex> guard (mutex);

            if (found)
                return &table;

            for (const char* name : { "libGLX.so.0", "libGL.so.1" })
            {
                void* library = dlopen (name, RTLD_LAZY | RTLD_NOLOAD);

                if (library == nullptr)
                    continue;

                Glx t;
                t.getCurrentContext = reinterpret_cast<void* (*)()> (dlsym (library, "glXGetCurrentContext"));
                t.getCurrentDisplay = reinterpret_cast<void* (*)()> (dlsym (library, "glXGetCurrentDisplay"));
                t.getCurrentDrawable = reinterpret_cast<unsigned long (*)()> (dlsym (library, "glXGetCurrentDrawable"));
                t.getCurrentReadDrawable = reinterpret_cast<unsigned long (*)()> (dlsym (library, "glXGetCurrentReadDrawable"));
                t.makeContextCurrent = reinterpret_cast<int (*) (void*, unsigned long, unsigned long, void*)> (
                    dlsym (library, "glXMakeContextCurrent"));

                if (t.getCurrentContext != nullptr && t.getCurrentDisplay != nullptr && t.getCurrentDrawable != nullptr
                     && t.getCurrentReadDrawable != nullptr && t.makeContextCurrent != nullptr)
                {
                    table = t;
                    found = true;
                    return &table;
                }
            }

            return nullptr;
        }

        // Releases the thread's current GLX context, if any.
        bool releaseGlx()
        {
            const Glx* g = glx();

            if (g == nullptr || g->getCurrentContext() == nullptr)
                return true;

            return g->makeContextCurrent (g->getCurrentDisplay(), 0, 0, nullptr) != 0;
        }

        // Makes `context` current with the API its client type needs.
        bool makeCurrent (EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context)
        {
            EGLint clientType = EGL_OPENGL_API;

            if (context != EGL_NO_CONTEXT)
                eglQueryContext (display, context, EGL_CONTEXT_CLIENT_TYPE, &clientType);

            const EGLenum previousApi = eglQueryAPI();
            eglBindAPI ((EGLenum) clientType);
            const bool ok = eglMakeCurrent (display, draw, read, context) == EGL_TRUE;
            eglBindAPI (previousApi);
            return ok;
        }
    }

    PixelFormat* choosePixelFormat (FormatChoice choice)
    {
        EGLDisplay display = surfacelessDisplay();

        if (display == EGL_NO_DISPLAY)
            return nullptr;

        // No colour, depth or stencil buffer is needed: all drawing goes to a
        // framebuffer object. Surface type 0 accepts configurations without
        // any window or pixel buffer support.
        const EGLint accelerated[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_CONFORMANT, EGL_OPENGL_BIT,
                                       EGL_SURFACE_TYPE, 0,
                                       EGL_CONFIG_CAVEAT, EGL_NONE,
                                       EGL_NONE };
        const EGLint any[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                               EGL_SURFACE_TYPE, 0,
                               EGL_NONE };

        EGLConfig config = nullptr;
        EGLint count = 0;

        if (eglChooseConfig (display, choice == FormatChoice::accelerated ? accelerated : any,
                             &config, 1, &count) != EGL_TRUE
             || count < 1 || config == nullptr)
            return nullptr;

        return new PixelFormat { display, config };
    }

    PixelFormat* choosePreferredPixelFormat()
    {
        PixelFormat* format = choosePixelFormat (FormatChoice::accelerated);
        return format != nullptr ? format : choosePixelFormat (FormatChoice::any);
    }

    void destroyPixelFormat (PixelFormat* format)
    {
        delete format;
    }

    // A context given back by its last user, kept for the next one: a new
    // software (llvmpipe) context compiles its internal shaders afresh on
    // first use, about 140 ms for the first mipmap generation, while a kept
    // one still has them. It holds no objects and is current nowhere.
    namespace
    {
        std::mutex keptLock;
        Context* kept = nullptr;

        // Unbinds everything and clears the error flags, so that the context
        // starts its next use in the state of a new one; false when it can't
        // be made current for that.
        bool scrub (Context* context)
        {
            const Functions* f = functions();

            if (f == nullptr)
                return false;

            const Binding previous = currentContext();
            lockContext (context);
            bool clean = setCurrentContext (bindingOf (context));

            if (clean)
            {
                f->UseProgram (0);
                f->BindVertexArray (0);
                f->BindBuffer (GL_ARRAY_BUFFER, 0);
                f->BindFramebuffer (GL_FRAMEBUFFER, 0);
                f->BindTexture (GL_TEXTURE_2D, 0);
                f->Enable (GL_DITHER);
                f->PixelStorei (GL_PACK_ALIGNMENT, 4);

                // Error flags: at most one per kind of error.
                for (int i = 0; i < 16 && f->GetError() != GL_NO_ERROR; ++i) {}
                clean = f->GetError() == GL_NO_ERROR;
            }

            setCurrentContext (isContext (previous, context) ? Binding {} : previous);
            unlockContext (context);
            return clean;
        }
    }

    namespace
    {
        Context* newContext (const PixelFormat* format, EGLContext shareWith = EGL_NO_CONTEXT)
        {
            const EGLint attributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3,
                                          EGL_CONTEXT_MINOR_VERSION, 2,
                                          EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                          EGL_NONE };

            const EGLenum previousApi = eglQueryAPI();

            if (eglBindAPI (EGL_OPENGL_API) != EGL_TRUE)
                return nullptr;

            EGLContext context = eglCreateContext (format->display, format->config, shareWith, attributes);
            eglBindAPI (previousApi);

            if (context == EGL_NO_CONTEXT)
                return nullptr;

            auto* result = new Context();
            result->display = format->display;
            result->config = format->config;
            result->context = context;
            result->shared = shareWith != EGL_NO_CONTEXT;
            return result;
        }

        void releaseContext (Context* context)
        {
            if (eglGetCurrentContext() == context->context)
                makeCurrent (context->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);

            eglDestroyContext (context->display, context->context);
            delete context;
        }
    }

    Context* createContext (const PixelFormat* format)
    {
        if (format == nullptr)
            return nullptr;

        {
            const std::lock_guard<std::mutex> guard (keptLock);

            if (kept != nullptr && kept->display == format->display && kept->config == format->config)
                return std::exchange (kept, nullptr);
        }

        return newContext (format);
    }

    void destroyContext (Context* context)
    {
        if (context == nullptr)
            return;

        if (eglGetCurrentContext() == context->context)
            makeCurrent (context->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);

        // The kept slot's lock is never held across GL calls (scrub takes the
        // context's own lock and makes it current): the slot is looked at,
        // the context scrubbed with no lock of the slot's held, and the slot
        // taken only if it is still free then.
        const auto slotFree = []
        {
            const std::lock_guard<std::mutex> guard (keptLock);
            return kept == nullptr;
        };

        if (! context->shared && slotFree() && scrub (context))
        {
            const std::lock_guard<std::mutex> guard (keptLock);

            if (kept == nullptr)
            {
                context->warm = true;
                kept = context;
                return;
            }
        }

        releaseContext (context);
    }

    Context* createSharedContext (const Context* context)
    {
        if (context == nullptr)
            return nullptr;

        const PixelFormat format { context->display, context->config };
        return newContext (&format, context->context);
    }

    bool isWarm (const Context* context)
    {
        return context != nullptr && context->warm;
    }

    Binding currentContext()
    {
        Binding b;
        b.context = eglGetCurrentContext();

        if (b.context != EGL_NO_CONTEXT)
        {
            b.display = eglGetCurrentDisplay();
            b.drawSurface = eglGetCurrentSurface (EGL_DRAW);
            b.readSurface = eglGetCurrentSurface (EGL_READ);
            return b;
        }

        b = {};

        if (const Glx* g = glx())
        {
            if (void* current = g->getCurrentContext())
            {
                b.glxContext = current;
                b.glxDisplay = g->getCurrentDisplay();
                b.glxDrawable = g->getCurrentDrawable();
                b.glxReadDrawable = g->getCurrentReadDrawable();
            }
        }

        return b;
    }

    bool setCurrentContext (const Binding& binding)
    {
        // Releases the current EGL context, if any.
        const auto releaseEgl = []
        {
            if (eglGetCurrentContext() == EGL_NO_CONTEXT)
                return true;

            return makeCurrent (eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        };

        if (binding.glxContext != nullptr)
        {
            const Glx* g = glx();

            if (g == nullptr || ! releaseEgl())
                return false;

            return g->makeContextCurrent (binding.glxDisplay, binding.glxDrawable,
                                          binding.glxReadDrawable, binding.glxContext) != 0;
        }

        if (binding.context == nullptr)
        {
            const bool eglReleased = releaseEgl();
            return releaseGlx() && eglReleased;
        }

        // A current GLX context would make eglMakeCurrent fail and leave the
        // GL calls going to the host's context.
        if (! releaseGlx())
            return false;

        return makeCurrent (binding.display, binding.drawSurface, binding.readSurface, binding.context);
    }

    Binding bindingOf (const Context* context)
    {
        if (context == nullptr)
            return {};

        return { context->display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->context };
    }

    bool isContext (const Binding& binding, const Context* context)
    {
        return context != nullptr && binding.context == context->context;
    }

    void lockContext (Context* context)
    {
        if (context != nullptr)
            context->lock.lock();
    }

    void unlockContext (Context* context)
    {
        if (context != nullptr)
            context->lock.unlock();
    }

    const Functions* functions()
    {
        static const Functions* loaded = []() -> const Functions*
        {
            static Functions f;
            bool complete = true;

           #define OMBRIN_GL_LOAD(type, name) \
            f.name = reinterpret_cast<type> (eglGetProcAddress ("gl" #name)); \
            complete = complete && f.name != nullptr;
            OMBRIN_GL_FUNCTIONS (OMBRIN_GL_LOAD)
           #undef OMBRIN_GL_LOAD

            return complete ? &f : nullptr;
        }();

        return loaded;
    }
}
