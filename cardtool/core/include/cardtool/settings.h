// The stored settings (file paths last used), behind an interface: the Qt program keeps them
// in QSettings (organisation "TavroVaultix", application "VaultixTool", user scope), tests in
// memory.
#pragma once

#include <map>
#include <string>

namespace cardtool {

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // True and the value when the entry exists.
    virtual bool value(const std::string& key, std::string* out) = 0;
    virtual void setValue(const std::string& key, const std::string& value) = 0;
};

// Settings kept in memory (tests; programs without a settings store).
class MemorySettings : public SettingsStore {
  public:
    bool value(const std::string& key, std::string* out) override;
    void setValue(const std::string& key, const std::string& value) override;

  private:
    std::map<std::string, std::string> entries_;
};

// What readSetting gives for a missing entry: "C:\" on Windows, the user's home folder
// elsewhere (where there is no drive C).
std::string defaultSettingPath();
// The stored entry, or defaultSettingPath() when it is missing.
std::string readSetting(SettingsStore& store, const std::string& key);
void writeSetting(SettingsStore& store, const std::string& key, const std::string& value);

}  // namespace cardtool
