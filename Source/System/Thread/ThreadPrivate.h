// What the thread and thread-local parts of the module share and nobody else uses.
#pragma once

#include "System/Thread/ThreadLocalStorage.h"

namespace ThreadLocalStorage {

// CreateKey without starting the thread system, for the system's own start.
bool CreateKeyDuringInit(ThreadLocalKey* key, Destructor destructor);

}  // namespace ThreadLocalStorage
