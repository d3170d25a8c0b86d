// The calling thread's read-retry flag: set only while VFileReadFile makes its second
// attempt at a read that failed.
#pragma once

namespace Vrk {

bool ReadRetryActive();

}  // namespace Vrk
