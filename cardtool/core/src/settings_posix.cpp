#include <cstdlib>

#include "cardtool/settings.h"

namespace cardtool {

// There is no drive C here: a file chooser starting at the home folder is the usable default.
std::string defaultSettingPath() {
    const char* home = std::getenv("HOME");
    return (home && *home) ? std::string(home) : std::string("/");
}

}  // namespace cardtool
