#include "vst3/Vst3Factory.h"

#include "vst3/Vst3Ids.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/main/pluginfactory.h"

#include <mutex>

using namespace Steinberg;

namespace Vst3Factory
{
namespace
{

CreateFunction createFunction = nullptr;
HostContextFunction hostContextFunction = nullptr;

// The SDK's factory, except that it keeps no host context of its own and
// answers a missing class or interface id without touching the SDK's lookup.
class Factory : public CPluginFactory
{
public:
  using CPluginFactory::CPluginFactory;

  tresult PLUGIN_API setHostContext(FUnknown* context) override
  {
    if (hostContextFunction != nullptr)
      hostContextFunction(context);
    return kNotImplemented;
  }

  tresult PLUGIN_API createInstance(FIDString cid, FIDString interfaceId, void** obj) override
  {
    if (obj == nullptr)
      return kInvalidArgument;
    if (cid == nullptr || interfaceId == nullptr)
    {
      *obj = nullptr;
      return kNoInterface;
    }
    return CPluginFactory::createInstance(cid, interfaceId, obj);
  }
};

// Two host threads creating instances at once construct them one after the other.
FUnknown* CreateOneAtATime(void*)
{
  static std::mutex creationLock;
  std::lock_guard guard(creationLock);
  try
  {
    return createFunction();
  }
  catch (const std::exception&)
  {
    return nullptr; // the factory answers kNoInterface
  }
}

const PClassInfo2& ClassInfo()
{
  static const PClassInfo2 info(Vst3Ids::kClassId, PClassInfo::kManyInstances, kVstAudioEffectClass,
                                Vst3Ids::kClassName, Vst::kSimpleModeSupported, Vst3Ids::kSubCategories, nullptr,
                                Vst3Ids::kVersion, kVstVersionString);
  return info;
}

} // namespace

IPluginFactory* Get(CreateFunction create, HostContextFunction onHostContext)
{
  static std::mutex factoryLock;
  std::lock_guard guard(factoryLock);
  createFunction = create;
  hostContextFunction = onHostContext;
  if (gPluginFactory)
  {
    gPluginFactory->addRef();
    return gPluginFactory;
  }
  static PFactoryInfo factoryInfo(Vst3Ids::kVendor, Vst3Ids::kVendorUrl, Vst3Ids::kVendorEmail, PFactoryInfo::kUnicode);
  gPluginFactory = new Factory(factoryInfo);
  gPluginFactory->registerClass(&ClassInfo(), CreateOneAtATime);
  return gPluginFactory;
}

} // namespace Vst3Factory
