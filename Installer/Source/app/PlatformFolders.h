// The user's folders and the bundle's language, as the folder hooks of ShellServices.h
// answer them. What the hooks take from the environment can be asked for here about
// another home or another bundle.
#pragma once

#include <string>

// The user's home folder ($HOME when it is absolute) in slash form without a trailing
// '/'; "" when there is none (a home of "/" counts as none).
std::string UserHomeFolder();

// The language named by the bundle's "Contents/Resources/Language" file: its first line,
// taken only when it can serve as a folder name (no separators, no control characters,
// not "." or ".."), else "English". bundlePath is the X.app folder in either form.
std::string ReadBundleLanguage(const char* bundlePath);
