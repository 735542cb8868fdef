#pragma once

#include <juce_graphics/juce_graphics.h>

#include "KnobPositions.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Prepares, on two worker threads, what the window will paint for the knob
// positions around the one it shows, nearest first: the knob frames,
// decoded, and the window's backdrop (background, rendered faceplate frame
// and overlay) composed at the window's size. The window paints a prepared
// picture when there is one and draws the plain way otherwise; a prepared
// picture is made by the same drawing, so both give the same pixels.
//
// Memory: up to 17 knob frames of 4 MiB (68 MiB; those the frame bank also
// caches are shared) and 33 backdrops, plus 4 spare ones, of width x height
// x 4 bytes (46 MiB at 520 x 624, 65 MiB at 620 x 744, the window's largest).
class FramePrefetcher
{
public:
    static constexpr int positions = ombrin::knobPositions;
    static constexpr int knobReach = 8;       // positions on either side
    static constexpr int backdropReach = 16;  // positions on either side

    // Where the window draws: its bounds and the faceplate picture's area.
    struct Layout
    {
        juce::Rectangle<int> bounds, pictureArea;
        bool operator== (const Layout& o) const { return bounds == o.bounds && pictureArea == o.pictureArea; }
        bool operator!= (const Layout& o) const { return ! operator== (o); }
    };

    // Makes the picture of a position for a layout. `spare` is a backdrop
    // that nobody else holds any more, of an earlier position, or null: the
    // backdrop maker may draw over it instead of allocating, when its size
    // fits. Knob frames come from the frame bank and keep no spares.
    using Maker = std::function<juce::Image (int position, const Layout& layout, juce::Image spare)>;

    // The workers start at once and idle until follow() is first called.
    FramePrefetcher (Maker makeKnobFrame, Maker makeBackdrop);
    ~FramePrefetcher();

    FramePrefetcher (const FramePrefetcher&) = delete;
    FramePrefetcher& operator= (const FramePrefetcher&) = delete;

    // Message thread: the position shown now and the window's layout. Work
    // is reordered around the position, the way the knob moves first;
    // backdrops of another layout go.
    void follow (int position, const Layout& layout);

    // Prepared pictures, or null ones when not (yet) prepared.
    juce::Image knobFrame (int position) const;
    juce::Image backdrop (int position, const Layout& layout) const;

    // Ends the work: waits for a picture in the making, then joins both
    // workers. Called before anything the makers use goes away.
    void stop();

private:
    struct Lane
    {
        int reach = 0;
        size_t maxSpares = 0;                     // dropped pictures kept for reuse, at most
        Maker make;
        std::array<juce::Image, positions> images;
        std::vector<juce::Image> spares;          // dropped pictures kept for reuse
        std::array<bool, positions> tried {};     // made, or failed: not tried again
        std::uint64_t generation = 0;             // bumped whenever the lane is cleared
        std::thread worker;
    };

    void run (Lane& lane);
    int nextJob (const Lane& lane) const;
    static void drop (Lane& lane, int position, std::vector<juce::Image>& released);

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    int centre = -1;    // -1: nothing followed yet
    int direction = 1;  // the way the knob last moved: +1 up, -1 down
    Layout layout;
    Lane knobs, backdrops;
};
