/*
 * Gives the root of drive C as the default path.
 */
#include "cardtool/settings.h"

namespace cardtool {

std::string defaultSettingPath() {
    return "C:\\";
}

}  // namespace cardtool
