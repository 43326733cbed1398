// The built bundle as a host sees it: its exports, the factory and the class.

#include "Vst3TestSupport.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstunits.h"

#if defined(LN_BUNDLE_BINARY) && !defined(_WIN32)
#include <dlfcn.h>

using namespace vst3test;
using namespace Steinberg;

namespace
{

// The bundle, loaded once for the whole test binary (never unloaded).
struct Bundle
{
  // A failed load returns early with the function pointers still null and entered still false, so
  // SetUp can report it as a test failure rather than crash.
  Bundle()
  {
    // RTLD_NOW resolves the functions at load, so an undefined one fails here and not in the
    // middle of a test. RTLD_LOCAL keeps the bundle's symbols from resolving those of libraries
    // loaded later.
    handle = dlopen(LN_BUNDLE_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
      return;
    getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    moduleExit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    // The check comes first, so a missing ModuleEntry leaves entered false instead of calling
    // through null.
    entered = moduleEntry && moduleEntry(handle);
  }
  static Bundle& Get()
  {
    // A function-local static is built on the first call, so the entry function runs here once and
    // the tests share its result.
    static Bundle bundle;
    return bundle;
  }
  void* handle = nullptr;
  bool entered = false;
  bool (*moduleEntry)(void*) = nullptr;
  bool (*moduleExit)() = nullptr;
  IPluginFactory* (*getFactory)() = nullptr;
};

class ModuleTest : public ::testing::Test
{
protected:
  // A fatal assertion here keeps the test body from running, so tests may use the exports and the
  // factory without checking them again.
  void SetUp() override
  {
    ASSERT_NE(bundle.handle, nullptr) << dlerror();
    ASSERT_TRUE(bundle.entered);
    ASSERT_NE(bundle.moduleExit, nullptr);
    ASSERT_NE(bundle.getFactory, nullptr);
    // owned takes over the reference that GetPluginFactory returned without adding one; the
    // fixture's release then balances it.
    factory = owned(bundle.getFactory());
    ASSERT_TRUE(factory);
  }
  Bundle& bundle = Bundle::Get();
  IPtr<IPluginFactory> factory;
};

// Copying into a string makes EXPECT_EQ compare characters instead of addresses. The text must end
// in a zero.
std::u16string Wide(const char16* text)
{
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Linux hosts call ModuleEntry and ModuleExit, never the Windows entry points.
TEST_F(ModuleTest, ExportsOnlyTheLinuxEntryPoints)
{
  EXPECT_EQ(dlsym(bundle.handle, "InitDll"), nullptr);
  EXPECT_EQ(dlsym(bundle.handle, "ExitDll"), nullptr);

  // Entries nest: only the last exit lets the module go (the bundle stays
  // entered for the other tests).
  EXPECT_TRUE(bundle.moduleEntry(bundle.handle));
  EXPECT_TRUE(bundle.moduleExit());
}

TEST_F(ModuleTest, TheFactoryIsSharedAndCountsReferences)
{
  IPluginFactory* again = bundle.getFactory();
  EXPECT_EQ(again, factory.get());
  // The fixture holds one reference and the second getFactory call added another, so addRef gives
  // 3.
  EXPECT_EQ(again->addRef(), 3u);
  // One release undoes addRef and the other undoes getFactory, which leaves the fixture's own
  // reference.
  again->release();
  again->release();

  FUnknownPtr<IPluginFactory3> third(factory);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->setHostContext(nullptr), kNotImplemented);
}

// The three generations of class information must describe the same class, so the later ones are
// compared with the same id and, in part, with each other.
TEST_F(ModuleTest, FactoryAndClassInformation)
{
  PFactoryInfo info{};
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Lyranexus");
  EXPECT_STREQ(info.url, "https://lyranexus.invalid");
  EXPECT_STREQ(info.email, "contact@lyranexus.invalid");
  EXPECT_EQ(info.flags, 16);
  ASSERT_EQ(factory->countClasses(), 1);

  const uint8_t expectedCid[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                   0x4C, 0x6E, 0x78, 0x73, 0x4C, 0x6E, 0x78, 0x31};
  PClassInfo classInfo{};
  ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
  EXPECT_EQ(0, std::memcmp(classInfo.cid, expectedCid, 16));
  EXPECT_EQ(classInfo.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(classInfo.category, "Audio Module Class");
  EXPECT_STREQ(classInfo.name, "LyranexusVST");

  FUnknownPtr<IPluginFactory2> second(factory);
  PClassInfo2 info2{};
  ASSERT_EQ(second->getClassInfo2(0, &info2), kResultOk);
  EXPECT_EQ(0, std::memcmp(info2.cid, expectedCid, 16));
  EXPECT_EQ(info2.classFlags, 2u);
  EXPECT_STREQ(info2.subCategories, "Instrument|Synth");
  // The class leaves its own vendor empty; the name is given by the factory information alone.
  EXPECT_STREQ(info2.vendor, "");
  EXPECT_STREQ(info2.version, "1.4.0");
  EXPECT_STREQ(info2.sdkVersion, kVstVersionString);

  FUnknownPtr<IPluginFactory3> third(factory);
  PClassInfoW infoW{};
  ASSERT_EQ(third->getClassInfoUnicode(0, &infoW), kResultOk);
  EXPECT_EQ(0, std::memcmp(infoW.cid, expectedCid, 16));
  EXPECT_EQ(Wide(infoW.name), u"LyranexusVST");
  EXPECT_STREQ(infoW.category, info2.category);
  EXPECT_STREQ(infoW.subCategories, info2.subCategories);
  EXPECT_EQ(infoW.classFlags, info2.classFlags);
  EXPECT_EQ(Wide(infoW.version), u"1.4.0");
  // The empty u"" literal joins with the narrow macro text and turns the whole into a UTF-16
  // literal.
  EXPECT_EQ(Wide(infoW.sdkVersion), u"" kVstVersionString);

  // With one class, 1 is the first index past the end and -1 lies below the start.
  for (int32 index : {1, -1})
  {
    EXPECT_EQ(factory->getClassInfo(index, &classInfo), kInvalidArgument);
    EXPECT_EQ(second->getClassInfo2(index, &info2), kInvalidArgument);
    EXPECT_EQ(third->getClassInfoUnicode(index, &infoW), kInvalidArgument);
  }
}

TEST_F(ModuleTest, CreatesTheOneClassWithAllItsInterfaces)
{
  PClassInfo classInfo{};
  ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);

  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(classInfo.cid, Vst::IComponent::iid, &obj), kResultOk);
  // The void pointer must be cast to exactly the interface that was asked for, since no pointer
  // adjustment happens. owned adopts the reference that createInstance returned.
  IPtr<Vst::IComponent> component = owned(static_cast<Vst::IComponent*>(obj));
  FUnknownPtr<Vst::IAudioProcessor> processor(component);
  FUnknownPtr<Vst::IEditController> controller(component);
  FUnknownPtr<Vst::IUnitInfo> units(component);
  EXPECT_TRUE(processor);
  EXPECT_TRUE(controller);
  EXPECT_TRUE(units);

  NamedHost host("Example Host");
  ASSERT_EQ(component->initialize(&host), kResultOk);
  EXPECT_EQ(controller->getParameterCount(), 131);
  EXPECT_EQ(component->terminate(), kResultOk);

  TUID otherCid = {};
  // A non-null start value proves that a failed call clears the pointer, not that it was null
  // already.
  obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->createInstance(otherCid, Vst::IComponent::iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  // Here the class is known but the interface is not one of its own, and the result is the same
  // code.
  EXPECT_EQ(factory->createInstance(classInfo.cid, IPluginFactory::iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

} // namespace

#endif
