// The installer's command line: long options only, each written "--name=value" or
// "--name value", whose values land in gStartupOptions (app/StartupState.h).
//
// A fault on the line never costs the options after it: an unknown option, an option
// without its value and a loose argument are each reported and skipped, and the rest of
// the line is still read. Values that name files or folders are made absolute against
// the folder the program was started in, because start-up makes "/" the working folder
// before anything opens them.
#pragma once

#include <string>
#include <vector>

#include "base/Result.h"

class ArgumentList;

// Reads arguments (the program first, then its arguments) into gStartupOptions. An option
// the line does not give keeps the value it had (the path a file-open request set).
// startFolder is where relative path values are taken from (slash form); "" when it is
// not known, and then a relative path value is refused. Answers a WARNING for each fault,
// quoting the line's own text: the options' faults in their order, then the loose
// arguments.
//
// An option whose presence alone counts ("nondestructive" and the like) given without a
// value is taken as given, so that a "--nondestructive" meant to protect a run never goes
// missing; it is still reported.
std::vector<Result> ParseStartupOptions(const std::vector<std::string>& arguments, const std::string& startFolder);

// Appends every option that has a value now, as "--name=value", in the table's order: the
// arguments of a program that takes over this run, which must not see the relative values
// of the line, since its working folder is no longer the one they meant.
void AppendGivenStartupOptions(ArgumentList& list);
