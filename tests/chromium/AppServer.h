#pragma once
// The fixture web app behind a small HTTPS server on loopback
// (serve-app.py, python3 and openssl from Debian), started by the tests: a
// certificate made at test time for the app's host name (and another site's),
// and the SPKI hash
// the browser is told to trust, that certificate only.

#include "platform/linux/ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace chromiumtest
{

// A loopback port free right now (for a server that starts later).
inline int ReservePort()
{
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

// A site of another party, served by the same server (the app's pages may
// put its frames in theirs).
constexpr const char* kOtherSite = "evil.test";

class AppServer
{
public:
  // `port` 0: any free one. With `certificateOnly` the script makes the
  // certificate, reports and exits.
  AppServer(const std::string& workdir, int port, bool certificateOnly = false)
  {
    std::vector<std::string> args{"/usr/bin/python3",
                                  LN_CHROMIUM_TEST_DIR "/serve-app.py",
                                  LN_CHROMIUM_TEST_DIR "/webapp",
                                  "lyranexus.app," + std::string(kOtherSite),
                                  std::to_string(port),
                                  workdir};
    if (certificateOnly)
      args.emplace_back("--certificate-only");
    int output = -1;
    pid = platform::linuxos::StartProgram(args, &output);
    const bool spawned = pid > 0;
    // "ready PORT SPKI", within a generous time.
    std::string line;
    char c;
    pollfd wait{output, POLLIN, 0};
    while (spawned && ::poll(&wait, 1, 20000) > 0 && ::read(output, &c, 1) == 1 && c != '\n')
      line += c;
    if (spawned)
      ::close(output);
    std::istringstream words(line);
    std::string ready;
    words >> ready >> boundPort >> spki;
    if (ready != "ready")
      boundPort = 0;
  }
  ~AppServer()
  {
    // A host test's forked child ends with exit(), which runs this
    // process's static objects too: only the process that started the
    // server ends it.
    if (pid > 0 && ::getpid() == owner)
    {
      ::kill(pid, SIGTERM);
      platform::linuxos::WaitForExit(pid);
    }
  }
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  bool Ready() const { return boundPort != 0; }
  int Port() const { return boundPort; }
  const std::string& Spki() const { return spki; }

private:
  pid_t owner = ::getpid();
  pid_t pid = -1;
  int boundPort = 0;
  std::string spki;
};

} // namespace chromiumtest

namespace chromiumtest
{

// One app server for a whole test process, started when first asked for and
// ended (with its folder) when the process ends.
class AppServerShare
{
public:
  static const AppServerShare& Get()
  {
    static AppServerShare share;
    return share;
  }
  bool Ready() const { return server && server->Ready(); }
  int Port() const { return server->Port(); }
  const std::string& Spki() const { return server->Spki(); }

private:
  AppServerShare()
  {
    char pattern[] = "/tmp/lyranexus-app-server-XXXXXX";
    if (::mkdtemp(pattern) != nullptr)
      folder = pattern;
    server = std::make_unique<AppServer>(folder, 0);
  }
  ~AppServerShare()
  {
    server.reset();
    std::error_code error;
    if (!folder.empty() && ::getpid() == owner)
      std::filesystem::remove_all(folder, error);
  }
  pid_t owner = ::getpid();
  std::string folder;
  std::unique_ptr<AppServer> server;
};

} // namespace chromiumtest
