#include "file_replace/file_replace.h"

namespace file_replace {

// Windows has no file size limit signal: a write past a limit already fails.
void failWritesPastSizeLimit() {}

}  // namespace file_replace
