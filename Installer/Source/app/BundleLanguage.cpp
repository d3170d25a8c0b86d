// The language of the installer's own resources. The bundle names it in a one-line text
// file, "Contents/Resources/Language" (UTF-8, e.g. "Deutsch"), which stands in for the
// localised "Language" string of the desktop platform's bundles. The name becomes a
// subfolder name beside the installer and in the temporary data folder, so a bundle file
// that could name anything but one folder there is not believed.
#include <string>

#include "app/PlatformFolders.h"
#include "app/ShellServices.h"
#include "base/InstallerFile.h"
#include "base/InstallerStrings.h"
#include "System/File/File.h"
#include "System/Memory/Buffers.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

constexpr const char* kLanguageFile = "Contents/Resources/Language";
constexpr const char* kDefaultLanguage = "English";
constexpr size_t kMaxLanguageLength = 64;
constexpr const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsFolderName(const std::string& name) {
  if (name.empty() || name.size() > kMaxLanguageLength || name == "." || name == "..") return false;
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || Path::IsSeparator(c)) return false;
  }
  return true;
}

std::string FirstLine(const std::string& text) {
  size_t start = text.compare(0, sizeof kByteOrderMark - 1, kByteOrderMark) == 0 ? sizeof kByteOrderMark - 1 : 0;
  size_t end = text.find_first_of("\r\n", start);
  if (end == std::string::npos) end = text.size();
  while (start < end && IsBlank(text[start])) ++start;
  while (end > start && IsBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

}  // namespace

std::string ReadBundleLanguage(const char* bundlePath) {
  std::string path = ToPosixPath(bundlePath != nullptr ? bundlePath : "");
  if (path.empty()) return kDefaultLanguage;
  EnsureTrailingChar(path, '/');
  path += kLanguageFile;
  if (!File::IsPlainFile(path.c_str())) return kDefaultLanguage;
  ByteBuffer content;
  if (ReadWholeFile(path.c_str(), content).IsError() || content.Size() == 0) return kDefaultLanguage;
  const std::string language = FirstLine(std::string(reinterpret_cast<const char*>(content.Data()), content.Size()));
  return IsFolderName(language) ? language : kDefaultLanguage;
}

std::string InstallerGetLanguage() {
  char application[Path::kMaxPath];
  if (!Path::GetApplicationPath(application, sizeof application)) return kDefaultLanguage;
  // A program run outside a bundle has no resources of its own.
  if (!Path::HasBundleExtension(application, String::Length(application))) return kDefaultLanguage;
  return ReadBundleLanguage(application);
}
