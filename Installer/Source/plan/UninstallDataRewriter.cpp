#include "plan/UninstallDataRewriter.h"

#include <cstring>

#include "base/InstallerStrings.h"
#include "plan/PathKeys.h"
#include "plan/UninstallDataRecord.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

const char* FindAttribute(const char** attributes, const char* name) {
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  }
  return nullptr;
}

// The listed path as the manager's key, so that every spelling of a place finds it.
std::string RecordKey(const char* path) {
  std::string key;
  if (MakePathKey(path, "", key) == PathKeyStatus::kValid) return key;
  return ToInternalPath(path);
}

// The parser hands every line end over as "\n"; the record's lines end in CR LF.
std::string EscapeText(const char* text, int length) {
  const std::string escaped = XMLEscape(std::string(text, static_cast<size_t>(length)));
  std::string lines;
  lines.reserve(escaped.size());
  for (const char c : escaped) {
    if (c == '\n') {
      lines += kLineEnd;
    } else {
      lines += c;
    }
  }
  return lines;
}

}  // namespace

UninstallDataRewriter::UninstallDataRewriter(const ConflictManager& manager, const std::vector<std::string>& extraLines)
    : extraLines_(extraLines) {
  manager.ComputeNetChanges(createdFiles_, modifiedFiles_, deletedFiles_, createdFolders_, modifiedFolders_,
                            deletedFolders_);
}

Result UninstallDataRewriter::Save(const char* path) {
  Result result = writer_.Create(path);
  if (result.IsError()) return result;
  result.Keep(writer_.Close());
  return result;
}

// The writer has no file while the old record is read: its writes only gather text and
// cannot fail.
void UninstallDataRewriter::Emit(const std::string& text) {
  if (text.empty()) return;
  writer_.Write(text);
  atLineStart_ = text.back() == '\n';
}

void UninstallDataRewriter::CloseStartTag(const char* ending) {
  startTagOpen_ = false;
  Emit(ending);
}

Result UninstallDataRewriter::BeginDocument() {
  Emit(std::string(kUninstallRecordDeclaration) + kLineEnd);
  return Result();
}

void UninstallDataRewriter::TakeEntry(const char* name, const char** attributes) {
  // Inside an entry that goes, everything goes with it, and the entry's end stays the
  // end of the skip. Only the root's contents are entries: the root always stays.
  if (Skipping() || depth_ == 0) return;
  const bool file = std::strcmp(name, "uninstall_file") == 0;
  if (!file && std::strcmp(name, "uninstall_folder") != 0) return;
  const char* path = FindAttribute(attributes, "path");
  if (path == nullptr || *path == '\0') return;
  const std::string key = RecordKey(path);
  if ((file ? deletedFiles_ : deletedFolders_).count(key) != 0) {
    skipDepth_ = depth_;
    return;
  }
  // Listed already: not appended again.
  (file ? createdFiles_ : createdFolders_).erase(key);
}

Result UninstallDataRewriter::StartElement(const char* name, const char** attributes) {
  if (startTagOpen_) CloseStartTag(">");
  TakeEntry(name, attributes);
  if (Skipping()) {
    ++depth_;
    return Result();
  }
  std::string tag = std::string("<") + name;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    tag += std::string(" ") + attributes[i] + "=\"" + XMLEscape(attributes[i + 1]) + "\"";
  }
  Emit(tag);
  if (depth_ == 1) childTag_ = tag;
  startTagOpen_ = true;
  ++depth_;
  return Result();
}

Result UninstallDataRewriter::CharacterData(const char* text, int length) {
  if (Skipping()) return Result();
  if (startTagOpen_) CloseStartTag(">");
  Emit(EscapeText(text, length));
  return Result();
}

Result UninstallDataRewriter::EndElement(const char* name) {
  if (depth_ > 0) --depth_;
  if (!Skipping()) {
    if (depth_ == 0) {
      if (startTagOpen_) CloseStartTag(">");
      // The appended lines start a line of their own.
      if (!atLineStart_) Emit(kLineEnd);
      WriteAppendedLines();
      Emit(std::string("</") + name + ">" + kLineEnd);
    } else if (startTagOpen_) {
      CloseStartTag(" />");
      if (depth_ == 1) emptyChildren_.insert(childTag_ + " />");
    } else {
      Emit(std::string("</") + name + ">");
    }
  }
  if (depth_ == skipDepth_) skipDepth_ = kNotSkipping;
  return Result();
}

void UninstallDataRewriter::WriteAppendedLines() {
  WriteUninstallEntries(writer_, createdFiles_, createdFolders_);
  // A registry line that the record carries already, written back as it was written.
  for (const std::string& line : extraLines_) {
    if (emptyChildren_.count(line) == 0) writer_.WriteLine(line);
  }
  atLineStart_ = true;
}
