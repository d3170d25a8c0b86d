// The install log's title line: product name and versions, every text escaped, none of
// them read as a format.
#include <gtest/gtest.h>

#include <string>

#include "app/ProductSymbolTable.h"
#include "patch/GameVersionLine.h"
#include "patch/InstalledGame.h"

namespace {

class GameVersionLine : public ::testing::Test {
 protected:
  void TearDown() override {
    gProductSymbols.Clear();
    gPatchFromVersion.clear();
    gPatchTargetVersion.clear();
  }
};

TEST_F(GameVersionLine, NamesTheProductAndBothVersions) {
  gProductSymbols.AddSymbol("ProductName", "Duskhaven");
  gPatchFromVersion = "1.2.0.4711";
  gPatchTargetVersion = "1.3.0.5000";
  EXPECT_EQ(GetProductVersionHTML(),
            "Duskhaven (<span class=\"ver\">1.2.0.4711</span> - <span class=\"ver\">1.3.0.5000</span>)");

  // Without a product name the table's own stands in.
  gProductSymbols.Clear();
  gPatchFromVersion = "Universal";
  EXPECT_EQ(GetProductVersionHTML(),
            "Quorvane Updater (<span class=\"ver\">Universal</span> - <span class=\"ver\">1.3.0.5000</span>)");
}

TEST_F(GameVersionLine, HostileTextsStayText) {
  gProductSymbols.AddSymbol("ProductName", "Dusk & \"Haven\" %s%n");
  gPatchFromVersion = "%s%s%n%x";
  gPatchTargetVersion = "2.0</span><script>alert(1)</script>";
  EXPECT_EQ(GetProductVersionHTML(),
            "Dusk &amp; &quot;Haven&quot; %s%n (<span class=\"ver\">%s%s%n%x</span> - <span "
            "class=\"ver\">2.0&lt;/span&gt;&lt;script&gt;alert(1)&lt;/script&gt;</span>)");

  // A long one is not cut inside an entity or a tag.
  gProductSymbols.Clear();
  gPatchFromVersion = "1.0";
  gPatchTargetVersion = std::string(1500, '&');
  std::string entities;
  for (int i = 0; i < 1500; ++i) entities += "&amp;";
  EXPECT_EQ(GetProductVersionHTML(), "Quorvane Updater (<span class=\"ver\">1.0</span> - <span class=\"ver\">" +
                                         entities + "</span>)");
}

}  // namespace
