// The internal archive: the installer's own data (pages, tables, sounds, the install
// script). Start-up opens it and records its path; the engine opens it again when it
// needs it, possibly from a disc that the user is asked for.
#pragma once

#include "base/Result.h"
#include "base/VRKArchive.h"
#include "System/Types.h"

// Above the archive start-up opened, so that the engine's copy is searched first.
constexpr i32 kInternalArchivePriority = 2000;

// Opens the archive named by the script symbol "InternalArchive", or, when the product
// table has "MacOS_InstallerData" ("disc label:volume name:file name"), the file of that
// name beside the bootstrap path, else on a mounted disc of that volume name, else on the
// disc that the user is asked to insert. CANCEL with no text when the user cancelled.
Result OpenInternalArchive(VRKArchive& archive);
