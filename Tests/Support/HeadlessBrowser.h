// Loads a local HTML file in headless Chromium and answers the document as the browser
// built it (its DOM, serialised), so that a test sees a page the system wrote the way a
// player's browser would: scripts run, markup parsed, text escaped on the way out.
#pragma once

#include <string>

// False with the reason in failure when Chromium is not installed, does not start, fails,
// or takes longer than the time limit (it is then killed).
bool DumpDomInHeadlessBrowser(const std::string& path, std::string& dom, std::string& failure);
