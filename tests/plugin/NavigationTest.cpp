// The plug-in's navigation policy: connection page, allowed addresses,
// downloads on the Desktop, page keys.
#include <gtest/gtest.h>

#include "WindowTestSupport.h"

#include "webview/Navigation.h"

#include <filesystem>
#include <fstream>

using namespace windowtest;
namespace fs = std::filesystem;

namespace
{

// The fixture's paths lie under the simulation's root, so the tests put real files where the
// plug-in looks for its settings and downloads.
class PluginNavigation : public ::testing::Test, public WindowFixture
{
protected:
  fs::path AppData() const { return fs::path(sim.Root()) / "AppData"; }
  fs::path Desktop() const { return fs::path(sim.Root()) / "Desktop"; }
  void WriteOverride(const std::string& bytes) const
  {
    // An output stream does not create missing folders, so the folder must exist before the file
    // is opened; creating it again is harmless.
    fs::create_directories(AppData() / "LyranexusVST");
    // Binary mode keeps a byte order mark or CRLF exactly as given. Opening truncates, so a second
    // call replaces the earlier address, and the temporary stream closes before the plug-in can
    // read the file.
    std::ofstream(AppData() / "LyranexusVST" / "adresse.txt", std::ios::binary) << bytes;
  }
  // The path chosen for a download, which then fails (it takes no name).
  std::string Download(const std::string& proposed)
  {
    std::string local;
    plugin->ChooseDownloadPath(proposed, local);
    // A download still running would hold its name, and the next one proposed under that name
    // would get a numbered one.
    plugin->OnDownloadFailed(local);
    return local;
  }
};

} // namespace

TEST_F(PluginNavigation, ConnectionPageProbesTheResolvedStartAddress)
{
  plugin->AttachEditor(parent);
  plugin->ReceiveUiMessage(113, 0, 0, nullptr);
  // Readiness must be true first, otherwise the check that a new connection page clears it would
  // prove nothing.
  ASSERT_TRUE(PageReady());
  plugin->OnBrowserReady(); // the connection page: the web app announces itself anew
  EXPECT_FALSE(PageReady());
  ASSERT_EQ(browser.pages.size(), 1u);
  EXPECT_EQ(browser.pages[0], BuildConnectionPage(DefaultStartAddress()));
  EXPECT_TRUE(fs::is_directory(AppData() / "LyranexusVST")); // the settings folder is made

  // The byte order mark and the CRLF must both be stripped: the page expected below holds the bare
  // address. The file is picked up by the next browser start with no new plug-in instance.
  WriteOverride("\xEF\xBB\xBFhttps://example.test/x/\r\n");
  plugin->OnBrowserReady();
  EXPECT_EQ(browser.pages.back(), BuildConnectionPage("https://example.test/x/"));
}

TEST_F(PluginNavigation, BrowserReadyShowsTheConnectionPageAndSizesTheBrowser)
{
  plugin->AttachEditor(parent);
  // Bounds recorded while attaching are discarded, so the last entry can only come from the
  // browser becoming ready.
  browser.bounds.clear();
  plugin->OnBrowserReady();
  ASSERT_EQ(browser.pages.size(), 1u);
  EXPECT_NE(browser.pages[0].find("var A=\"" + DefaultStartAddress() + "\";"), std::string::npos);
  ASSERT_FALSE(browser.bounds.empty());
  EXPECT_EQ(browser.bounds.back(), (Bounds{0, 0, 1450, 750, 1.0f}));
}

TEST_F(PluginNavigation, HostRule)
{
  const std::string host(AppHost());
  EXPECT_TRUE(plugin->AllowNavigation("https://" + host + "/autre"));
  EXPECT_TRUE(plugin->AllowNavigation("https://cdn." + host + "/x.js"));
  for (const std::string& refused : {"https://x" + host + "/", "mailto:contact@" + host, "http://" + host + "/pro/",
                                     std::string("javascript:alert(1)"), std::string("file:///C:/Windows/win.ini"),
                                     std::string("about:blank"), std::string("data:text/html,x")})
    EXPECT_FALSE(plugin->AllowNavigation(refused)) << refused;
  plugin->IdleTick();
  EXPECT_TRUE(sim.shell.Opened().empty()) << "the rule itself opens nothing";
}

