// The account of an install that the player can read afterwards: during the install the
// engine collects what it did as lines, and at the end those lines become the newest entry
// of an HTML page in the install folder, in front of the entries of earlier installs.
//
// The page is five pieces of markup that the installer ships as templates, with built-in
// ones in their place when any of the five is missing:
//   BaseHeader  (EntryStartToTitle  title  EntryTitleToContent  lines  EntryContentToEnd)...  BaseFooter
// An earlier page is kept only when it is framed by the current header and footer and is
// of a sensible size; otherwise it is replaced and its entries are lost.
//
// Filled by the main thread before the engine thread starts and by the engine thread
// during the install, never by both at once; there is no lock.
#pragma once

#include <string>
#include <vector>

#include "base/Result.h"
#include "System/Memory/Buffers.h"

// Finds a file the installer ships and answers its path, or the name itself when there is
// none, as LocateInstallerFile does.
using InstallerFileLocator = std::string (*)(const char* name);

class InstallLog {
 public:
  // The template files' names, relative to where the installer's files are found.
  static constexpr const char* kTemplateNames[] = {
      "InstallLogTemplate/BaseHeader.html",          "InstallLogTemplate/EntryStartToTitle.html",
      "InstallLogTemplate/EntryTitleToContent.html", "InstallLogTemplate/EntryContentToEnd.html",
      "InstallLogTemplate/BaseFooter.html",
  };
  // An earlier page this large is not read; a fresh one takes its place.
  static constexpr u32 kMaxPageSize = 262144;

  InstallLog();
  InstallLog(const InstallLog&) = delete;
  InstallLog& operator=(const InstallLog&) = delete;

  // How the templates are found: LocateInstallerFile unless another locator is set (null
  // puts it back). Setting one makes the next LoadPage read the templates again; otherwise
  // they are read once per process.
  void SetTemplateLocator(InstallerFileLocator locator);

  // One line of the entry; the text is escaped, so it shows as written.
  void AddLine(const std::string& text);
  // The result's message as a line, warnings and errors with their localised label in
  // front; a result without a message adds nothing.
  void AddResult(const Result& result);
  bool IsEmpty() const { return entries_.empty(); }
  // Forgets the lines and the prepared page; the templates stay.
  void Clear();

  // Loads the templates when they have not been loaded, and prepares the page that the
  // new entry goes into: the earlier log at path when it is usable, else a fresh page.
  // Fails only when the earlier log could not be read; the page is fresh then.
  Result LoadPage(const std::string& path);
  // Creates or empties the file and writes the page with the new entry in front. A page
  // that LoadPage did not prepare is prepared first. The worst result of creating,
  // writing and closing.
  Result WriteFile(const std::string& path);

 private:
  void LoadTemplates();
  void ResetPage();

  std::vector<char> entries_;  // escaped lines, each ended by CR LF
  bool templatesLoaded_ = false;
  bool pagePrepared_ = false;
  InstallerFileLocator locateTemplate_;
  ByteBuffer page_;  // what the file held before the new entry, header and footer included
  ByteBuffer baseHeader_;
  ByteBuffer entryStartToTitle_;
  ByteBuffer entryTitleToContent_;
  ByteBuffer entryContentToEnd_;
  ByteBuffer baseFooter_;
};

extern InstallLog gInstallLog;

// The log file of an install into installFolder (internal form, trailing "\"): that folder
// followed by the product table's "{LogFileName}.html"; "" when the product names no log,
// or names one outside the folder (an absolute name, or one with a ".." component).
std::string GetLogFileName(const std::string& installFolder);
