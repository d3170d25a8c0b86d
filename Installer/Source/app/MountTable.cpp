/*
 * Parses mount table lines and device labels as plain strings. ParseMountInfo cuts the text into
 * lines, and ParseLine has SplitFields cut each into fields before UnescapeOctal decodes them.
 * That order matters: a space decoded earlier would be taken for a separator and shift the fields
 * after it.
 */
#include "app/MountTable.h"
#include "System/String/String.h"

namespace {

constexpr const char* kOptionalFieldsEnd = "-";
// Before the separator: id, parent id, device numbers, root, mount point, options.
constexpr size_t kFixedFields = 6;
constexpr size_t kRootField = 3;
constexpr size_t kMountPointField = 4;

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a space, tab, newline or backslash in a path as '\' and three octal digits.
std::string UnescapeOctal(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) && IsOctalDigit(field[i + 2]) &&
        IsOctalDigit(field[i + 3])) {
      // "\040" gives 0 + 4 * 8 + 0 = 32, a space. The decoded character is not scanned again, so a
      // backslash from "\134" cannot start another escape.
      text += static_cast<char>((field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3 | (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// Fields are separated by exactly one space; an empty field (a mount without a source)
// keeps its place.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  // With <=, a space at the end of the line still yields a last, empty field.
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

bool ParseLine(const std::string& line, MountEntry* entry) {
  const std::vector<std::string> fields = SplitFields(line);
  // The three beyond the fixed ones are the separator, the type and the source.
  if (fields.size() < kFixedFields + 3) return false;
  // The search starts after the fixed fields, since the number of optional ones before the
  // separator varies.
  size_t separator = kFixedFields;
  while (separator < fields.size() && fields[separator] != kOptionalFieldsEnd) ++separator;
  // Also catches a line without a separator, where the index has reached the end.
  if (separator + 2 >= fields.size()) return false;
  entry->root = UnescapeOctal(fields[kRootField]);
  entry->mountPoint = UnescapeOctal(fields[kMountPointField]);
  entry->fileSystem = fields[separator + 1];
  entry->source = UnescapeOctal(fields[separator + 2]);
  return true;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    MountEntry entry;
    if (ParseLine(text.substr(start, end - start), &entry)) entries.push_back(entry);
    start = end + 1;
  }
  return entries;
}

std::string DecodeDeviceLabel(const std::string& name) {
  std::string label;
  for (size_t i = 0; i < name.size(); ++i) {
    // "\x20" gives 2 * 16 + 0 = 32, a space; an incomplete escape is copied as it stands.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && String::HexDigitValue(name[i + 2]) >= 0 &&
        String::HexDigitValue(name[i + 3]) >= 0) {
      label += static_cast<char>(String::HexDigitValue(name[i + 2]) << 4 | String::HexDigitValue(name[i + 3]));
      i += 3;
    } else {
      label += name[i];
    }
  }
  return label;
}
