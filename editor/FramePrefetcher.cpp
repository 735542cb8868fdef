#include "FramePrefetcher.h"

#include <cstdlib>
#include <utility>

FramePrefetcher::FramePrefetcher (Maker makeKnobFrame, Maker makeBackdrop)
{
    knobs.reach = knobReach;
    knobs.make = std::move (makeKnobFrame);
    backdrops.reach = backdropReach;
    backdrops.maxSpares = 4;
    backdrops.make = std::move (makeBackdrop);

    for (auto* lane : { &knobs, &backdrops })
    {
        lane->spares.reserve (lane->maxSpares);
        lane->worker = std::thread ([this, lane] { run (*lane); });
    }
}

FramePrefetcher::~FramePrefetcher()
{
    stop();
}

void FramePrefetcher::stop()
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        stopping = true;
    }
    wake.notify_all();

    for (auto* lane : { &knobs, &backdrops })
        if (lane->worker.joinable())
            lane->worker.join();
}

// Takes a position's picture out of the lane: kept as a spare while there is
// room, otherwise handed to `released` to be freed outside the lock.
void FramePrefetcher::drop (Lane& lane, int position, std::vector<juce::Image>& released)
{
    auto image = std::exchange (lane.images[(size_t) position], {});
    lane.tried[(size_t) position] = false;

    if (! image.isValid())
        return;

    if (lane.spares.size() < lane.maxSpares)
        lane.spares.push_back (std::move (image));
    else
        released.push_back (std::move (image));
}

void FramePrefetcher::follow (int position, const Layout& newLayout)
{
    position = juce::jlimit (0, positions - 1, position);
    std::vector<juce::Image> released;

    {
        const std::lock_guard<std::mutex> guard (mutex);

        if (position == centre && newLayout == layout)
            return;

        if (newLayout != layout)
        {
            // Backdrops of another size are of no use, spare or not.
            for (int p = 0; p < positions; ++p)
                drop (backdrops, p, released);
            for (auto& spare : backdrops.spares)
                released.push_back (std::move (spare));
            backdrops.spares.clear();
            ++backdrops.generation;
            layout = newLayout;
        }

        if (centre >= 0 && position != centre)
            direction = position > centre ? 1 : -1;
        centre = position;

        for (auto* lane : { &knobs, &backdrops })
            for (int p = 0; p < positions; ++p)
                if (std::abs (p - centre) > lane->reach)
                    drop (*lane, p, released);
    }
    wake.notify_all();
}

juce::Image FramePrefetcher::knobFrame (int position) const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return juce::isPositiveAndBelow (position, positions) ? knobs.images[(size_t) position] : juce::Image();
}

juce::Image FramePrefetcher::backdrop (int position, const Layout& wanted) const
{
    const std::lock_guard<std::mutex> guard (mutex);
    if (wanted != layout || ! juce::isPositiveAndBelow (position, positions))
        return {};
    return backdrops.images[(size_t) position];
}

// The untried position within reach that the knob would reach first: the
// centre, then ahead in the way it moves, then behind; -1 when none is left.
int FramePrefetcher::nextJob (const Lane& lane) const
{
    if (centre < 0)
        return -1;

    for (int way : { direction, -direction })
        for (int d = 0; d <= lane.reach; ++d)
        {
            const int p = centre + way * d;
            if (juce::isPositiveAndBelow (p, positions) && ! lane.tried[(size_t) p])
                return p;
        }

    return -1;
}

void FramePrefetcher::run (Lane& lane)
{
    std::unique_lock<std::mutex> lock (mutex);

    while (! stopping)
    {
        const int job = nextJob (lane);

        if (job < 0)
        {
            wake.wait (lock);
            continue;
        }

        // A spare that only this lane still holds may be drawn over; one that
        // a paint is still reading is left alone.
        juce::Image spare;
        for (auto it = lane.spares.begin(); it != lane.spares.end(); ++it)
            if (it->getReferenceCount() == 1)
            {
                spare = std::move (*it);
                lane.spares.erase (it);
                break;
            }

        const auto generation = lane.generation;
        const Layout target = layout;
        lock.unlock();
        juce::Image made = lane.make (job, target, std::move (spare));
        lock.lock();

        // Kept only while it still fits: same layout, still within reach.
        if (generation == lane.generation && std::abs (job - centre) <= lane.reach)
        {
            lane.images[(size_t) job] = std::move (made);
            lane.tried[(size_t) job] = true;
        }
        else
        {
            lock.unlock();
            made = {};
            lock.lock();
        }
    }
}