TEST_F(PluginNavigation, OverrideFileDecidesEachNavigation)
{
  WriteOverride("https://example.test/x/\n");
  EXPECT_TRUE(plugin->AllowNavigation("https://example.test/x/page"));
  EXPECT_TRUE(plugin->AllowNavigation("https://" + std::string(AppHost()) + "/autre")); // host rule stays
  // No call comes between the rewrite and the next check, so the answer changes only if the file
  // is read again for each navigation.
  WriteOverride("http://example.test/x/\n");                                            // ignored: not https
  EXPECT_FALSE(plugin->AllowNavigation("https://example.test/x/page"));
}

// What an override file can do is move the start address within the rules:
// never open the editor to a site the start address only begins like.
TEST_F(PluginNavigation, AnOverrideAdmitsItsOwnSiteOnly)
{
  const std::string host(AppHost());
  WriteOverride("https://example.test\n");
  EXPECT_TRUE(plugin->AllowNavigation("https://example.test/x"));
  EXPECT_FALSE(plugin->AllowNavigation("https://example.test@evil.test/"));
  EXPECT_FALSE(plugin->AllowNavigation("https://example.test.evil.test/"));

  WriteOverride("https://\n"); // no host: the default
  EXPECT_FALSE(plugin->AllowNavigation("https://evil.test/"));
  EXPECT_TRUE(plugin->AllowNavigation(DefaultStartAddress()));

  // The page loads what is checked: the text ends at the zero byte.
  WriteOverride(std::string("https://example.test/x/\0@evil.test/", 35));
  plugin->AttachEditor(parent);
  plugin->OnBrowserReady();
  EXPECT_EQ(browser.pages.back(), BuildConnectionPage("https://example.test/x/"));
  EXPECT_TRUE(plugin->AllowNavigation("https://example.test/x/"));
}

TEST_F(PluginNavigation, DownloadsGoToTheDesktopUnderAFreeName)
{
  EXPECT_TRUE(plugin->AllowDownloadType("application/octet-stream"));
  EXPECT_TRUE(plugin->AllowDownloadType(""));
  const std::string desktop = Desktop().string() + "/";
  EXPECT_EQ(Download("C:\\Users\\u\\Downloads\\accord.mid"), desktop + "accord.mid");

  // The first download wrote nothing, so only this file makes the name taken and leads to "accord
  // (1).mid".
  std::ofstream(Desktop() / "accord.mid") << "mine";
  EXPECT_EQ(Download("C:\\Users\\u\\Downloads\\accord.mid"), desktop + "accord (1).mid");
  // Only the last path element counts, after either kind of slash. Empty, dot-only and device
  // names all fall back to "download", even when an extension follows the device name.
  for (const char* refused : {"", ".", "..", "C:\\Users\\u\\..", "/tmp/. .", "C:\\d\\CON.mid", "LPT\xC2\xB3.txt"})
    EXPECT_EQ(Download(refused), desktop + "download") << refused;

  // Without a Desktop folder there is nowhere to save, and the chosen path stays empty.
  sim.folders.SetDesktopFolder("");
  EXPECT_EQ(Download("C:\\Users\\u\\Downloads\\accord.mid"), "");
}

TEST_F(PluginNavigation, PageKeyMessagesAloneMarkKeys)
{
  const auto hostWindow = plugin->AttachEditor(parent);
  sim.windows.ClearPassedKeys();
  const std::string space = R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})";
  plugin->OnPageMessage(space);
  const std::vector<platform::sim::PassedKey> pair{{hostWindow, 32, true}, {hostWindow, 32, false}};
  EXPECT_EQ(sim.windows.PassedKeys(), pair);

  // The same key through any other route, also right after the page's
  // message, is not the page's.
  sim.windows.ClearPassedKeys();
  KeyPress press;
  press.virtualKey = 32;
  EXPECT_FALSE(plugin->HandleKeyDown(press));
  EXPECT_TRUE(sim.windows.PassedKeys().empty());
}
