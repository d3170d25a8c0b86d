/*
 * Passes the global log through a scratch file and cuts the first "<pre>" block of the page into
 * lines. The log is emptied even when the write failed, so the next call starts afresh.
 */
#include "Support/InstallLogLines.h"

#include "Support/TempDir.h"
#include "base/Result.h"
#include "phases/InstallLog.h"

std::vector<std::string> TakeInstallLogLines(const std::string& scratchFile) {
  const Result written = gInstallLog.WriteFile(scratchFile);
  gInstallLog.Clear();
  if (written.severity != Result::SUCCESS) return {"(log not written: " + written.message + ")"};
  // The entry's lines sit between the built-in templates' "<pre>" and "</pre>".
  const std::string page = TestFiles::Read(scratchFile);
  const std::string start = "<pre>\r\n";
  const size_t begin = page.find(start);
  const size_t end = page.find("</pre>", begin);
  if (begin == std::string::npos || end == std::string::npos) return {"(no entry in: " + page + ")"};
  std::vector<std::string> lines;
  const std::string content = page.substr(begin + start.size(), end - begin - start.size());
  // "a\r\nb\r\n" gives from = 0, 3 and 6, hence two lines; an empty block gives none.
  for (size_t from = 0; from < content.size();) {
    const size_t lineEnd = content.find("\r\n", from);
    if (lineEnd == std::string::npos) return {"(unterminated line in: " + content + ")"};
    lines.push_back(content.substr(from, lineEnd - from));
    from = lineEnd + 2;
  }
  return lines;
}
