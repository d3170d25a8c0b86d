/*
 * Settles on one path, from the product table or else from the script symbol, and opens it on the
 * caller's archive object.
 */
#include "tables/InternalArchive.h"

#include <string>

#include "app/ProductSymbolTable.h"
#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/File/File.h"

namespace {

constexpr char kFieldSeparator = ':';
// Positions in the separated text: "Disc 1:VOL:data.vrk" gives label "Disc 1", volume "VOL" and
// file "data.vrk".
enum InstallerDataField : unsigned { kDiscLabel = 0, kVolumeName = 1, kFileName = 2 };

}  // namespace

Result OpenInternalArchive(VRKArchive& archive) {
  const std::string place = gProductSymbols.Substitute("{MacOS_InstallerData}");
  std::string path;
  if (place.empty()) {
    path = gScriptSymbols.Substitute("{InternalArchive}");
  } else {
    const std::string label = GetField(place.c_str(), kFieldSeparator, kDiscLabel);
    const std::string volume = GetField(place.c_str(), kFieldSeparator, kVolumeName);
    const std::string file = GetField(place.c_str(), kFieldSeparator, kFileName);
    path = FormatFull("%s%s", GetBootstrapPath(), file.c_str());
    if (!File::IsPlainFile(path.c_str())) {
      // The user is asked only when no mounted disc was found; the label serves just for that
      // request, while both searches use the volume and file names.
      std::string root = InstallerFindOpticalVolume(volume.c_str(), file.c_str());
      if (root.empty()) root = InstallerRequestCD(volume.c_str(), file.c_str(), label.c_str());
      if (root.empty()) return Result(Result::CANCEL);
      path = root + file;
    }
  }
  return archive.Open(path.c_str(), kInternalArchivePriority);
}
