#include "vst3/Vst3Plugin.h"

#include "vst3/Vst3PluginView.h"

#include <cstring>

using namespace Steinberg;

Vst3Plugin::Vst3Plugin(const PluginConfig& config)
    : PluginApiBase(config), Vst3ProcessorBase(config), Vst3ControllerBase(), SingleComponentEffect()
{
  parameterContainer = &parameters;
  // The idle work runs whether or not the editor is open.
  StartIdleTimer();
}

Vst3Plugin::~Vst3Plugin()
{
  // A view outliving the plug-in is impossible (it holds a reference), so
  // nothing points back here once the last reference is gone.
  currentView = nullptr;
  LetRunLoopGo(); // released without terminate()
}

tresult PLUGIN_API Vst3Plugin::queryInterface(const TUID iid, void** obj)
{
  QUERY_INTERFACE(iid, obj, Vst::IMidiMapping::iid, Vst::IMidiMapping)
  QUERY_INTERFACE(iid, obj, Vst::ChannelContext::IInfoListener::iid, Vst::ChannelContext::IInfoListener)
  // The base implements the connection point, but nothing is exchanged
  // through it: the component and the controller are one object.
  if (FUnknownPrivate::iidEqual(iid, Vst::IConnectionPoint::iid))
  {
    *obj = nullptr;
    return kNoInterface;
  }
  return SingleComponentEffect::queryInterface(iid, obj);
}

void Vst3Plugin::ForgetView(Vst3PluginView* view)
{
  if (currentView == view)
    currentView = nullptr;
  std::erase(openViews, view);
  if (editorView == view)
    editorView = nullptr;
}
