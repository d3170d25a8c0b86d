// The background half of the self-update: the question to the service, the download of
// the archive it names, and the replacement's way into the store.
#include <memory>

#include "app/ReplacementStore.h"
#include "app/SelfUpdate.h"
#include "base/TextTemplates.h"
#include "Packages/transport/Transport.h"
#include "Shared/Frost/Frost.h"
#include "Shared/Frost/FrostDownload.h"
#include "System/File/File.h"
#include "System/Thread/Event.h"
#include "System/Thread/Once.h"
#include "System/Thread/Thread.h"

namespace {

// The conversions the URL template must have, in order: product type, build, platform.
constexpr char kQueryConversions[] = "%s%d%s";
constexpr char kPlatformName[] = "OSX";
constexpr i32 kBuildField = 3;
constexpr u32 kQueryWaitingTimeMs = 5000;
constexpr u32 kArchiveWaitingTimeMs = 300000;
constexpr char kDownloadedArchiveName[] = "replacement-installer.VRK";
constexpr char kThreadName[] = "Replacement installer download";

// A text as one value of a URL's query: everything but the unreserved characters as %XX.
std::string EncodeQueryValue(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

// The listeners are synchronous: once PerformRequest has returned, the listener has had
// its OnComplete or never will (the request could not be made), so waiting any longer
// could only hang.
bool Answered(REvent& event) { return event.WaitTimeout(0) != nullptr; }

// The whole archive at path; false when the request failed or was cut short.
bool DownloadArchive(const std::string& url, const std::string& path) {
  REvent done;
  FrostFileDownload download(url.c_str(), path.c_str(), &done, kArchiveWaitingTimeMs);
  const bool delivered = Transport::PerformRequest(url.c_str(), &download);
  return Answered(done) && delivered;
}

struct DownloadJob {
  ReplacementDownloadDone done;
  void* context;
};

u32 RunDownload(void* argument) {
  const std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(argument));
  const bool stored = DownloadReplacementInstaller();
  if (job->done != nullptr) job->done(stored, job->context);
  return stored ? 1 : 0;
}

void AskOnce(void* answer) {
  *static_cast<std::string*>(answer) = AskReplacementInstallerURL(CurrentSelfUpdateSettings());
}

}  // namespace

std::string FormatReplacementQueryURL(const SelfUpdateSettings& settings) {
  // The template is a printf format from a table: any other conversions would read
  // arguments that were never passed.
  if (settings.urlTemplate.empty() || !TemplateConversionsMatch(kQueryConversions, settings.urlTemplate.c_str()))
    return "";
  const std::string url = FormatFull(settings.urlTemplate.c_str(), EncodeQueryValue(settings.productType).c_str(),
                                     settings.runningVersion[kBuildField], EncodeQueryValue(kPlatformName).c_str());
  return url.size() < kFormatStringSize ? url : "";
}

std::string AskReplacementInstallerURL(const SelfUpdateSettings& settings) {
  const std::string query = FormatReplacementQueryURL(settings);
  if (query.empty()) return "";
  REvent answered;
  FrostMemoryDownload download(query.c_str(), &answered, kQueryWaitingTimeMs);
  Transport::PerformRequest(query.c_str(), &download);
  return Answered(answered) ? download.Body() : "";
}

const std::string& QueryReplacementInstallerURL() {
  static OnceFlag once;
  static std::string answer;
  CallOnce(&once, AskOnce, &answer);
  return answer;
}

bool StoreReplacementInstaller(const std::string& downloadUrl, const SelfUpdateSettings& settings) {
  if (downloadUrl.empty()) return false;
  const std::string store = GetReplacementsFolder(settings.productType);
  if (store.empty() || !File::CreateDirectory(store.c_str(), true)) return false;
  // Unpacked on the store's own volume, so that storing it is one rename.
  ReplacementStaging staging(store);
  if (!staging.Valid()) return false;

  const std::string archive = staging.Folder() + "/" + kDownloadedArchiveName;
  if (!DownloadArchive(downloadUrl, archive)) return false;
  FrostResult result;
  Frost::RunPrepatch(&result, archive.c_str(), Frost::kSkipExecute);
  if (result.status != Frost::kDone || !File::Delete(archive.c_str())) return false;

  const std::string bundle = staging.Folder() + "/" + kReplacementBundleName;
  Version version;
  if (!GetFileVersion(bundle.c_str(), version) || version < settings.runningVersion) return false;
  return Frost::MakeProgramExecutable(bundle.c_str()) && staging.Commit(version);
}

bool DownloadReplacementInstaller() {
  const std::string& url = QueryReplacementInstallerURL();
  return !url.empty() && StoreReplacementInstaller(url, CurrentSelfUpdateSettings());
}

bool StartReplacementInstallerDownload(ReplacementDownloadDone done, void* context) {
  DownloadJob* job = new DownloadJob{done, context};
  if (Thread::CreateDetached(RunDownload, job, kThreadName)) return true;
  delete job;
  return false;
}
