/*
 * Runs a fresh parser for each load, from disk or from an archive; ops is dereferenced at once, so
 * it must not be null.
 */
#include "script/InstallerFileList.h"

#include "base/GlobalSymbols.h"
#include "script/FileListParser.h"

Result LoadInstallerFileList(const char* path, OpList* ops) {
  gScriptSymbols.RestoreDefaults();
  FileListParser parser(*ops);
  return parser.LoadXMLFromFile(path);
}

Result LoadInstallerFileListFromArchive(VFileArchiveHandle archive, const char* name, OpList* ops) {
  gScriptSymbols.RestoreDefaults();
  FileListParser parser(*ops);
  return parser.LoadXMLFromArchive(archive, name);
}
