/*
 * Sets both times through utimes, where null times mean now.
 */
#include <sys/time.h>

#include "repack/FileTargetTimes.h"

bool TouchPath(const char* path) { return utimes(path, nullptr) == 0; }
