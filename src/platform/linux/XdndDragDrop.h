#pragma once
// Dragging a file out of the plug-in on X11: the drag speaks XDND to the
// window under the pointer and offers the file as text/uri-list, which Linux
// hosts accept on their arrangement. The drag goes on from the host's run
// loop, never holding it: the host's own window is the usual drop target,
// and the host's thread must answer it. A timer on that loop follows the
// pointer, its primary button and Escape, as the X server reports them (the
// button let go drops, Escape cancels); the target's answers and its
// request for the file come through the window system's events as they
// arrive. Without a display or the host's timers every drag is refused.

#include "platform/DragDropService.h"
#include "platform/TimerService.h"

#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::linuxos
{

class X11WindowSystem;

class XdndDragDrop final : public DragDropService
{
public:
  explicit XdndDragDrop(X11WindowSystem& windowSystem);
  // A drag still running is given up without a word.
  ~XdndDragDrop() override;
  XdndDragDrop(const XdndDragDrop&) = delete;
  XdndDragDrop& operator=(const XdndDragDrop&) = delete;

  bool DragFile(const std::string& pathUtf8, DragEnded onEnd) override;

  class Session;

private:
  static void OnTick(TimerId id);
  void Tick();
  bool Take(const xcb_generic_event_t& event);
  void Stop();
  void End(DragEnd end);

  X11WindowSystem& windows;
  std::unique_ptr<Session> session;
  DragEnded onEnd;
  TimerId timer = 0;
};

// "file://" URIs of the paths, percent-encoded, each ending with CR LF.
std::string FileUriList(const std::vector<std::string>& paths);

} // namespace platform::linuxos
