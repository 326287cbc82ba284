/*
 * Reads and writes text settings through a store, one of which keeps them in memory. A key that
 * was never set reads as the default path, while one set to empty text reads as empty.
 */
#include "cardtool/settings.h"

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

std::string readSetting(SettingsStore& store, const std::string& key) {
    std::string value;
    if (store.value(key, &value)) return value;
    return defaultSettingPath();
}

void writeSetting(SettingsStore& store, const std::string& key, const std::string& value) {
    store.setValue(key, value);
}

}  // namespace cardtool
