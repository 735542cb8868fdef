// The built bundle's window in a host that sets an absurd size: a bare VST3
// host (the host's side written here, as a host written against the SDK
// alone has it) opens the plug-in's view in a window of its own and calls
// onSize with its whole area, 3840 x 2160 or 20000 x 20000, without asking
// checkSizeConstraint first, after an absurd display scale or none. The
// window stays at its largest size, and the process takes no more memory
// than with the window at that size. Each case runs alone in a child process
// of this program; the largest areas under a limit on the address space, so
// that a window that took the size could not take the machine's memory with
// it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "BareHost.h"
#include "ChildRun.h"
#include "HostFixture.h"
#include "HostedVst3.h"
#include "ProcessMemory.h"
#include "ThreadAllocations.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

// Last: it brings in Xlib.
#include "HostWindow.h"

namespace juce
{
// Sizes in the test's messages.
inline void PrintTo(const Rectangle<int>& r, std::ostream* out)
{
    *out << r.getWidth() << " x " << r.getHeight() << " at " << r.getX() << ", " << r.getY();
}
} // namespace juce

using namespace ombrin_host;
using namespace ombrin_test_memory;
using Steinberg::kResultTrue;
using Steinberg::tresult;

namespace
{
// The window's largest size, as its resize limits allow.
constexpr int largestWidth = 620, largestHeight = 744;
const juce::Rectangle<int> largest(largestWidth, largestHeight);
// Backdrops the window prepares around a knob in mid-range: one for each
// position up to 16 either side.
constexpr int backdropsAroundMidRange = 33;

// The host's event loop for the plug-in: its file descriptors and timers
// served by this program's message loop, as JUCE's own VST3 host serves them.
class RunLoop final : public CaseOwned<Steinberg::Linux::IRunLoop>
{
public:
    ~RunLoop()
    {
        for (const auto& h : handlers)
            juce::LinuxEventLoop::unregisterFdCallback(h.first);
    }

    tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return Steinberg::kInvalidArgument;
        auto& list = handlers[fd];
        if (list.empty())
            juce::LinuxEventLoop::registerFdCallback(fd, [this](int d)
            {
                for (auto* h : handlers[d])
                    h->onFDIsSet(d);
            });
        list.push_back(handler);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override
    {
        for (auto it = handlers.begin(); it != handlers.end();)
        {
            auto& list = it->second;
            list.erase(std::remove(list.begin(), list.end(), handler), list.end());
            if (list.empty())
            {
                juce::LinuxEventLoop::unregisterFdCallback(it->first);
                it = handlers.erase(it);
            }
            else
                ++it;
        }
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler, Steinberg::Linux::TimerInterval ms) override
    {
        if (handler == nullptr || ms == 0)
            return Steinberg::kInvalidArgument;
        timers.emplace_back(handler, (int) ms);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override
    {
        timers.remove_if([handler](const Caller& c) { return c.handler == handler; });
        return kResultTrue;
    }

private:
    struct Caller : juce::Timer
    {
        Caller(Steinberg::Linux::ITimerHandler* h, int ms) : handler(h) { startTimer(ms); }
        ~Caller() override { stopTimer(); }
        void timerCallback() override { handler->onTimer(); }
        Steinberg::Linux::ITimerHandler* handler;
    };

    std::map<int, std::vector<Steinberg::Linux::IEventHandler*>> handlers;
    std::list<Caller> timers;
};

// The host's frame around the view: it grants every resize the view asks
// for, as a host must, and offers its event loop.
struct Frame final : CaseOwned<Steinberg::IPlugFrame>
{
    RunLoop runLoop;
    std::function<void(int, int)> grant;

