// Setting a file's or folder's access and modification times to now.
#pragma once

// path in slash form; false when the system refused.
bool TouchPath(const char* path);
