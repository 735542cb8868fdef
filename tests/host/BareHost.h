#pragma once

// The host's side of the VST3 interfaces written against the SDK alone, for
// the cases that make the bundle's objects themselves instead of through
// JUCE's hosting: the bundle's module loaded and entered, its factory, and an
// edit controller connected to its component.
#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

namespace ombrin_host
{
// The bundle's shared object as a host opens it: loaded, entered and its
// factory taken; left as a host leaves it. The module counts its entries, so
// this may stand beside JUCE's hosting of the same bundle.
class BundleModule
{
public:
    BundleModule()
    {
        if (! library.open(OMBRIN_VST3_BINARY))
            return;
        using Entry = bool (*)(void*);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        const auto entry = reinterpret_cast<Entry>(library.getFunction("ModuleEntry"));
        const auto getFactory = reinterpret_cast<GetFactory>(library.getFunction("GetPluginFactory"));
        exitModule = reinterpret_cast<Exit>(library.getFunction("ModuleExit"));
        if (entry == nullptr || getFactory == nullptr || exitModule == nullptr || ! entry(library.getNativeHandle()))
        {
            exitModule = nullptr;
            return;
        }
        factory = getFactory();
    }

    ~BundleModule()
    {
        if (factory != nullptr)
            factory->release();
        if (exitModule != nullptr)
            exitModule();
    }

    BundleModule(const BundleModule&) = delete;
    BundleModule& operator=(const BundleModule&) = delete;

    // Null if the module could not be loaded or entered.
    Steinberg::IPluginFactory* factory = nullptr;

private:
    using Exit = bool (*)();
    juce::DynamicLibrary library;
    Exit exitModule = nullptr;
};

// The edit controller the factory makes for a component, initialised and
// connected to it: the controller to the component, and with bothWays the
// component to the controller as well (a component that JUCE's hosting made
// already has its own controller, and keeps it as its peer). Disconnected and
// terminated when it goes, before the component.
class ConnectedController
{
public:
    ConnectedController(Steinberg::IPluginFactory& factory, Steinberg::Vst::IComponent& component, bool bothWays)
    {
        Steinberg::TUID controllerClass {};
        if (component.getControllerClassId(controllerClass) != Steinberg::kResultOk)
            return;
        factory.createInstance(controllerClass, Steinberg::Vst::IEditController_iid, reinterpret_cast<void**>(&controller));
        if (controller == nullptr || controller->initialize(nullptr) != Steinberg::kResultOk)
            return;
        component.queryInterface(Steinberg::Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&componentPoint));
        controller->queryInterface(Steinberg::Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&controllerPoint));
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return;
        if (bothWays)
            componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
        componentConnected = bothWays;
        connected = true;
    }

    ~ConnectedController()
    {
        if (connected)
        {
            if (componentConnected)
                componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
    }

    ConnectedController(const ConnectedController&) = delete;
    ConnectedController& operator=(const ConnectedController&) = delete;

    bool isConnected() const { return connected; }

    Steinberg::Vst::IEditController* controller = nullptr;

private:
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    bool connected = false, componentConnected = false;
};
} // namespace ombrin_host
