#pragma once
// The editor view the host embeds. It holds one reference to the plug-in
// that created it and turns the host's view calls into the editor
// delegate's operations. Main thread throughout.

#include "vst3/Vst3Plugin.h"

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"

// The SDK's interfaces have no virtual destructor by design: objects are
// released through their reference count, never deleted through an interface.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class Vst3PluginView : public Steinberg::CPluginView, public Steinberg::IPlugViewContentScaleSupport
{
public:
  using tresult = Steinberg::tresult;

  explicit Vst3PluginView(Vst3Plugin* owner);
  ~Vst3PluginView() override;

  tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
  tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
  tresult PLUGIN_API removed() override;
  tresult PLUGIN_API onWheel(float distance) override { return Steinberg::kResultFalse; }
  tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
  tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
  tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
  tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
  tresult PLUGIN_API onFocus(Steinberg::TBool state) override { return Steinberg::kResultFalse; }
  tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
  tresult PLUGIN_API canResize() override;
  tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

  tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

  Steinberg::IPlugFrame* Frame() const { return plugFrame; }
  // The host's window the view is attached to; null while it is not.
  platform::WindowHandle Parent() const { return static_cast<platform::WindowHandle>(systemWindow); }
  // Shows or removes the notice that the editor is open in another view.
  void ShowElsewhereNotice(bool show);

  OBJ_METHODS(Vst3PluginView, Steinberg::CPluginView)
  DEFINE_INTERFACES
  DEF_INTERFACE(Steinberg::IPlugViewContentScaleSupport)
  END_DEFINE_INTERFACES(Steinberg::CPluginView)
  REFCOUNT_METHODS(Steinberg::CPluginView)

private:
  tresult HandleKey(bool down, Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers);

  Steinberg::IPtr<Vst3Plugin> plugin;
  platform::WindowHandle notice = nullptr;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
