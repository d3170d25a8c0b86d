#include "base/TextWriter.h"

#include "base/TextTemplates.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kLineEndLength = sizeof kLineEnd - 1;
// Where a 32-bit write offset would wrap round to the start of the file.
constexpr u64 kOffsetLimit = u64{1} << 32;

}  // namespace

TextWriter::TextWriter() { buffer_.reserve(kBufferSize); }

TextWriter::~TextWriter() { TextWriter::Close(); }

Result TextWriter::OpenAppend(const char* path) {
  Result result = Open(path);
  if (result.IsError()) return result;
  u32 size = 0;
  const Result sized = GetFileSize(size);
  result.Keep(sized);
  // Past 4 GiB the end cannot be reached, and writing at the ceiling would overwrite what
  // is there.
  if (sized.severity == Result::WARNING) {
    result.Keep(Result(Result::ERROR,
                       FormatLocalized("{File%sIsOver4GB} {ContactTechSupport} (TextWriter::OpenAppend)", GetName())));
  }
  // Left open without its end, the writer would write over the file's start.
  if (result.IsError()) {
    InstallerFile::Close();
    return result;
  }
  writeOffset_ = size;
  return result;
}

Result TextWriter::Write(const std::string& text) { return Append(text.data(), text.size()); }

Result TextWriter::WriteLine(const std::string& text) {
  buffer_.append(text);
  return Append(kLineEnd, kLineEndLength);
}

Result TextWriter::Append(const char* bytes, size_t count) {
  buffer_.append(bytes, count);
  return buffer_.size() >= kBufferSize ? Flush() : Result();
}

Result TextWriter::Flush() {
  if (!IsOpen() || buffer_.empty()) return Result();
  Result result;
  if (writeOffset_ + u64{buffer_.size()} >= kOffsetLimit) {
    // The offset after these bytes would wrap, and the next write overwrite the file's start.
    result =
        Result(Result::ERROR, FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (TextWriter::Flush)", GetName()));
  } else {
    const u32 count = static_cast<u32>(buffer_.size());
    result = Overwrite(writeOffset_, count, buffer_.data());
    // Also after a failure: the next write goes after the bytes that were meant to be there.
    writeOffset_ += count;
  }
  buffer_.clear();
  return result;
}

Result TextWriter::Close() {
  Result result = Flush();
  result.Keep(InstallerFile::Close());
  writeOffset_ = 0;
  buffer_.clear();
  return result;
}
