#include "platform/BrowserEngine.h"

namespace platform
{
namespace
{

// No browser engine: no environment can ever be created.
class InertBrowserEngine final : public BrowserEngine
{
public:
  bool CreateEnvironment(const std::string&, const BrowserEnvironmentOptions&, EnvironmentCompletion) override
  {
    return false;
  }
};

ServiceSlot<BrowserEngine> slot;

} // namespace

BrowserEngine& Browsers()
{
  static InertBrowserEngine inert;
  return slot.Current(inert);
}

BrowserEngine* Install(BrowserEngine* backend)
{
  return slot.Install(backend);
}

} // namespace platform
