// Web and mail addresses in the texts the windows show (message texts, the results of the
// message window), found so that a front end can mark them and open them on request.
// Only http, https and mailto links are ever opened: any other scheme could start a
// handler program of the desktop's choosing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Link {
  size_t offset;  // of the token in the text, in bytes
  size_t length;
  std::string url;
};

// The text is split into tokens at white space and line breaks (Unicode's blanks
// included). A token is a link when it makes a well-formed URL of an openable scheme: the
// token itself when it holds "://" or begins with "mailto:", "http://" and the token when
// it begins with "www.". Punctuation around a token stays part of it. Tokens that begin
// with "ftp." would make ftp links, which are not opened, so they stay text. Run it on
// the text as it is printed (PrintableText), so that the offsets fit what is shown.
std::vector<Link> DetectURLs(std::string_view text);

// Whether the URL is well formed and its scheme (in any case) is http, https or mailto.
bool IsOpenableLink(std::string_view url);

// Starts the program for a link; false when it could not be started.
using LinkLauncher = bool (*)(const char* url);
// The desktop's opener, through Process::Launch.
bool LaunchWithDesktopOpener(const char* url);

// Opens the link in the user's browser or mail program; refused (false, nothing started)
// unless IsOpenableLink. The launcher is the desktop's opener except in tests.
bool OpenLink(const std::string& url, LinkLauncher launch = LaunchWithDesktopOpener);
