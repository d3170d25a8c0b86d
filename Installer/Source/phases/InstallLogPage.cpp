// The HTML side of the install log: the templates, the earlier page and the written file.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "app/ProductSymbolTable.h"
#include "base/InstallerFile.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "patch/GameVersionLine.h"
#include "phases/InstallLog.h"
#include "System/Path/Path.h"

namespace {

constexpr u32 kTemplateCount = std::size(InstallLog::kTemplateNames);

// The built-in pieces, in the order of the template names; the header's title is the
// log's own file name.
constexpr const char* kBuiltInHeaderFormat =
    "<html>\r\n<head>\r\n  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
    "  <title>%s</title>\r\n  <style type=\"text/css\">\r\n     pre { font-family: serif }\r\n  </style>\r\n"
    "</head>\r\n<body>\r\n";
constexpr const char* kBuiltInEntryStartToTitle = "<h2>";
constexpr const char* kBuiltInEntryTitleToContent = "</h2>\r\n<pre>\r\n";
constexpr const char* kBuiltInEntryContentToEnd = "</pre>\r\n";
constexpr const char* kBuiltInFooter = "</body>\r\n</html>\r\n";

// InstallerFile counts offsets and sizes in 32 bits; a page that would reach past them is
// refused rather than wrapped over its own start.
constexpr u64 kMaxFileEnd = 0xFFFFFFFFu;

void Assign(ByteBuffer& buffer, std::string_view bytes) {
  buffer.Resize(static_cast<u32>(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
}

std::string_view Bytes(const ByteBuffer& buffer) {
  return {reinterpret_cast<const char*>(buffer.Data()), buffer.Size()};
}

}  // namespace

void InstallLog::LoadTemplates() {
  templatesLoaded_ = true;
  ByteBuffer* const pieces[kTemplateCount] = {&baseHeader_, &entryStartToTitle_, &entryTitleToContent_,
                                              &entryContentToEnd_, &baseFooter_};
  Result worst;
  for (u32 i = 0; i < kTemplateCount && !worst.IsError(); ++i) {
    worst.Keep(ReadWholeFile(locateTemplate_(kTemplateNames[i]).c_str(), *pieces[i]));
  }
  if (!worst.IsError()) return;

  // All five change together: pieces from two sets would not fit each other.
  const std::string logName = gProductSymbols.Substitute("{LogFileName}");
  Assign(baseHeader_, FormatFull(kBuiltInHeaderFormat, XMLEscape(Path::GetFileName(logName.c_str())).c_str()));
  Assign(entryStartToTitle_, kBuiltInEntryStartToTitle);
  Assign(entryTitleToContent_, kBuiltInEntryTitleToContent);
  Assign(entryContentToEnd_, kBuiltInEntryContentToEnd);
  Assign(baseFooter_, kBuiltInFooter);
}

void InstallLog::ResetPage() {
  Assign(page_, std::string(Bytes(baseHeader_)).append(Bytes(baseFooter_)));
}

Result InstallLog::LoadPage(const std::string& path) {
  if (!templatesLoaded_) LoadTemplates();
  pagePrepared_ = true;

  InstallerFile earlier;
  u32 size = 0;
  if (earlier.Open(path.c_str()).IsError() || earlier.GetFileSize(size).IsError()) {
    ResetPage();
    return Result();
  }
  const u64 templateBytes = u64{baseHeader_.Size()} + entryStartToTitle_.Size() + entryTitleToContent_.Size() +
                            entryContentToEnd_.Size() + baseFooter_.Size();
  if (size <= templateBytes || size >= kMaxPageSize) {
    ResetPage();
    return Result();
  }
  page_.Resize(size);
  const Result read = earlier.Read(0, size, page_.Data());
  if (read.IsError()) {
    ResetPage();
    return read;
  }
  const std::string_view page = Bytes(page_);
  if (!page.starts_with(Bytes(baseHeader_)) || !page.ends_with(Bytes(baseFooter_))) ResetPage();
  return Result();
}

Result InstallLog::WriteFile(const std::string& path) {
  if (!pagePrepared_) LoadPage(path);
  const std::string title = GetProductVersionHTML();
  // A prepared page starts with the header; the new entry goes right after it.
  const std::string_view earlierEntriesAndFooter = Bytes(page_).substr(std::min(baseHeader_.Size(), page_.Size()));
  const std::string_view pieces[] = {
      Bytes(baseHeader_),
      Bytes(entryStartToTitle_),
      title,
      Bytes(entryTitleToContent_),
      {entries_.data(), entries_.size()},
      Bytes(entryContentToEnd_),
      earlierEntriesAndFooter,
  };

  InstallerFile file;
  Result result = file.Create(path.c_str());
  if (result.IsError()) return result;
  u64 offset = 0;
  for (const std::string_view& piece : pieces) {
    if (offset + piece.size() > kMaxFileEnd) {
      const char* format = "{File%sIsOver4GB} {ContactTechSupport} (InstallLog::WriteFile)";
      result.Keep(Result(Result::ERROR, FormatLocalized(format, file.GetName())));
      break;
    }
    result.Keep(file.Overwrite(static_cast<u32>(offset), static_cast<u32>(piece.size()), piece.data()));
    offset += piece.size();
  }
  result.Keep(file.Close());
  return result;
}
