// Blanking the Chinese font files inside the installed game's font archives, which a
// patch asks for with the "FixFonts" command. The stored bytes of each file are
// overwritten with zeros in place; the archive's tables are not touched, so the file keeps
// its entry and no longer yields its old data.
//
// The blanking writes the installed archives at once, while the install script is
// generated, outside the install's transaction: an install that later fails or is
// cancelled does not undo it. Hence the two guards of ZeroChineseFonts.
#pragma once

#include "base/Result.h"

// What the caller knows of the patch that asks for the blanking. The start-up sequence
// checks the strong signature of the internal archive, which carries the command file,
// before the script is generated; only a check that passed gives kVerified. A check that
// was skipped, or whose failure the "weaksignaturecheck" option turned into a warning,
// gives kUnverified.
enum class PatchSignature { kUnverified, kVerified };

// The font files, in the order they are blanked.
inline constexpr const char* gChineseFontFiles[] = {
    "Fonts\\FZBWJW.TTF", "Fonts\\FZJZJW.TTF", "Fonts\\FZLBJW.TTF", "Fonts\\FZXHJW.TTF", "Fonts\\FZXHLJW.ttf",
};

// Overwrites the stored bytes of the file inside the archive at archivePath with zeros.
// False, with nothing written, when the archive or the file cannot be opened, when the
// file has no stored bytes of its own in the archive (a loose file, an empty file) or
// when they do not lie inside the archive file; false as well when a write fails, which
// leaves the bytes before it zeroed. No precondition is checked here: callers go through
// ZeroChineseFonts.
bool ZeroArchivedFile(const char* archivePath, const char* fileName);

// Blanks gChineseFontFiles in the archive at archivePath, in order, stopping at the first
// that cannot be blanked; true when all were. Precondition: signature is kVerified, or
// nothing is written. With the "nondestructive" option nothing is written either, and
// result gets a MESSAGE naming the stored bytes that would have been blanked. Both cases
// answer false. result is kept with the keep-the-worst rule and never gets more than a
// MESSAGE: a blanking that fails is not a failure of the patch.
bool ZeroChineseFonts(Result& result, const char* archivePath, PatchSignature signature);
