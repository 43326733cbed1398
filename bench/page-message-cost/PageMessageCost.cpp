// The host side of bench/page-message-cost/measure: one editor's browser in
// an X11 window of this process, served by a run loop of its own as a host
// serves the plug-in's (the engine's descriptors when they are ready, a 10 ms
// timer while it asks for timed turns), and the page's messages handled as
// the plug-in handles them: copied out of the engine's event into a bounded
// queue, and decoded at the queue's next drain, a turn of its own.
//
//   lyranexus-page-message-cost <case> <user-data-folder>
//
// Cases: `cap` (one message at the longest the plug-in takes: a song at its
// size limit in base64, then ten short ones), `caps` (twenty of those long
// ones back to back), `over` (one 100 MiB message), `flood` (20,000
// messages of 64 KiB back to back). The case is over when the answer to the
// script that sent them has come (the browser sends it after the messages)
// and the queue is drained. Prints the UI thread's worst
// and second worst turn, its busy time, the time the case took and the
// share, the messages decoded, and the host's peak resident memory before
// and during the case.

#include "bridge/PageMessage.h"
#include "platform/linux/ChromiumBrowserEngine.h"
#include "platform/linux/ChromiumController.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 900;
constexpr int kHeight = 500;
constexpr auto kTimerPeriod = std::chrono::milliseconds(10); // the plug-in's browser turns
// The bounds of the plug-in's queue of page messages.
constexpr std::size_t kQueueCalls = 4096;
constexpr std::size_t kQueueBytes = std::size_t(192) << 20;

// The page: each case posts its messages when asked, then the short one.
constexpr const char* kPage = R"(<!doctype html><title>messages</title><body><script>
function go(kind) {
  var post = function (m) { window.chrome.webview.postMessage(m); };
  var song = function (n) { return {msg: 'SAMFUI', msgTag: 0, ctrlTag: -1, data: 'A'.repeat(n)}; };
  var small = function () { for (var i = 0; i < 10; ++i) post({msg: 'SAMFUI', msgTag: 0, ctrlTag: -1, data: 'AAAA'}); };
  if (kind === 'cap') { post(song(89478484)); small(); }
  if (kind === 'caps') { var m = song(89478484); for (var i = 0; i < 20; ++i) post(m); }
  if (kind === 'over') post(song(100 * 1048576));
  if (kind === 'flood') { var m = song(65536 - 64); for (var i = 0; i < 20000; ++i) post(m); }
  return kind;
}
</script>)";

double Ms(Clock::duration d)
{
  return std::chrono::duration<double, std::milli>(d).count();
}

// VmRSS or VmHWM of this process, in kB.
long MemoryKb(const std::string& field)
{
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0)
      return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

