// The stored settings in QSettings: organisation "TavroVaultix", application "VaultixTool",
// user scope. Each call opens the store afresh, so another instance's writes are seen.
#pragma once

#include "cardtool/settings.h"

class QtSettingsStore : public cardtool::SettingsStore {
  public:
    bool value(const std::string& key, std::string* out) override;
    void setValue(const std::string& key, const std::string& value) override;
};

// The store the windows use: QSettings unless a test put another in its place.
cardtool::SettingsStore& settingsStore();

// Puts a store in place for as long as it lives, then the previous one again.
class ScopedSettingsStore {
  public:
    explicit ScopedSettingsStore(cardtool::SettingsStore& store);
    ~ScopedSettingsStore();
    ScopedSettingsStore(const ScopedSettingsStore&) = delete;
    ScopedSettingsStore& operator=(const ScopedSettingsStore&) = delete;

  private:
    cardtool::SettingsStore* previous_;
};
