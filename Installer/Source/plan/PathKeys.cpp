/*
 * Builds the normal form of a path and compares such forms. MakePathKey splits off the root,
 * resolves the components on a stack and joins them again, while ComponentsToKeep sets how far
 * ".." may pop that stack. The comparisons share one ASCII fold, so two keys are equivalent under
 * PathKeyLess exactly when PathKeysEqual holds.
 */
#include "plan/PathKeys.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "base/InstallerStrings.h"
#include "System/File/File.h"
#include "System/Types.h"

namespace {

unsigned char Fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool IsDotName(std::string_view name) { return name.empty() || name == "."; }

// The components of text, split at '\', without the empty ones and ".".
std::vector<std::string_view> Components(std::string_view text) {
  std::vector<std::string_view> components;
  size_t start = 0;
  // The step past the last component sets start to size + 1, which ends the loop; a trailing
  // separator only yields an empty name, which is skipped.
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    if (!IsDotName(name)) components.push_back(name);
    start = end + 1;
  }
  return components;
}

// How many components of the path must stay: those of the install folder when the path
// names it or something in it before its first "..", else none.
size_t ComponentsToKeep(const std::string& root, const std::vector<std::string_view>& components,
                        const std::string& installFolder) {
  if (installFolder.empty()) return 0;
  std::string prefix = root;
  // When the install folder is the root itself, keeping none is enough, since climbing above the
  // root is refused anyway.
  if (PathKeysEqual(prefix, installFolder)) return 0;
  for (size_t i = 0; i < components.size() && components[i] != ".."; ++i) {
    prefix += '\\';
    prefix.append(components[i]);
    // Equal keys have equal lengths, so a longer prefix can no longer match.
    if (prefix.size() > installFolder.size()) return 0;
    // With install folder "C:\Apps\Foo", the path "C:\Apps\Foo\..\Bar" matches at i = 1, so 2
    // components must stay and the ".." is refused.
    if (PathKeysEqual(prefix, installFolder)) return i + 1;
  }
  return 0;
}

}  // namespace

bool PathKeyLess::operator()(const std::string& a, const std::string& b) const {
  // Keys share long prefixes spelled alike: those are skipped eight bytes at a time, and
  // only bytes that differ need folding.
  const size_t length = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  for (; i + sizeof(u64) <= length; i += sizeof(u64)) {
    u64 x;
    u64 y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    // The words are tested only for equality, so machine byte order doesn't matter; i stays at the
    // start of this block for the byte loop to find the difference.
    if (x != y) break;
  }
  for (; i < length; ++i) {
    if (a[i] == b[i]) continue;
    const unsigned char x = Fold(a[i]);
    const unsigned char y = Fold(b[i]);
    if (x != y) return x < y;
  }
  // One key is a prefix of the other here, apart from case, so the shorter, such as the enclosing
  // folder, comes first.
  return a.size() < b.size();
}

bool PathKeysEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool PathKeyIsInside(const std::string& key, const std::string& folder) {
  // The length test keeps the index in range and rules out the folder itself; the separator test
  // keeps "C:\Foobar" out of "C:\Foo".
  if (key.size() <= folder.size() + 1 || key[folder.size()] != '\\') return false;
  for (size_t i = 0; i < folder.size(); ++i)
    if (Fold(key[i]) != Fold(folder[i])) return false;
  return true;
}

PathKeyStatus MakePathKey(const char* path, const std::string& installFolder, std::string& key) {
  const std::string text = ToInternalPath(path != nullptr ? path : "");
  // The added separator lets a bare root be recognised, so the length can exceed that of text,
  // which the split below allows for.
  const u32 rootLength = File::GetRootLength((text + "\\").c_str());
  if (rootLength == 0) return PathKeyStatus::kNotAbsolute;
  // Trailing separators come off because the join puts one before each component.
  std::string root = text.substr(0, rootLength);
  while (!root.empty() && root.back() == '\\') root.pop_back();
  const std::string_view rest =
      rootLength < text.size() ? std::string_view(text).substr(rootLength) : std::string_view();
  const std::vector<std::string_view> components = Components(rest);
  const size_t keep = ComponentsToKeep(root, components, installFolder);

  std::vector<std::string_view> kept;
  kept.reserve(components.size());
  for (const std::string_view name : components) {
    if (name != "..") {
      kept.push_back(name);
    } else if (kept.size() <= keep) {
      return PathKeyStatus::kLeavesRoot;
    } else {
      kept.pop_back();
    }
  }
  // Written only on success; a refused path leaves the caller's key as it was.
  key = root;
  for (const std::string_view name : kept) {
    key += '\\';
    key.append(name);
  }
  return PathKeyStatus::kValid;
}
