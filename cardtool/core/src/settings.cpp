#include "cardtool/settings.h"

#include <cstdlib>

namespace cardtool {

bool MemorySettings::value(const std::string& key, std::string* out) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    if (out) *out = it->second;
    return true;
}

void MemorySettings::setValue(const std::string& key, const std::string& value) {
    entries_[key] = value;
}

#ifdef _WIN32
std::string defaultSettingPath() {
    return "C:\\";
}
#else
// There is no drive C here: a file chooser starting at the home folder is the usable default.
std::string defaultSettingPath() {
    const char* home = std::getenv("HOME");
    return (home && *home) ? std::string(home) : std::string("/");
}
#endif

std::string readSetting(SettingsStore& store, const std::string& key) {
    std::string value;
    if (store.value(key, &value)) return value;
    return defaultSettingPath();
}

void writeSetting(SettingsStore& store, const std::string& key, const std::string& value) {
    store.setValue(key, value);
}

}  // namespace cardtool
