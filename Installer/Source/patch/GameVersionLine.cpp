#include "patch/GameVersionLine.h"

#include "app/ProductSymbolTable.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "patch/InstalledGame.h"

// The texts go in as arguments, never as the format, and whole: a line cut to a fixed
// size could end inside a tag or an entity and break the page around it.
std::string GetProductVersionHTML() {
  const std::string productName = XMLEscape(gProductSymbols.Substitute("{ProductName}"));
  return FormatFull("%s (<span class=\"ver\">%s</span> - <span class=\"ver\">%s</span>)", productName.c_str(),
                    XMLEscape(gPatchFromVersion).c_str(), XMLEscape(gPatchTargetVersion).c_str());
}
