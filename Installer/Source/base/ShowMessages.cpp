#include "base/ShowMessages.h"

#include <string>

#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/TextWriter.h"
#include "base/TimeText.h"
#include "System/File/File.h"

namespace {

// Only a missing log is created: one that exists but cannot be appended to (too large to
// reach its end, say) is kept as it is rather than emptied.
bool OpenMessageLog(TextWriter& log, const char* path) {
  if (log.OpenAppend(path).severity <= Result::WARNING) return true;
  return File::GetFileType(path) == File::kTypeMissing && log.Create(path).severity <= Result::WARNING;
}

// A log that cannot be opened or created is skipped: the unattended run goes on as if the
// button had been pressed. Lines are joined rather than formatted so that a long message
// is logged whole.
void AppendToMessageLog(const char* path, const std::vector<Result>& results, const char* clickedButton) {
  TextWriter log;
  if (!OpenMessageLog(log, path)) return;
  log.WriteLine("");
  log.WriteLine("====  Message Log " + CurrentTimeText() + "  ====");
  for (const Result& result : results) log.WriteLine(std::string(Result::Label(result.severity)) + ": " + result.message);
  log.WriteLine(std::string("CLICKED: ") + (clickedButton != nullptr ? clickedButton : ""));
  // The writer's destructor flushes and closes.
}

// A lone cancel without a text is the user's own cancel coming back: nothing to show.
bool IsBareCancel(const std::vector<Result>& results, const char* button2) {
  return results.size() == 1 && results[0].severity == Result::CANCEL && results[0].message.empty() &&
         button2 == nullptr;
}

}  // namespace

int ShowMessages(const std::vector<Result>& results, const char* message, const char* button1, const char* button2,
                 int unattendedAnswer) {
  const char* messageLog = GetStartupOption(StartupOption::kErrors);
  if (*messageLog != '\0') {
    AppendToMessageLog(messageLog, results, unattendedAnswer == 1 ? button1 : button2);
    return unattendedAnswer;
  }
  if (IsBareCancel(results, button2)) return 1;
  return InstallerShowErrorSheet(&results, message, button1, button2);
}