    tresult PLUGIN_API resizeView(Steinberg::IPlugView*, Steinberg::ViewRect* size) override
    {
        if (size == nullptr)
            return Steinberg::kInvalidArgument;
        grant(size->getWidth(), size->getHeight());
        return kResultTrue;
    }
    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (std::memcmp(iid, Steinberg::Linux::IRunLoop_iid, sizeof(Steinberg::TUID)) == 0)
        {
            *obj = &runLoop;
            return kResultTrue;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
};

// The plug-in's view, made by an edit controller of the bundle's own
// factory connected to the hosted component, in an X window of the host.
class BareViewHost
{
public:
    explicit BareViewHost(juce::AudioPluginInstance& instance)
    {
        auto* component = vst3Component(instance);
        if (component == nullptr || module.factory == nullptr)
            return;
        edit = std::make_unique<ConnectedController>(*module.factory, *component, false);
        if (! edit->isConnected())
            return;

        view = edit->controller->createView(Steinberg::Vst::ViewType::kEditor);
        if (view == nullptr)
            return;
        frame.grant = [this](int width, int height) { setSize(width, height); };
        view->setFrame(&frame);

        auto* display = windowManagerAtoms.display;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        attached = view->attached((void*) window, Steinberg::kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }

    ~BareViewHost()
    {
        if (view != nullptr)
        {
            if (attached)
                view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        edit.reset();
        if (window != 0)
            XDestroyWindow(windowManagerAtoms.display, window);
        pump(100);
    }

    bool open() const { return attached; }

    // The display scale, as a host sets it for its screen.
    void setScale(float scale)
    {
        Steinberg::IPlugViewContentScaleSupport* support = nullptr;
        view->queryInterface(Steinberg::IPlugViewContentScaleSupport_iid, (void**) &support);
        ASSERT_NE(support, nullptr);
        support->setContentScaleFactor(scale);
        support->release();
    }

    // The host's window takes the size and hands it to the view as it is.
    void setSize(int width, int height)
    {
        XResizeWindow(windowManagerAtoms.display, window, (unsigned) width, (unsigned) height);
        XSync(windowManagerAtoms.display, False);
        Steinberg::ViewRect area { 0, 0, width, height };
        view->onSize(&area);
    }

    // The editor's size, as the view reports it.
    juce::Rectangle<int> viewSize() const
    {
        Steinberg::ViewRect r {};
        view->getSize(&r);
        return { r.getWidth(), r.getHeight() };
    }

    // The size of the plug-in's own X window inside the host's.
    juce::Rectangle<int> pluginWindowSize() const
    {
        auto* display = windowManagerAtoms.display;
        XSync(display, False);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        juce::Rectangle<int> size;
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && count == 1)
        {
            XWindowAttributes a {};
            XGetWindowAttributes(display, children[0], &a);
            size = { a.width, a.height };
        }
        if (children != nullptr)
            XFree(children);
        return size;
    }

private:
    BundleModule module;
    Frame frame;
    std::unique_ptr<ConnectedController> edit;
    Steinberg::IPlugView* view = nullptr;
    ::Window window = 0;
    bool attached = false;
};

// Serves the plug-in until `done` holds, or until a time far beyond any
// real wait (a hang); false then.
bool serveUntil(const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump(20);
    }
    return true;
}

struct HostCase
{
    float scale;             // the display scale set first; 0: none
    int width, height;       // the host's area, set without asking
    bool limitAddressSpace;  // the case runs under a limit on the address space
    int windowScale;         // the window's scale, by which its largest size grows
};

const HostCase hostCases[] = {
    { 0.0f, 3840, 2160, false, 1 },
    { 0.0f, 20000, 20000, true, 1 },
    { 50.0f, 20000, 20000, true, 4 }, // limited to the scale of the densest displays
    { std::nanf(""), 3840, 2160, false, 1 },
};
} // namespace

class AbsurdHostSize : public ::testing::TestWithParam<int>
{
};

// One case, alone in its child process.
TEST_P(AbsurdHostSize, WindowStaysAtItsLargestSize)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    ASSERT_NE(windowManagerAtoms.display, nullptr) << "needs an X display (run under xvfb-run)";
    const auto c = hostCases[GetParam()];
    const auto expected = largest * c.windowScale;

    HostedBundle bundle;
    auto instance = bundle.create();
    ASSERT_NE(instance, nullptr);
    // The knob in mid-range: the window prepares backdrops on both sides.
    findParameter(*instance, "Pluvo")->setValueNotifyingHost(0.5f);

    BareViewHost host(*instance);
    ASSERT_TRUE(host.open());
    pump(300);

    // The largest allowed size, with every backdrop prepared at it.
    {
        const thread_allocations::SizeWatch backdrops((size_t) largestWidth * largestHeight * 4);
        host.setSize(largestWidth, largestHeight);
        ASSERT_TRUE(serveUntil([&] { return backdrops.count() >= backdropsAroundMidRange; }))
            << backdrops.count() << " backdrops made at the largest size";
    }
    pump(300);
    ASSERT_EQ(host.viewSize(), largest);
    const long reference = peakResidentBytes();
    const long bound = reference + reference / 4;

    std::optional<AddressSpaceLimit> limit;
    if (c.limitAddressSpace)
    {
        limit.emplace(addressSpaceBytes() + (1L << 30));
        ASSERT_TRUE(limit->isActive());
    }

    // The host's display scale, then its whole area without asking the view.
    if (c.scale != 0.0f)
        host.setScale(c.scale);
    host.setSize(c.width, c.height);
    const auto taken = host.viewSize();
    {
        // Had the window grown, its backdrops follow at its new size: wait
        // for them (or for the memory to pass the bound).
        const thread_allocations::SizeWatch backdrops((size_t) taken.getWidth() * (size_t) taken.getHeight() * 4);
        if ((long) taken.getWidth() * taken.getHeight() > (long) expected.getWidth() * expected.getHeight())
            serveUntil([&] { return backdrops.count() >= backdropsAroundMidRange || peakResidentBytes() > bound; });
    }
    pump(500);

    EXPECT_EQ(taken, expected);
    EXPECT_EQ(host.viewSize(), expected);
    EXPECT_EQ(host.pluginWindowSize(), expected);
    const long peak = peakResidentBytes();
    EXPECT_LE(peak, bound) << "peak " << (peak >> 20) << " MiB, at the largest size " << (reference >> 20) << " MiB";
    std::cout << "peak memory at the largest size " << (reference >> 20) << " MiB, then " << (peak >> 20) << " MiB\n";

    // A size within the limits afterwards is taken as it is.
    const auto within = juce::Rectangle<int>(500, 600) * c.windowScale;
    host.setSize(within.getWidth(), within.getHeight());
    EXPECT_EQ(host.viewSize(), within);
}

INSTANTIATE_TEST_SUITE_P(Areas, AbsurdHostSize, ::testing::Range(0, (int) std::size(hostCases)));

class AbsurdHostSizeAlone : public ::testing::TestWithParam<int>
{
};

TEST_P(AbsurdHostSizeAlone, PassesInItsOwnProcess)
{
    if (windowManagerAtoms.display == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (hostCases[GetParam()].limitAddressSpace && ! AddressSpaceLimit::available)
        GTEST_SKIP() << "a sanitizer reserves more address space than the case's limit";

    const auto name = "Areas/AbsurdHostSize.WindowStaysAtItsLargestSize/" + juce::String(GetParam());
    const auto r = runCaseAlone(name);
    expectPassedAlone(r, name);
    RecordProperty("child", r.output.fromFirstOccurrenceOf("peak memory", true, false).upToFirstOccurrenceOf("\n", false, false).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Areas, AbsurdHostSizeAlone, ::testing::Range(0, (int) std::size(hostCases)));
