// The product table: the symbols of ProductData.xml that name the product and steer every
// subsystem. Filled once at start-up on the main thread, read afterwards.
//
// The symbols read from it, and what they hold:
//   ProductName                      the product's display name
//   OverrideTitle                    replaces the product name in window titles
//   ProductLocaleCode                the product's locale code (script symbol, page URL)
//   OriginalInstallPathRegistryKey   key/value name of the recorded original install path
//   BaseInstallRegistryKey           where the installed game's path is recorded
//   BaseUninstallRegistryKey         the installed game's uninstall folder
//   AppendToInstallLocation          folder name appended below the chosen folder
//   MustInstallInExistingFolder, CanCreateDesktopShortcut   integer flags
//   LogFileName                      the HTML install log's name, without ".html"
//   MacOS_SupportedOS                lowest supported system version, hexadecimal
//   MacOS_SuggestedRAM, SuggestedRAM, Intel_SuggestedMHz   EnoughRAM / EnoughCPU thresholds
//   MacOS_BaseInstallLocation        preferred parent folder of an install
//   MacOS_InstallerData              where the internal archive may be found instead:
//                                    "label:volume:file" (the disc's label, its volume
//                                    name, the archive's file name)
//   StartMenuShortcutName            name of the start-menu shortcut
//   ProductType, ReplacementInstallerURL   self-update: product kind and query URL template
#pragma once

#include <string>

#include "base/SymbolTable.h"

// A product symbol that the table lacks is simply absent: it expands to "" without a
// warning, except the product's name, which always has one.
class ProductSymbolTable : public SymbolTable {
 protected:
  std::string UnmappedSymbolSubstitution(const std::string& name) const override;
};

extern ProductSymbolTable gProductSymbols;
