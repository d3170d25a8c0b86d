/*
 * Turns the argument list into option values that last as long as the process, using the popt
 * library, and can write them back out as arguments for another program. One table drives both
 * directions: ParseStartupOptions builds popt's table from it and passes each option found to
 * Take, which judges the value by its kind and hands it to Store, while AppendGivenStartupOptions
 * walks the same rows. An option's slot number serves as popt's return code, as the index into the
 * value arrays and as the key back to its row.
 */
#include "app/StartupOptions.h"

#include <popt.h>

#include <cstdlib>

#include "app/StartupState.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/Path/Path.h"
#include "System/Process/Process.h"

namespace {

enum class ValueKind {
  kText,      // taken as it is
  kPath,      // a file or folder: made absolute
  kPresence,  // only whether it is empty matters
};

struct OptionRow {
  StartupOption option;
  const char* name;
  ValueKind kind;
};

constexpr OptionRow kOptionRows[] = {
    {StartupOption::kPath, "path", ValueKind::kPath},
    {StartupOption::kConditions, "conditions", ValueKind::kText},
    {StartupOption::kErrors, "errors", ValueKind::kPath},
    {StartupOption::kNondestructive, "nondestructive", ValueKind::kPresence},
    {StartupOption::kForceIncremental, "forceincremental", ValueKind::kPresence},
    {StartupOption::kExternalPatchCmd, "externalpatchcmd", ValueKind::kPath},
    {StartupOption::kExternalLocalizationXml, "externallocalizationxml", ValueKind::kPath},
    {StartupOption::kExternalProductDataXml, "externalproductdataxml", ValueKind::kPath},
    {StartupOption::kWeakSignatureCheck, "weaksignaturecheck", ValueKind::kPresence},
    {StartupOption::kDestination, "destination", ValueKind::kPath},
    {StartupOption::kSkipPostLaunch, "skippostlaunch", ValueKind::kPresence},
    {StartupOption::kNoPatchNotes, "nopatchnotes", ValueKind::kPresence},
};
constexpr size_t kOptionCount = sizeof kOptionRows / sizeof kOptionRows[0];
// Slot 0 belongs to no option, so the 13 slots need 12 rows; a missing or extra row stops the
// build here.
static_assert(kOptionCount == kStartupOptionSlots - 1, "one row per StartupOption");

// What a presence option given without a value stands for.
constexpr const char* kPresentValue = "1";
constexpr const char* kProgramName = "Installer";

// The values gStartupOptions points at; they live as long as the process.
std::string optionValues[kStartupOptionSlots];

constexpr int Slot(StartupOption option) { return static_cast<int>(option); }

const OptionRow* RowOfSlot(int slot) {
  for (const OptionRow& row : kOptionRows)
    if (Slot(row.option) == slot) return &row;
  return nullptr;
}

Result Problem(const std::string& text) { return Result(Result::WARNING, text); }

// Assigning may move the text, so the slot's pointer is set again each time. When an option is
// repeated the later value wins, and a pointer read from the slot before must not be used any
// more.
void Store(StartupOption option, std::string value) {
  std::string& stored = optionValues[Slot(option)];
  stored = std::move(value);
  gStartupOptions[Slot(option)] = stored.c_str();
}

// The value in folder, written with the value's own separators, so that a destination in
// internal form stays in internal form.
std::string InFolder(const std::string& folder, const std::string& value) {
  // Only a value with a backslash and no slash counts as internal form; a bare name or a mixed
  // path is joined with '/'. So "patch.VRK" in "/Work/" becomes "/Work/patch.VRK".
  const bool internalForm = value.find('\\') != std::string::npos && value.find('/') == std::string::npos;
  std::string base = internalForm ? ToInternalPath(folder) : folder;
  StripTrailingSeparators(base);
  return base + (internalForm ? '\\' : '/') + value;
}

void Take(const OptionRow& row, const char* value, const std::string& startFolder, std::vector<Result>& problems) {
  if (value == nullptr) {
    if (row.kind == ValueKind::kPresence) {
      problems.push_back(Problem(FormatFull("The command-line option \"--%s\" has no value; it was taken as \"--%s=%s\".",
                                            row.name, row.name, kPresentValue)));
      Store(row.option, kPresentValue);
    } else {
      problems.push_back(
          Problem(FormatFull("The command-line option \"--%s\" has no value; it was ignored.", row.name)));
    }
    return;
  }
  std::string text = value;
  // An empty path value skips this step and is stored as "", which IsStartupOptionGiven reads as
  // not given. Without the empty test it would turn into the start folder itself.
  if (row.kind == ValueKind::kPath && !text.empty() && !Path::IsSeparator(text[0])) {
    if (startFolder.empty()) {
      problems.push_back(Problem(FormatFull("The command-line option \"--%s\" names the relative path \"%s\", and the "
                                            "folder the program was started in is unknown; it was ignored.",
                                            row.name, value)));
      return;
    }
    text = InFolder(startFolder, text);
  }
  Store(row.option, std::move(text));
}

}  // namespace

