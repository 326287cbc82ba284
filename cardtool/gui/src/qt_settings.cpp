/*
 * Keeps settings in QSettings behind a replaceable pointer. settingsStore() follows that pointer
 * at each call, so a reference obtained earlier still names the old store after a swap.
 */
#include "qt_settings.h"

#include <QtCore/QSettings>

namespace {

QSettings openStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TavroVaultix"),
                     QStringLiteral("VaultixTool"));
}

// Returned by reference, so that ScopedSettingsStore can assign to it.
cardtool::SettingsStore*& current() {
    static QtSettingsStore qtStore;
    static cardtool::SettingsStore* store = &qtStore;
    return store;
}

}  // namespace

bool QtSettingsStore::value(const std::string& key, std::string* out) {
    const QString k = QString::fromStdString(key);
    QSettings s = openStore();
    // A missing key leaves *out untouched.
    if (!s.contains(k)) return false;
    *out = s.value(k).toString().toStdString();
    return true;
}

void QtSettingsStore::setValue(const std::string& key, const std::string& value) {
    QSettings s = openStore();
    s.setValue(QString::fromStdString(key), QString::fromStdString(value));
}

cardtool::SettingsStore& settingsStore() {
    return *current();
}

ScopedSettingsStore::ScopedSettingsStore(cardtool::SettingsStore& store) : previous_(current()) {
    current() = &store;
}

// Nested scopes must end in reverse order to restore correctly.
ScopedSettingsStore::~ScopedSettingsStore() {
    current() = previous_;
}
