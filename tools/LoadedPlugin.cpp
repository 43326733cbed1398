/*
 * Brings a plug-in from its bundle to a running instance and takes it down again. Load fills one
 * object step by step and hands it over once initialisation succeeds. Start then switches it on,
 * and the destructor reads the three flags to undo just the steps that succeeded.
 */
#include "LoadedPlugin.h"

#include "version.h"

#include <optional>

using namespace Steinberg;

std::unique_ptr<LoadedPlugin> LoadedPlugin::Load(const std::string& bundlePath, bool withRunLoop, std::string& error)
{
  std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin());
  std::string loadError;
  plugin->module = VST3::Hosting::Module::create(bundlePath, loadError);
  if (!plugin->module)
  {
    error = "cannot load the plug-in bundle " + bundlePath + ": " + loadError;
    return nullptr;
  }
  const VST3::Hosting::PluginFactory& factory = plugin->module->getFactory();
  std::optional<VST3::Hosting::ClassInfo> classInfo;
  // The loop has no break, so the last class matching both category and name is taken.
  for (const auto& info : factory.classInfos())
    if (info.category() == kVstAudioEffectClass && info.name() == LnVersion::kProductName)
      classInfo = info;
  if (!classInfo)
  {
    error = "the bundle " + bundlePath + " offers no LyranexusVST class";
    return nullptr;
  }

  plugin->context = owned(new RenderHostContext(withRunLoop));
  plugin->component = factory.createInstance<Vst::IComponent>(classInfo->ID());
  if (!plugin->component)
  {
    error = "the plug-in could not be created";
    return nullptr;
  }
  // FUnknownPtr queries the component for the interface, and is null when the component does not
  // implement it.
  plugin->processor = FUnknownPtr<Vst::IAudioProcessor>(plugin->component).getInterface();
  if (!plugin->processor)
  {
    error = "the plug-in is not an audio processor";
    return nullptr;
  }
  if (plugin->component->initialize(static_cast<Vst::IHostApplication*>(plugin->context.get())) != kResultOk)
  {
    error = "the plug-in did not initialise";
    return nullptr;
  }
  // Set after a successful initialize, so that an earlier return destroys the object without
  // calling terminate.
  plugin->initialized = true;
  return plugin;
}

void LoadedPlugin::Start()
{
  active = component->setActive(true) == kResultOk;
  processing = processor->setProcessing(true) == kResultOk;
}

LoadedPlugin::~LoadedPlugin()
{
  if (processing)
    processor->setProcessing(false);
  if (active)
    component->setActive(false);
  if (initialized)
    component->terminate();
}