std::vector<Result> ParseStartupOptions(const std::vector<std::string>& arguments, const std::string& startFolder) {
  std::vector<Result> problems;
  if (arguments.empty()) return problems;

  // A value is optional to the parser so that a missing one never swallows the option
  // after it; Take reports it.
  poptOption table[kOptionCount + 1] = {};
  for (size_t i = 0; i < kOptionCount; ++i) {
    // The slot is what poptGetNextOpt returns when it meets the option. It must be above 0: popt
    // does not return for an option numbered 0, and negative numbers are its end and error codes.
    // The null target leaves the value to be fetched with poptGetOptArg.
    table[i] = {kOptionRows[i].name, '\0', POPT_ARG_STRING | POPT_ARGFLAG_OPTIONAL, nullptr, Slot(kOptionRows[i].option),
                nullptr, nullptr};
  }
  // These pointers borrow the text of arguments, and popt reads through them, so both must stay
  // unchanged until the context is freed.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());

  // No configuration file is read: aliases from the user's files have no say here.
  poptContext context = poptGetContext(kProgramName, argc, argv.data(), table, 0);
  if (context == nullptr) {
    problems.push_back(Problem("The command line could not be read: no memory for its parser."));
    return problems;
  }
  // Every call takes at least one argument; the bound only guards against a parser that
  // stopped moving.
  int calls = 0;
  for (int code; (code = poptGetNextOpt(context)) != -1;) {
    if (++calls > argc) {
      problems.push_back(Problem("The command line could not be read to its end."));
      break;
    }
    if (code > 0) {
      // popt hands over an allocated copy, or null when the option had no value. Take copies the
      // text, so it can be freed right after.
      char* value = poptGetOptArg(context);
      if (const OptionRow* row = RowOfSlot(code)) Take(*row, value, startFolder, problems);
      std::free(value);
    } else if (code == POPT_ERROR_BADOPT) {
      problems.push_back(Problem(
          FormatFull("The command-line option \"%s\" is unknown; it was ignored.", poptBadOption(context, 0))));
    } else {
      problems.push_back(Problem(FormatFull("The command line could not be read at \"%s\": %s.",
                                            poptBadOption(context, 0), poptStrerror(code))));
    }
  }
  // popt sets loose arguments aside while the loop above runs, so they are asked for afterwards,
  // and before the context that holds them is freed.
  while (const char* loose = poptGetArg(context))
    problems.push_back(Problem(FormatFull("The command-line argument \"%s\" is no option; it was ignored.", loose)));
  poptFreeContext(context);
  return problems;
}

void AppendGivenStartupOptions(ArgumentList& list) {
  for (const OptionRow& row : kOptionRows) {
    // Reading the live slot rather than optionValues also passes on a path set by
    // SetStartupPathOption. A null slot is skipped, but an empty value is still written, as
    // "--path=".
    const char* value = gStartupOptions[Slot(row.option)];
    if (value != nullptr) list.Append(FormatFull("--%s=%s", row.name, value).c_str());
  }
}
