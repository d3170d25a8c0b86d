// The uninstall record (Uninstall.xml by default): what an uninstaller needs to take the
// install away again. One CR LF line per item: the files and folders that the install
// created, each with how the uninstaller treats it, the registry values and entries that
// it made, and the whole message table, so that the uninstaller speaks the install's
// language:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <uninstall product="Duskhaven">
//   <localization>
//   ContactTechSupport                                Please contact technical support.
//   </localization>
//   <uninstall_file path="/Games/Duskhaven/Readme.txt"  />
//   <uninstall_file path="/Games/Duskhaven/Uninstall.xml" type="defer" />
//   <uninstall_folder path="/Games/Duskhaven/Saves" type="recursive" option_message="..." />
//   <remove_registry_key key="..." value="..." flags="1" />
//   </uninstall>
//
// Paths are in slash form; every path, name and text is XML-escaped. Objects whose rule
// is skip are never listed.
#pragma once

#include "base/Result.h"
#include "base/TextWriter.h"
#include "plan/ConflictManager.h"

constexpr const char kUninstallRecordDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char kUninstallRecordRoot[] = "uninstall";

// The declaration, the root's start tag with the product's name and the localisation
// block with every symbol of the message table.
Result WriteUninstallRecordStart(TextWriter& writer);
// One line per file, then one per folder, each in the maps' (case-insensitive) order;
// skipped objects are left out. The worst result of the writes.
Result WriteUninstallEntries(TextWriter& writer, const ConflictManager::InfoMap& files,
                             const ConflictManager::InfoMap& folders);
