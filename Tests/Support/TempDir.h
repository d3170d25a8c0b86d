// A fresh folder for one test, removed with everything in it (links are removed, never
// followed) when the object goes. Works with the system directly, not through the file
// API, so that it stays trustworthy when the API under test is not.
#pragma once

#include <string>

class TempDir {
 public:
  // A new folder under base, or under $TMPDIR (else /tmp) when base is null.
  explicit TempDir(const char* base = nullptr);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Valid() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // The folder joined with a relative name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

namespace TestFiles {

bool Write(const std::string& path, const std::string& content);
// The whole file; empty when it cannot be read.
std::string Read(const std::string& path);
bool Exists(const std::string& path);  // lstat: a dangling link exists
bool MakeDirectories(const std::string& path);
// The names in a folder (without "." and ".."), sorted.
std::string ListNames(const std::string& path);

}  // namespace TestFiles
