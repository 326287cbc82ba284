#include <csignal>

#include "file_replace/file_replace.h"

namespace file_replace {

void failWritesPastSizeLimit() {
    // By default SIGXFSZ ends the process in the middle of a save and leaves its new file.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace file_replace
