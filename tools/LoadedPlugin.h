#pragma once
// The plug-in as the renderer holds it: the loaded module, the host context
// it was given and its initialised instance. Whatever was done to the
// instance is undone when the owner goes, in the order a DAW undoes it:
// processing stopped, deactivated, terminated, released, module unloaded.
// An early return needs no shut-down of its own.

#include "RenderHostContext.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/hosting/module.h"

#include <memory>
#include <string>

class LoadedPlugin
{
public:
  // Loads the bundle, creates its LyranexusVST class and initialises it with
  // a host context (offering a run loop or not); null with `error` saying
  // which step failed.
  static std::unique_ptr<LoadedPlugin> Load(const std::string& bundlePath, bool withRunLoop, std::string& error);

  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  Steinberg::Vst::IComponent& Component() { return *component; }
  Steinberg::Vst::IAudioProcessor& Processor() { return *processor; }
  RenderHostContext& Context() { return *context; }

  // Activates the instance and starts processing; the shut-down undoes only
  // what the plug-in accepted.
  void Start();

private:
  LoadedPlugin() = default;

  // Declared in the order they come into being, so that they go in reverse.
  VST3::Hosting::Module::Ptr module;
  Steinberg::IPtr<RenderHostContext> context;
  Steinberg::IPtr<Steinberg::Vst::IComponent> component;
  Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
  bool initialized = false;
  bool active = false;
  bool processing = false;
};
