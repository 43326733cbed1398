#pragma once
// What the Chromium engine's classes share of the DevTools protocol: the
// fields of a message read without throwing, a batch of commands answered
// together, the setup of a page's session and the binding its messages
// travel through, and the raising of a table of event handlers.

#include "platform/BrowserEngine.h"
#include "platform/linux/DevToolsPipe.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform::chromium
{

// The binding the page's messages travel through (see PageSetup).
inline constexpr const char* kBindingName = "lnWebViewPost";

// What a page's session is set up with: the page's messages, new windows,
// dialogs and its own document requests (to refuse navigations before they
// load) come to us.
std::vector<std::pair<std::string, nlohmann::json>> PageSetup();

// A mark for one app window asked of the browser, unique in the process and
// not to be guessed by a page: the window's first address carries it, and
// the browser names the window's X11 instance after that address, so that
// both the page's target and its X11 window tell which request they answer.
std::string NewWindowMark();
// The app window's first address for a mark: an empty page.
std::string MarkedAddress(const std::string& mark);
// Whether `url` is that address (however the browser spells it).
bool IsMarkedAddress(const std::string& url, const std::string& mark);

// A member of an object, null when it is absent or `object` is no object.
const nlohmann::json& Member(const nlohmann::json& object, const char* name);
// A string member, empty when it is absent or no string.
std::string Text(const nlohmann::json& object, const char* name);

// Sends the commands in order; `done` hears whether every one succeeded once
// all have answered (the domains of a session may answer out of order).
void SendAll(DevToolsPipe& pipe, const std::string& session,
             std::vector<std::pair<std::string, nlohmann::json>> commands, std::function<void(bool)> done);

} // namespace platform::chromium