void ResetPeak()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: lyranexus-page-message-cost cap|caps|over|flood <folder>\n";
    return 2;
  }
  const std::string kind = argv[1];
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0)
  {
    std::cerr << "no X display\n";
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const xcb_window_t frame = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, frame, root, 0, 0, kWidth, kHeight, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(connection, frame);
  xcb_flush(connection);

  platform::chromium::LaunchOptions options;
  options.embedded = true;
  auto engine = std::make_unique<platform::chromium::ChromiumBrowserEngine>(options);

  // The run loop's state, as the engine tells it.
  std::set<int> watched;
  bool timed = false;
  engine->ServeOn({.watch = [&](int d) { watched.insert(d); },
                   .unwatch = [&](int d) { watched.erase(d); },
                   .wake = [&](bool on) { timed = on; }});

  std::shared_ptr<platform::BrowserEnvironment> environment;
  std::shared_ptr<platform::BrowserController> controller;
  std::shared_ptr<platform::BrowserCore> core;
  bool loaded = false;
  bool failed = false;
  std::deque<std::string> queue;
  std::size_t queuedBytes = 0;
  std::size_t refused = 0;

  const auto parent = reinterpret_cast<platform::WindowHandle>(static_cast<std::uintptr_t>(frame));
  engine->CreateEnvironment(argv[2], {}, [&](std::shared_ptr<platform::BrowserEnvironment> made) {
    environment = made;
    if (!made || !made->CreateController(parent, [&](std::shared_ptr<platform::BrowserController> c) {
          if (!c)
          {
            failed = true;
            return;
          }
          controller = c;
          core = c->CoreWebView();
          core->AddWebMessageReceived([&](const std::string& json, const std::string& /*source*/) {
            // As the plug-in: a message over the cap is refused uncopied,
            // the others copied once into the bounded queue.
            if (json.size() > platform::kMaxWebMessageBytes || queue.size() >= kQueueCalls ||
                json.size() > kQueueBytes - queuedBytes)
            {
              ++refused;
              return;
            }
            queuedBytes += json.size();
            queue.push_back(json);
          });
          core->AddNavigationCompleted([&](bool ok) { loaded = loaded || ok; });
          c->SetBounds({0, 0, kWidth, kHeight});
          core->NavigateToString(kPage);
        }))
      failed = true;
  });

  // One turn of the run loop: the engine's, when a descriptor is ready or
  // the timer is due, then the queue's drain, when it holds messages.
  std::vector<double> turns;
  Clock::duration busy{};
  std::size_t decoded = 0;
  auto nextTimer = Clock::now() + kTimerPeriod;
  const auto turn = [&](int idleMs) {
    std::vector<pollfd> waits;
    for (const int d : watched)
      waits.push_back({d, POLLIN, 0});
    const auto now = Clock::now();
    const int timeout = timed ? int(std::max<std::int64_t>(
                                    0, std::chrono::duration_cast<std::chrono::milliseconds>(nextTimer - now).count()))
                              : idleMs;
    const int ready = ::poll(waits.data(), waits.size(), timeout);
    const bool timerDue = timed && Clock::now() >= nextTimer;
    if (timerDue)
      nextTimer = Clock::now() + kTimerPeriod;
    if (ready > 0 || timerDue)
    {
      const auto start = Clock::now();
      engine->Poll(0);
      const auto spent = Clock::now() - start;
      busy += spent;
      turns.push_back(Ms(spent));
    }
    if (!queue.empty())
    {
      // The queue's drain: every message waiting, in order.
      const auto start = Clock::now();
      while (!queue.empty())
      {
        const std::string text = std::move(queue.front());
        queue.pop_front();
        queuedBytes -= text.size();
        if (page::DecodePageMessage(text))
          ++decoded;
      }
      const auto spent = Clock::now() - start;
      busy += spent;
      turns.push_back(Ms(spent));
    }
  };

  const auto begin = Clock::now();
  while (!loaded && !failed && Clock::now() - begin < std::chrono::seconds(60))
    turn(20);
  if (!loaded)
  {
    std::cerr << "the page was not loaded\n";
    return 1;
  }
  // The page settles.
  for (const auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;)
    turn(20);

  const long before = MemoryKb("VmRSS");
  ResetPeak();
  turns.clear();
  busy = {};
  bool answered = false;
  core->ExecuteScript("go('" + kind + "')", [&](const std::optional<std::string>&) { answered = true; });
  const auto start = Clock::now();
  while (!(answered && queue.empty()) && Clock::now() - start < std::chrono::seconds(300))
    turn(20);
  const bool done = answered;
  const auto elapsed = Clock::now() - start;
  if (!done)
  {
    std::cerr << "the case did not end\n";
    return 1;
  }
  std::vector<double> sorted = turns;
  std::sort(sorted.rbegin(), sorted.rend());
  std::printf("worst_turn_ms %.1f\nsecond_turn_ms %.1f\nturns %zu\nbusy_ms %.1f\nelapsed_ms %.1f\nshare %.3f\n"
              "decoded %zu\nrefused %zu\nresident_before_mb %.1f\npeak_mb %.1f\n",
              sorted.empty() ? 0.0 : sorted[0], sorted.size() < 2 ? 0.0 : sorted[1], turns.size(), Ms(busy),
              Ms(elapsed), Ms(busy) / Ms(elapsed), decoded, refused, double(before) / 1024,
              double(MemoryKb("VmHWM")) / 1024);
  std::fflush(stdout);

  core.reset();
  controller.reset();
  environment.reset();
  for (const auto until = Clock::now() + std::chrono::seconds(10);
       (!engine->ProcessGroups().empty() || platform::chromium::DevToolsPipe::Closing()) && Clock::now() < until;)
  {
    engine->Poll(10);
    platform::chromium::DevToolsPipe::EndClosing();
  }
  engine.reset();
  xcb_disconnect(connection);
  return 0;
}
