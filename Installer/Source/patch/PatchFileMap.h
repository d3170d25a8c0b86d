// Completing the patch file map from the open game archives: where each file that the
// patch changes has its current version, and which files of the patch archives that are
// rebuilt the new patch archive must carry over. Lookups in the map and in the listed-file
// maps by name and locale.
#pragma once

#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "base/Result.h"
#include "patch/PatchLists.h"

// The first entry of the name (case-insensitive), or with byLocale the first whose locale
// equals the given one, case-insensitively; end() when there is none.
PatchFileMap::iterator FindPatchFile(PatchFileMap& files, const std::string& name, const char* locale, bool byLocale);
PatchFileMap::iterator FindPatchFileForLocale(PatchFileMap& files, const std::string& name, const std::string& locale,
                                              bool byLocale);
ListedFileMap::iterator FindListedFile(ListedFileMap& files, const std::string& name, const char* locale,
                                       bool byLocale);

// Looks up, across every open archive in the library's priority order, each entry of the
// locale (its first five characters, case-sensitive; an empty locale takes every entry)
// that is not located yet and is no loose file: the revert entries in the first pass, the
// others in the second. An entry found in an archive that carries an interned name as its
// user data records that name as its source and grows to the found file's size when that
// is larger. Revert entries are therefore looked up while only the installed data
// archives are open, the others once the patch archives are open too, which then win by
// their priority. Nothing here fails; result is left as it is.
void FillPatchFileSources(Result& result, const char* locale, PatchFileMap& files, bool secondPass);

// The entries that FillPatchFileSources looks up for the locale, gathered in one walk of
// the map, so that a caller running both passes walks a large map once. The map may grow
// in between (its nodes stay where they are); entries added later are not looked up.
class PatchFileLookups {
 public:
  PatchFileLookups(PatchFileMap& files, const char* locale);
  // Does what FillPatchFileSources does for the gathered entries.
  void Fill(bool secondPass);

 private:
  std::vector<PatchFileMap::value_type*> entries_;
};

// Carries over what a rebuilt patch archive (open, with its interned name archiveName)
// holds and the patch does not name: a delete marker becomes a deletion of the locale, a
// file an in-archive entry of the locale with its size (0 when it cannot be sized). A name
// already in the map (with byLocale, for the locale) is left as the map has it. The names
// are outside input that becomes target paths, so each is checked (CheckPatchPath); a
// refused name, a failed listing or a file that cannot be opened ends it with an ERROR.
void MigratePatchArchive(Result& result, VFileArchiveHandle archive, const char* archiveName, const char* locale,
                         bool byLocale, PatchFileMap& files);
