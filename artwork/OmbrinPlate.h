#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

// Offscreen OpenGL renderer of the faceplate: a fragment shader file restyles
// the faceplate picture for each knob position into an ARGB image of the
// faceplate's size (FaceplateLayout.h); the four most recently used results
// are cached.
class OmbrinPlate
{
public:
    OmbrinPlate();
    ~OmbrinPlate();

    OmbrinPlate (const OmbrinPlate&) = delete;
    OmbrinPlate& operator= (const OmbrinPlate&) = delete;

    // Loads the picture and shader text and builds all GL state; true when the
    // renderer is ready. Called at most once, before any frame().
    bool open (const juce::File& faceplateFile, const juce::File& shaderFile);

    // The two halves of open(), for a caller that reads its files on one
    // thread and builds on another. setSource() keeps the shader text and the
    // picture as texture data, without any GL; false when either is empty
    // or the shader's code is larger than the renderer compiles
    // (ombrin::shadercode::maxTokens).
    // build() then makes the GL state from them, on a thread of its own
    // whose stack holds the compiler's needs for the largest code accepted;
    // true when the renderer is ready. A frame() meanwhile waits for the
    // build to end.
    bool setSource (const juce::Image& picture, const juce::String& shaderText);
    bool build();

    // Takes the platform's context for build() ahead, on the thread that
    // will build, while another still reads the files: the first context of
    // a process is slow to make. Without a source, build() gives it back.
    void takeContext();

    // The faceplate for `index` limited to the knob's positions, sharing its
    // pixels with the cache, or a null image when the renderer is not ready or
    // rendering failed.
    juce::Image frame (int index);

    class Impl;

    std::unique_ptr<Impl> impl;
};
