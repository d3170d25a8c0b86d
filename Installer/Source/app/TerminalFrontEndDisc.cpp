// The disc request: asks for the disc, looks for it every poll interval until it is in or
// the request is cancelled, and ejects each wrong disc once, so that the drive is free for
// the right one without a disc that cannot be ejected being tried again and again.
#include "app/PrintableText.h"
#include "app/TerminalFrontEnd.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/Time/Time.h"

namespace {

u64 NowMilliseconds() { return Time::GetMicroseconds() / 1000; }

// A disc is known by where it is mounted, from which device, under which label: another
// disc in the same drive is another disc.
std::string DiscIdentity(const OpticalVolume& volume) {
  return volume.root + '\n' + volume.device + '\n' + volume.name;
}

}  // namespace

std::string TerminalFrontEnd::RequestDisc(const char* volumeName, const char* fileName, const char* discLabel) {
  screen_.ClearLive();
  PrintHeading(FormatLocalized("{Installer}"));
  PrintWrapped(FormatLocalized("{PleaseInsertCD%s}", discLabel != nullptr ? discLabel : ""));
  const Button cancel = MakeButton(FormatLocalized("{Cancel}"), false, true);
  screen_.SetLive({ButtonHint(cancel)});

  std::set<std::string> ejected;
  std::string root;
  u64 nextLook = NowMilliseconds();
  for (;;) {
    u64 now = NowMilliseconds();
    if (now >= nextLook) {
      root = options_.findDisc(volumeName, fileName);
      if (!root.empty()) break;
      EjectWrongDiscs(&ejected);
      now = NowMilliseconds();
      nextLook = now + options_.discPollMilliseconds;
    }
    const std::optional<Key> key = NextKey(static_cast<u32>(nextLook > now ? nextLook - now : 0));
    if (!key) continue;
    if (key->kind == Key::kClosed || Presses(cancel, *key)) break;
    // Enter looks again at once, for a person who has just closed the drive.
    if (key->kind == Key::kEnter) nextLook = 0;
  }
  EndPrompt(root.empty() ? cancel.title : PrintableText(ToPosixPath(root), LineBreaks::kToBlanks));
  RestoreLive();
  return root;
}

void TerminalFrontEnd::EjectWrongDiscs(std::set<std::string>* ejected) {
  // Only discs still mounted are remembered: one taken out and put back in is ejected again.
  std::set<std::string> mounted;
  for (const OpticalVolume& volume : ListOpticalVolumes()) {
    const std::string identity = DiscIdentity(volume);
    if (ejected->count(identity) == 0) options_.ejectDisc(volume.root.c_str());
    mounted.insert(identity);
  }
  *ejected = std::move(mounted);
}
