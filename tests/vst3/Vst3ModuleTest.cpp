// The built bundle as a host sees it: its exports, the factory and the class.

#include "Vst3TestSupport.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <random>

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

// A project's state as the host hands it back to the shipped class. A
// stream is the state block and the bypass word, or a bare parameter block
// (none for this plug-in) and the bypass word: anything else is refused and
// changes nothing, the bypass included.
class BundleStateTest : public ModuleTest
{
protected:
  void SetUp() override
  {
    ModuleTest::SetUp();
    PClassInfo classInfo{};
    ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(classInfo.cid, Vst::IComponent::iid, &obj), kResultOk);
    component = owned(static_cast<Vst::IComponent*>(obj));
    controller = FUnknownPtr<Vst::IEditController>(component);
    ASSERT_TRUE(controller);
    ASSERT_EQ(component->initialize(&host), kResultOk);
  }
  void TearDown() override
  {
    if (component)
      component->terminate();
  }

  std::vector<uint8_t> Saved()
  {
    TestStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    return stream.bytes;
  }
  double Bypass() { return controller->getParamNormalized(Vst3Ids::kBypass); }

  NamedHost host{"Example Host"};
  IPtr<Vst::IComponent> component;
  IPtr<Vst::IEditController> controller;
};

std::vector<uint8_t> Words(std::initializer_list<int32_t> words)
{
  std::vector<uint8_t> bytes;
  for (const int32_t word : words)
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(word) >> (8 * i)));
  return bytes;
}

bool StartsWithStateVersion(const std::vector<uint8_t>& bytes)
{
  if (bytes.size() < 4)
    return false;
  const int32_t word =
      int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
  return word >= 1 && word <= 100;
}

TEST_F(BundleStateTest, OnlyTheStateBlockOrABareBypassWordIsTaken)
{
  // Block 3: page state "{}", sync on, loop off, channel 5, no song, the
  // editor's size and zoom; then bypass off.
  const std::vector<uint8_t> block = Words({3, 2, 0x7D7B, 1, 0, 5, 0, 1200, 700, 100, 0});
  TestStream first(block);
  ASSERT_EQ(component->setState(&first), kResultOk);
  const std::vector<uint8_t> saved = Saved();
  ASSERT_EQ(Bypass(), 0.0);

  auto damaged = [](std::vector<uint8_t> bytes, int32_t firstWord) {
    const std::vector<uint8_t> word = Words({firstWord});
    std::copy(word.begin(), word.end(), bytes.begin());
    return bytes;
  };
  std::vector<uint8_t> extended = saved;
  extended.insert(extended.end(), {1, 0, 0, 0});
  const std::vector<uint8_t> refused[] = {
      {},
      {1, 0, 0},
      {0, 0, 0, 0, 1},
      Words({-1, 1}),
      Words({0, 0, 1}),
      // States whose version word is damaged.
      damaged(saved, 101),
      damaged(saved, 0),
      damaged(extended, -7),
      {saved.begin(), saved.end() - 1}, // cut inside the bypass word
      Words({3, 1000, 7}),              // a text longer than the stream
  };
  for (const auto& bytes : refused)
  {
    TestStream stream(bytes);
    EXPECT_EQ(component->setState(&stream), kResultFalse) << bytes.size();
    EXPECT_EQ(Saved(), saved) << bytes.size();
    EXPECT_EQ(Bypass(), 0.0) << bytes.size();
  }

  // A bare bypass word (an empty parameter block) is a state of its own.
  TestStream bare(Words({1}));
  EXPECT_EQ(component->setState(&bare), kResultOk);
  EXPECT_EQ(Bypass(), 1.0);
  TestStream again(saved);
  EXPECT_EQ(component->setState(&again), kResultOk);
  EXPECT_EQ(Bypass(), 0.0);
  EXPECT_EQ(Saved(), saved);
}

// A sweep of streams that are not state blocks: random bytes, and saved
// states with a damaged first word and a changed length.
TEST_F(BundleStateTest, DamagedStreamsAreRefusedAndChangeNothing)
{
  const std::vector<uint8_t> saved = Saved();
  const double bypass = Bypass();
  std::mt19937 random(30);
  int refused = 0;
  for (int round = 0; round < 2000; ++round)
  {
    std::vector<uint8_t> bytes;
    if (round % 2 == 0)
    {
      bytes.resize(random() % 600);
      for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    }
    else
    {
      bytes = saved;
      bytes.resize(4 + random() % (saved.size() + 64));
      for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(random());
    }
    if (bytes.size() == 4 || StartsWithStateVersion(bytes))
      continue; // a bare bypass word, or a block that may be whole
    TestStream stream(bytes);
    const tresult result = component->setState(&stream);
    EXPECT_EQ(result, kResultFalse) << "round " << round << ", " << bytes.size() << " bytes";
    refused += result == kResultFalse;
    ASSERT_EQ(Bypass(), bypass) << "round " << round;
    ASSERT_EQ(Saved(), saved) << "round " << round;

    // The controller's own state calls carry nothing.
    TestStream toController(bytes);
    EXPECT_EQ(controller->setComponentState(&toController), kResultOk);
    toController.position = 0;
    EXPECT_EQ(controller->setEditorState(&toController), kResultOk); // IEditController::setState, renamed here
    ASSERT_EQ(Bypass(), bypass) << "round " << round;
    ASSERT_EQ(Saved(), saved) << "round " << round;
  }
  EXPECT_GT(refused, 1900);
}

} // namespace

#endif
