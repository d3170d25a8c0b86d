// The archive's name set, filled from its "(listfile)" and its special files' names.
#pragma once

#include "Packages/Vorkel/Archive.h"

namespace Vrk {

// Acquires the name set (one more listfile user) and fills it on the first
// acquisition; whether every used hash entry has a known name. Called with the
// archive's mutex held, on a packed archive.
bool LoadListfile(Archive* archive);
// One listfile user less; the last one clears the name set and its completeness.
void ReleaseListfile(Archive* archive);

}  // namespace Vrk
