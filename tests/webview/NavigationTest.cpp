// Start address, connection page, navigation and download rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/sim/Simulation.h"
#include "webview/Navigation.h"

namespace fs = std::filesystem;

namespace
{

const std::string kPageForDefault =
    "<!doctype html><html><head><meta charset='utf-8'><title>LyraNexus</title><style>html,body{margin:0;height:100%"
    ";background:#F1EEE6;color:#17191a;font:15px/1.5 'DM Sans',system-ui,sans-serif}body{display:grid;place-items:c"
    "enter}#m{max-width:420px;padding:24px;text-align:center}b{font:600 22px Georgia,serif;display:block;margin-bot"
    "tom:8px}button{margin-top:14px;font:inherit;background:#B8794D;color:#fff;border:0;border-radius:3px;padding:8"
    "px 14px;cursor:pointer}</style></head><body><div id='m'><b>LyraNexus</b><span id='t'></span></div><script>var "
    "A=\"https://lyranexus.app/pro/\";var fr=(navigator.language||'fr').slice(0,2)!=='en';var t=document.getElementBy"
    "Id('t');t.textContent=fr?'Ouverture\\u2026':'Opening\\u2026';function ouvrir(){location.replace(A);}function hor"
    "s(){t.innerHTML=(fr?'Pas de connexion Internet.<br>LyraNexus s\\u2019ouvre avec la version gard\\u00e9e '+'s\\u20"
    "19il a d\\u00e9j\\u00e0 \\u00e9t\\u00e9 ouvert une fois en ligne.':'No Internet connection.<br>LyraNexus opens wit"
    "h the saved copy '+'if it was opened online once.')+'<br><button onclick=\"ouvrir()\">'+(fr?'Ouvrir LyraNexus':'"
    "Open LyraNexus')+'</button>';setTimeout(essai,5000);}function essai(){var c=new AbortController(),m=setTimeout"
    "(function(){c.abort();},5000);fetch(A,{mode:'no-cors',cache:'no-store',signal:c.signal}).then(function(){clear"
    "Timeout(m);ouvrir();}).catch(function(){clearTimeout(m);hors();});}essai();</script></body></html>";

// Returns what lies between the first opening and the first closing script tag, or an empty string
// when either is missing or they come in the wrong order.
std::string ScriptOf(const std::string& page)
{
  const auto open = page.find("<script>");
  const auto close = page.find("</script>");
  // With the closing tag first, the length computed below would wrap around to a huge unsigned
  // value and the rest of the page would pass for the script.
  if (open == std::string::npos || close == std::string::npos || close < open)
    return {};
  // 8 is the length of the opening tag. For "<script>a</script>", open is 0 and close is 9, so one
  // character is taken from position 8.
  return page.substr(open + 8, close - open - 8);
}

// A scratch folder removed with the test.
struct ScratchFolder
{
  fs::path path;
  ScratchFolder()
  {
    // The process id keeps parallel runs apart and the test name keeps tests of one run apart.
    // current_test_info() is null outside a running test, so a ScratchFolder must be created
    // inside a test body.
    path = fs::temp_directory_path() / ("ln-navigation-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder under the same process id; removing one that
    // does not exist is no error.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchFolder() { fs::remove_all(path); }
  // Replaces the whole content of the file. The temporary stream is closed at the end of the
  // statement, so the bytes can be read as soon as this returns.
  void Write(const std::string& name, const std::string& bytes) const
  {
    // Binary mode keeps line ends and byte order marks exactly as the test spells them.
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
};

} // namespace

TEST(StartAddress, DefaultIsTheAppHostsProPage)
{
  EXPECT_EQ(DefaultStartAddress(), "https://" + std::string(AppHost()) + "/pro/");
  EXPECT_FALSE(AppHost().empty());
}

// Each text gives either a usable address or the default as a whole; a bad one is not repaired,
// apart from trimming around it and cutting at the line's end or a zero byte.
TEST(StartAddress, OverrideTextRules)
{
  const std::string def = DefaultStartAddress();
  const struct
  {
    std::string text, expected;
  } cases[] = {
      {"\xEF\xBB\xBFhttps://example.test/x/\r\n", "https://example.test/x/"},
      {"http://example.test/", def},
      {"", def},
      {"\r\n \n", def},
      {"https:/", def},
      {"HTTPS://example.test/", def},
      {" \xBF\xEF  \xBB https://a.test/ \r\n \n", "https://a.test/"},
      {"\thttps://a.test/", def},
      // One line, up to its first zero byte: the address checked is the one loaded.
      {"https://a.test/\r\nhttps://b.test/\n", "https://a.test/"},
      {std::string("https://a.test/\0x", 17), "https://a.test/"},
      {std::string("https://a.test\0@evil.test/", 26), "https://a.test"},
      {"https://a.test/\tx", def},
      {"https://a.test/ x", def},
      {"https://a.test/\"x", def},
      {"https://a.test/\\x", def},
      {"https://a.test/\xC3\xA9", def},
      // One site, named by its host: no credentials, a port of digits.
      {"https://", def},
      {"https:///pro/", def},
      {"https://:443/", def},
      {"https://a.test@evil.test/", def},
      {"https://user:pw@a.test/", def},
      {"https://a.test:x/", def},
      {"https://a.test:123456/", def},
      {"https://a%2etest/", def},
      {"https://[::1/", def},
      {"https://[::1]x/", def},
      {"https://a.test", "https://a.test"},
      {"https://a.test:8443/x/", "https://a.test:8443/x/"},
      {"https://127.0.0.1:9/", "https://127.0.0.1:9/"},
      {"https://[::1]:9/x/", "https://[::1]:9/x/"},
      {"https://Example.Test/x/?a=1#b", "https://Example.Test/x/?a=1#b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartAddressFromOverride(c.text), c.expected) << c.text;
}

TEST(StartAddress, OverrideFileInTheSettingsFolder)
{
  platform::sim::Simulation sim;
  ScratchFolder folder;
  const std::string def = DefaultStartAddress();
  EXPECT_EQ(ResolveStartAddress(""), def);
  EXPECT_EQ(ResolveStartAddress(folder.path.string()), def); // no file

  folder.Write("adresse.txt", "\xEF\xBB\xBFhttps://example.test/x/\r\n");
  EXPECT_EQ(ResolveStartAddress(folder.path.string()), "https://example.test/x/");
  // A folder given with or without its trailing slash finds the same file.
  EXPECT_EQ(ResolveStartAddress(folder.path.string() + "/"), "https://example.test/x/");

  // Read anew each time.
  folder.Write("adresse.txt", "http://example.test/");
  EXPECT_EQ(ResolveStartAddress(folder.path.string()), def);

  // Only the first 1023 bytes count.
  const std::string longAddress = "https://a.test/" + std::string(2000, 'p');
  // The address has 15 + 2000 = 2015 bytes. It is cut, not refused: the result keeps the 15 and
  // the first 1008 of the p's.
  folder.Write("adresse.txt", longAddress);
  EXPECT_EQ(ResolveStartAddress(folder.path.string()), longAddress.substr(0, 1023));

  // A folder under the name is no file.
  fs::remove(folder.path / "adresse.txt");
  // The file has to be removed first, since a directory cannot be created over it.
  fs::create_directory(folder.path / "adresse.txt");
  EXPECT_EQ(ResolveStartAddress(folder.path.string()), def);
}

TEST(ConnectionPage, BytesForAPlainAddress)
{
  // The address is spelled out, as in the expected page, so this test does not depend on what
  // AppHost() returns.
  EXPECT_EQ(BuildConnectionPage("https://lyranexus.app/pro/"), kPageForDefault);
}

TEST(ConnectionPage, AddressIsFilteredIntoTheScriptString)
{
  // A zero byte would end the page where the browser takes it as a C string.
  const std::string page = BuildConnectionPage(std::string("https://a.test/\"x<y>z\\w'^\r\n\0v", 29));
  // The double quote, angle brackets, backslash, line ends and zero byte are dropped; the single
  // quote and caret stay, being harmless inside a double-quoted script string.
  EXPECT_NE(page.find("var A=\"https://a.test/xyzw'^v\";"), std::string::npos);
  // The page grows by exactly the 22 filtered characters over the page for an empty address, so
  // the address is written in one place only.
  EXPECT_EQ(page.size(), BuildConnectionPage("").size() + std::string("https://a.test/xyzw'^v").size());
  EXPECT_EQ(page.find('\0'), std::string::npos);
}

// The embedded script must parse whatever the address holds.
TEST(ConnectionPage, ScriptParsesForHostileAddresses)
{
  // A non-zero status also covers a shell that does not find node; the test is then skipped, not
  // failed.
  if (std::system("node --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "node is not installed";
  ScratchFolder folder;
  // Each address tries another way out of the string: closing the quote, closing the script
  // element, escaping the final quote with a backslash, breaking the line, and mixing other quotes
  // with a template. The empty one checks the bare page.
  const std::string addresses[] = {
      "https://lyranexus.app/pro/",
      "https://a.test/\"+alert(1)+\"",
      "https://a.test/</script><script>x(",
      "https://a.test/\\",
      "https://a.test/x\ny",
      "https://a.test/';'^`${x}`",
      "",
  };
  int index = 0;
  for (const auto& address : addresses)
  {
    const std::string page = BuildConnectionPage(address);
    const std::string script = ScriptOf(page);
    // Must stop the test here: an empty file parses without error, so the node check below would
    // pass on nothing.
    ASSERT_FALSE(script.empty()) << address;
    // One script element only: the address cannot open or close another.
    EXPECT_EQ(page.find("<script", page.find("<script>") + 1), std::string::npos) << address;
    const fs::path file = folder.path / ("page" + std::to_string(index++) + ".js");
    std::ofstream(file, std::ios::binary) << script;
    // --check parses the script without running it, so nothing is fetched. Only the exit status is
    // used, and the quotes keep a path with spaces as one argument.
    const std::string command = "node --check '" + file.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << address;
  }
}

TEST(Navigation, AppAddressRules)
{
  const std::string host(AppHost());
  const std::string start = DefaultStartAddress();
  const struct
  {
    // The row's own start address, which shadows the default one declared above once inside the
    // struct.
    std::string url, start;
    bool expected;
  } cases[] = {
      {"about:blank", start, false}, // the plug-in's own pages are the browser's to tell
      {"data:text/html,x", start, false},
      {"blob:" + start + "x", start, false},
      {"https://evil.test/", "", false},
      {"https://evil.test/", "https://", false},
      {start + "chords?id=4", start, true},
      {"https://" + host + "/autre", start, true},
      {"https://" + host, start, true},
      {"https://" + host + ":8443/x", start, true},
      {"https://cdn." + host + "/lib.js", start, true},
      {"https://a.b." + host + "/", start, true},
      {"https://x" + host + "/", start, false},
      {"https://." + host + "/", start, false},
      {"http://" + host + "/pro/", start, false},
      {"HTTPS://" + host + "/", start, false},
      {"https://" + host + ".evil.test/", start, false},
      {"https://evil.test/" + host, start, false},
      {"https://evil.test#." + host, start, false},
      {"https://evil.test?." + host, start, false},
      {"https://" + host + ":x@evil.test/", start, false},
      {"https://" + host + "@evil.test/", start, false},
      {"https://user@cdn." + host + "/", start, true},
      {"https://example.test/x/y", "https://example.test/x/", true},
      {"https://example.test/y", "https://example.test/x/", false},
      // The start address's site exactly, then its path, with or without a
      // trailing slash.
      {"https://example.test@evil.test/", "https://example.test", false},
      {"https://example.test.evil.test/", "https://example.test", false},
      {"https://example.test.evil.test/", "https://example.test/", false},
      {"https://example.test:x@evil.test/x/", "https://example.test:", false},
      {"https://example.test/any", "https://example.test", true},
      {"https://example.test:8443/x/", "https://example.test/x/", false},
      {"https://example.test/x/", "https://example.test:8443/x/", false},
      {"https://example.test:8443/x/y", "https://example.test:8443/x/", true},
      {"https://example.test:443/x/y", "https://example.test/x/", true},
      {"https://example.test/x/", "https://Example.Test/x/", true},
      {"http://example.test/x/", "https://example.test/x/", false},
      {"https://evil.test/x/", "https://user@evil.test/x/", false},
      {"javascript:alert(1)", start, false},
      {"file:///etc/passwd", start, false},
      {"mailto:a@" + host, start, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsAppAddress(c.url, c.start), c.expected) << c.url << " with start " << c.start;
}

TEST(Navigation, AddressOrigins)
{
  const struct
  {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://lyranexus.app/pro/x?y#z", "https://lyranexus.app"},
      {"HTTPS://LyraNexus.App:443/", "https://lyranexus.app"},
      {"https://lyranexus.app:8443", "https://lyranexus.app:8443"},
      {"http://a.test:80/", "http://a.test"},
      {"https://lyranexus.app@evil.test/", "https://evil.test"},
      {"https://evil.test#.lyranexus.app", "https://evil.test"},
      {"https://evil.test\\@lyranexus.app/", "https://evil.test"},
      {"blob:https://evil.test/5b1c", "https://evil.test"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"about:blank", ""},
      {"data:text/html,x", ""},
      {"file:///etc/passwd", ""},
      {"https:///path", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddressOrigin(c.url), c.origin) << c.url;
}

TEST(Navigation, ExternalLinkSchemes)
{
  EXPECT_TRUE(IsExternalLinkUrl("http://a.test/"));
  EXPECT_TRUE(IsExternalLinkUrl("https://a.test/"));
  EXPECT_TRUE(IsExternalLinkUrl("mailto:a@b.test"));
  for (const char* url :
       {"javascript:alert(1)", "file:///C:/x", "ftp://a.test/", "HTTPS://a.test/", "ms-settings:", "", "mailto"})
    EXPECT_FALSE(IsExternalLinkUrl(url)) << url;
}

// Only the part after the last slash or backslash is kept, whichever system the path comes from. A
// name left empty or made of dots and spaces alone becomes "download", while ".profile" and "..x"
// keep their leading dots.
TEST(Downloads, NamePartOnTheDesktop)
{
  // Reports every path as free, so the first candidate is returned and no number is added.
  const auto none = [](const std::string&) { return false; };
  const std::string desktop = "/home/u/Desktop";
  const struct
  {
    std::string proposed, name;
  } cases[] = {
      {"C:\\Users\\u\\Downloads\\accord.mid", "accord.mid"},
      {"/home/u/Downloads/accord.mid", "accord.mid"},
      {"C:\\a/b\\c/d.txt", "d.txt"},
      {"accord.mid", "accord.mid"},
      {"C:\\Users\\u\\Downloads\\", "download"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"C:\\x\\..", "download"},
      {"a/. . .", "download"},
      {"... ", "download"},
      {".profile", ".profile"},
      {"..x", "..x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DownloadPathOnDesktop(desktop, c.proposed, none), desktop + "/" + c.name) << c.proposed;
  EXPECT_EQ(DownloadPathOnDesktop(desktop + "/", "a.mid", none), desktop + "/a.mid");
  // Without a desktop folder there is no path to offer; an owner that returns an empty path
  // cancels the download.
  EXPECT_EQ(DownloadPathOnDesktop("", "a.mid", none), "");
}

TEST(Downloads, ExistingFilesAreNeverReplaced)
{
  std::set<std::string> taken = {"/d/accord.mid", "/d/accord (1).mid", "/d/notes", "/d/.profile", "/d/download"};
  const auto exists = [&](const std::string& path) { return taken.count(path) > 0; };
  // "accord.mid" and "accord (1).mid" are both taken, so the count goes on to 2. The number goes
  // before the extension.
  EXPECT_EQ(DownloadPathOnDesktop("/d", "x/accord.mid", exists), "/d/accord (2).mid");
  EXPECT_EQ(DownloadPathOnDesktop("/d", "notes", exists), "/d/notes (1)");
  // A leading dot does not start an extension, so the number goes at the end, as for a name with
  // no dot.
  EXPECT_EQ(DownloadPathOnDesktop("/d", ".profile", exists), "/d/.profile (1)");
  // The name is replaced first and numbered afterwards, so the fallback name does not overwrite an
  // earlier download either.
  EXPECT_EQ(DownloadPathOnDesktop("/d", "..", exists), "/d/download (1)");
  EXPECT_EQ(DownloadPathOnDesktop("/d", "free.txt", exists), "/d/free.txt");
}
