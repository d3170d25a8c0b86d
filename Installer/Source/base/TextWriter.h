// TextWriter: writes text, usually CR LF lines, into a file through a buffer, so that a
// log of many short lines costs few writes. A new file is made with InstallerFile::Create,
// an existing one is continued with OpenAppend.
#pragma once

#include <string>

#include "base/InstallerFile.h"
#include "base/Result.h"
#include "System/Types.h"

class TextWriter : public InstallerFile {
 public:
  // Bytes gathered before they are written.
  static constexpr u32 kBufferSize = 4096;

  TextWriter();
  // Flushes and closes; the result is dropped.
  ~TextWriter() override;

  // Opens an existing file; what is written goes after its present end.
  Result OpenAppend(const char* path);
  // Writes only once kBufferSize bytes or more are gathered.
  Result Write(const std::string& text);
  // The text followed by CR LF.
  Result WriteLine(const std::string& text);
  // Writes whatever is gathered. The gathered bytes are gone afterwards, also when the
  // write failed. Without a file nothing is written and the bytes stay: text may be
  // gathered before the file it goes into is made, and such writes cannot fail.
  Result Flush();
  // Flushes, then closes; the writer may then make or open another file.
  Result Close() override;

  // The file offset at which the gathered bytes will be written.
  u32 WriteOffset() const { return writeOffset_; }
  u32 BufferedBytes() const { return static_cast<u32>(buffer_.size()); }

 private:
  Result Append(const char* bytes, size_t count);

  u32 writeOffset_ = 0;
  std::string buffer_;
};
