// Lists a packed archive from its name set, each directory just before the first name
// below it. Walks the set without the archive's mutex: the archive must not change
// while the enumerator is in use.
#pragma once

#include <set>

#include "Packages/Vorkel/Archive.h"
#include "Packages/Vorkel/ArchiveEnumerator.h"

class ListfileEnumerator : public ArchiveEnumerator {
 public:
  ListfileEnumerator(Archive* archive, u32 flags, std::string prefix);
  ~ListfileEnumerator() override;

  bool Prepare() override;
  u32 Next(char* buffer, u32 size) override;

 private:
  using NamePosition = std::set<ArchiveName, ArchiveNameOrder>::const_iterator;

  // The shallowest directory of name below the prefix that was not reported yet, which
  // joins the reported ones; false when there is none.
  bool TakeNewDirectory(const std::string& name, std::string* directory);

  bool prepared_ = false;
  bool listfileComplete_ = false;
  bool atEnd_ = false;
  NamePosition position_;
  std::set<std::string> directories_;
};
