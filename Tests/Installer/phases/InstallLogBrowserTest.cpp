// The install log in a real browser: after two installs the page shows both entries,
// newest first, each with its list of changes as text, and a hostile file name or version
// stays text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/HeadlessBrowser.h"
#include "Support/TempDir.h"
#include "app/ProductSymbolTable.h"
#include "patch/InstalledGame.h"
#include "phases/InstallLog.h"

namespace {

// Everything between each opening and closing tag, in document order.
std::vector<std::string> Elements(const std::string& dom, const std::string& tag) {
  std::vector<std::string> found;
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  for (size_t at = dom.find(open); at != std::string::npos; at = dom.find(open, at)) {
    const size_t start = at + open.size();
    const size_t end = dom.find(close, start);
    if (end == std::string::npos) break;
    found.push_back(dom.substr(start, end - start));
    at = end + close.size();
  }
  return found;
}

// The text of serialised markup: tags dropped and the serialiser's entities put back.
std::string Text(const std::string& markup) {
  std::string text;
  for (size_t i = 0; i < markup.size(); ++i) {
    if (markup[i] == '<') {
      const size_t end = markup.find('>', i);
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    static const std::pair<const char*, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
    bool replaced = false;
    for (const auto& [entity, character] : kEntities) {
      if (markup.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
        text += character;
        i += std::char_traits<char>::length(entity) - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) text += markup[i];
  }
  return text;
}

std::string noTemplatesFolder;
std::string LocateInEmptyFolder(const char* name) { return noTemplatesFolder + "/" + name; }

TEST(InstallLogInABrowser, ShowsBothInstallsNewestFirstWithTheirChangesAsText) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  // No templates are shipped: the page is the built-in one.
  noTemplatesFolder = dir.Path();
  gInstallLog.SetTemplateLocator(LocateInEmptyFolder);
  const std::string logPath = dir / "Duskhaven Install Log.html";
  gProductSymbols.AddSymbol("ProductName", "Duskhaven");
  gProductSymbols.AddSymbol("LogFileName", "Duskhaven Install Log");
  const std::string hostile =
      "Installed Data\\</pre><h2>Injected</h2><script>document.body.setAttribute('data-injected','yes')</script>"
      "<img src=x onerror=\"document.title='owned'\">&amp;.VRK";
  struct Install {
    const char* from;
    const char* target;
    std::vector<std::string> lines;
  };
  const Install installs[] = {
      {"1.2.0", "1.3.0", {"Installed Data\\patch-1.VRK", "Deleted Data\\old.VRK"}},
      {"1.3.0", "1.4.0 <b>beta</b> & more", {"Installed Data\\patch-2.VRK", hostile}},
  };
  for (const Install& install : installs) {
    gPatchFromVersion = install.from;
    gPatchTargetVersion = install.target;
    gInstallLog.Clear();
    ASSERT_EQ(gInstallLog.LoadPage(logPath).severity, Result::SUCCESS);
    for (const std::string& line : install.lines) gInstallLog.AddLine(line);
    ASSERT_EQ(gInstallLog.WriteFile(logPath).severity, Result::SUCCESS);
  }
  gInstallLog.Clear();
  gInstallLog.SetTemplateLocator(nullptr);
  gProductSymbols.Clear();
  gPatchFromVersion.clear();
  gPatchTargetVersion.clear();

  std::string dom;
  std::string failure;
  ASSERT_TRUE(DumpDomInHeadlessBrowser(logPath, dom, failure)) << failure;

  const std::vector<std::string> titles = Elements(dom, "h2");
  ASSERT_EQ(titles.size(), 2u) << dom;
  EXPECT_EQ(Text(titles[0]), "Duskhaven (1.3.0 - 1.4.0 <b>beta</b> & more)");
  EXPECT_EQ(Text(titles[1]), "Duskhaven (1.2.0 - 1.3.0)");
  // The parser turns the CR LF line ends into LF and drops the one right after <pre>.
  const std::vector<std::string> changes = Elements(dom, "pre");
  ASSERT_EQ(changes.size(), 2u) << dom;
  EXPECT_EQ(Text(changes[0]), "Installed Data\\patch-2.VRK\n" + hostile + "\n");
  EXPECT_EQ(Text(changes[1]), "Installed Data\\patch-1.VRK\nDeleted Data\\old.VRK\n");

  // Had the name been markup, its script and its image would have run.
  EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<b>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("data-injected=\"yes\""), std::string::npos) << dom;
  const std::vector<std::string> pageTitles = Elements(dom, "title");
  ASSERT_EQ(pageTitles.size(), 1u) << dom;
  EXPECT_EQ(pageTitles[0], "Duskhaven Install Log");
}

}  // namespace
