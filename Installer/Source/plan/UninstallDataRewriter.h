// Rewrites an existing uninstall record (UninstallDataRecord.h) for an install that
// changes what the record lists: the entries of the objects that the install deletes go,
// together with anything inside them; the objects that it creates and the record does
// not list yet are appended at the end of the root, with the registry values and entries
// that the record does not carry yet. Everything else of the old record stays as it was,
// its localisation block too; comments, processing instructions and the document type
// are not copied, and line ends become CR LF.
//
//   UninstallDataRewriter rewriter(gConflictManager, gInstallerState.extraUninstallLines);
//   Result result = rewriter.LoadXMLFromFile(oldRecord);
//   if (!result.IsError()) result.Keep(rewriter.Save(newRecord));
//
// The rewritten text is gathered in memory and written only by Save, so a record that
// cannot be read leaves nothing half written.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/Result.h"
#include "base/TextWriter.h"
#include "plan/ConflictManager.h"
#include "System/Types.h"
#include "tables/XMLParser.h"

class UninstallDataRewriter : public XMLParser {
 public:
  // Takes the install's net changes from the manager now. extraLines: the plain XML lines
  // that the install adds to every record; they must outlive the rewriter.
  UninstallDataRewriter(const ConflictManager& manager, const std::vector<std::string>& extraLines);

  // After a load that succeeded: creates (or empties) the file at path and writes the
  // rewritten record into it.
  Result Save(const char* path);

 protected:
  Result BeginDocument() override;
  Result StartElement(const char* name, const char** attributes) override;
  Result CharacterData(const char* text, int length) override;
  Result EndElement(const char* name) override;

 private:
  static constexpr u32 kNotSkipping = 0xFFFFFFFF;

  bool Skipping() const { return depth_ >= skipDepth_; }
  // Drops the entry that starts at the current depth when the install deletes its object,
  // and otherwise takes the object off the list of those still to append.
  void TakeEntry(const char* name, const char** attributes);
  void Emit(const std::string& text);
  void CloseStartTag(const char* ending);
  void WriteAppendedLines();

  // Has no file until Save: until then it only gathers the text.
  TextWriter writer_;
  const std::vector<std::string>& extraLines_;
  bool startTagOpen_ = false;
  bool atLineStart_ = true;  // the last text emitted ended a line
  u32 skipDepth_ = kNotSkipping;
  u32 depth_ = 0;
  std::string childTag_;                 // the start tag of the root's current child, as written
  std::set<std::string> emptyChildren_;  // the root's empty children, as written

  ConflictManager::InfoMap createdFiles_;
  ConflictManager::InfoMap modifiedFiles_;
  ConflictManager::PathSet deletedFiles_;
  ConflictManager::InfoMap createdFolders_;
  ConflictManager::InfoMap modifiedFolders_;
  ConflictManager::PathSet deletedFolders_;
};
