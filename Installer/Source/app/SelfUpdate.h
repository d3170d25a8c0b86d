// Self-update through a replacement installer. At start-up the installer hands over to
// the newest replacement that an earlier run stored (when it is not older than itself),
// passing on its own arguments; otherwise a background thread asks the product's web
// service for the address of a replacement, downloads it as a signed archive, unpacks it
// and stores it for the next run (ReplacementStore.h). The product table names the
// product kind (ProductType) and the service (ReplacementInstallerURL): without the first
// nothing is launched or stored, without the second nothing is downloaded. Every failure
// is quiet: the running installer simply goes on.
#pragma once

#include <string>

#include "Shared/Version/Version.h"

class ArgumentList;
class SingleInstance;

// What the self-update goes by. Start-up's values come from CurrentSelfUpdateSettings.
struct SelfUpdateSettings {
  // The product table's ProductType; "" when it has none.
  std::string productType;
  // The product table's ReplacementInstallerURL; "" when it has none.
  std::string urlTemplate;
  // The running application bundle, slash form; "" when unknown.
  std::string runningBundle;
  // Its version; invalid when unknown.
  Version runningVersion;
};

SelfUpdateSettings CurrentSelfUpdateSettings();

// The version of the running application bundle, or the invalid version.
Version GetCurrentInstallerVersion();

// The running process's arguments without the program, double quotes removed, one per
// line, as Process::LaunchApplication takes them; "--path=<running bundle>" is added when
// no argument gives the path option, so that the replacement still applies this bundle.
std::string BuildRelaunchArguments();
std::string BuildRelaunchArguments(const ArgumentList& commandLine, const std::string& runningBundle);

// Start-up, main thread: launches the newest stored replacement with BuildRelaunchArguments
// when it is not older than the running installer and is not the running bundle itself
// (a replacement started from the store finds itself there). registration, when given,
// stops answering later instances first. True when a replacement was launched; start-up
// then ends.
bool LaunchReplacementInstaller(SingleInstance* registration);
bool LaunchReplacementInstaller(const SelfUpdateSettings& settings, const std::string& arguments,
                                SingleInstance* registration);

// The service's address for this product: the URL template used as a printf format with
// the product type, the fourth field of the running version and the platform name, in
// that order, the two texts URL-encoded. "" when there is no template, when its
// conversions are not exactly those three, or when the result passes 1023 bytes.
std::string FormatReplacementQueryURL(const SelfUpdateSettings& settings);
// Asks the service (waiting at most 5 s) and answers the download URL it sent; "" for
// none, an empty answer or no answer.
std::string AskReplacementInstallerURL(const SelfUpdateSettings& settings);
// The same for start-up's settings, asked at most once per process; later calls answer
// the first call's result.
const std::string& QueryReplacementInstallerURL();

// Downloads the archive at downloadUrl and stores the replacement it carries. The archive
// must bear a verified strong signature, its command list must unpack Installer.app (its
// programs are not run), and the replacement must not be older than the running
// installer. True when a new replacement was stored; otherwise the store is as it was.
bool StoreReplacementInstaller(const std::string& downloadUrl, const SelfUpdateSettings& settings);
// Queries the service and stores what it names, for start-up's settings.
bool DownloadReplacementInstaller();

// Called on the download thread with DownloadReplacementInstaller's answer, as the
// thread's last work.
using ReplacementDownloadDone = void (*)(bool stored, void* context);
// Starts DownloadReplacementInstaller on a detached thread of its own and returns at once;
// false when the thread could not be started. Nothing waits for the thread: when the
// application quits first, the thread ends with it.
bool StartReplacementInstallerDownload(ReplacementDownloadDone done = nullptr, void* context = nullptr);
