#include "platform/UiThread.h"

namespace platform
{
namespace
{

// No UI loop: nothing can be queued.
class InertUiThread final : public UiThreadService
{
public:
  bool PostToUiThread(std::function<void()>) override { return false; }
};

ServiceSlot<UiThreadService> slot;

} // namespace

UiThreadService& UiThread()
{
  static InertUiThread inert;
  return slot.Current(inert);
}

UiThreadService* Install(UiThreadService* backend)
{
  return slot.Install(backend);
}

} // namespace platform
