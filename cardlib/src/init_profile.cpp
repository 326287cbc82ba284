// Finding and reading the card profile: registry value -> opensc.conf -> profile_dir.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "init_profile.h"
#include "scconf/scconf.hpp"
#include "scconf/scconf_platform.h"

namespace cardlib {
namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\TavroVaultix\\OpenSC";
constexpr const char* kProfileFile = "cardos.profile";

// Closes the key on each return path of the function below; a failed open leaves the handle null
// and nothing is closed.
struct RegKey {
    HKEY handle = nullptr;
    ~RegKey() {
        if (handle) RegCloseKey(handle);
    }
};

std::optional<std::string> config_file_from_registry() {
    RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_READ, &key.handle) != ERROR_SUCCESS)
        return std::nullopt;
    // One byte is held back for the terminator, because the registry may store a string without
    // one. A value over 1023 bytes makes the query fail and counts as not configured.
    char buf[1024] = {};
    DWORD type = 0, len = sizeof buf - 1;
    if (RegQueryValueExA(key.handle, "ConfigFile", nullptr, &type, reinterpret_cast<LPBYTE>(buf),
                         &len) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    buf[std::min<size_t>(len, sizeof buf - 1)] = '\0';
    return std::string(buf);
}

// Reads a file identifier written as four hex digits: "44FF" gives 0x44FF. "44G0" is refused
// because parsing stops after two characters, and "441" because of its length.
std::optional<uint16_t> fid(const scconf_section* s, std::string_view key) {
    auto t = scconf::text(s, key);
    if (!t || t->size() != 4) return std::nullopt;
    try {
        size_t used = 0;
        unsigned long v = std::stoul(*t, &used, 16);
        if (used != 4) return std::nullopt;
        return static_cast<uint16_t>(v);
    } catch (const std::exception&) {
        // std::stoul throws when the text does not start with a number; here that is just a
        // missing value.
        return std::nullopt;
    }
}

// Both ends are required and belong to the range, so first equal to last is a range of one file.
// The range passed in is changed only on success, which lets directories keep its default.
bool read_range(const scconf_section* app, const char* name, FileRange& range) {
    const scconf_section* s = scconf::find_section(app, {{"object", name}});
    auto first = fid(s, "first-file");
    auto last = fid(s, "last-file");
    if (!first || !last || *first > *last) return false;
    range = {*first, *last};
    return true;
}

bool read_profile(const scconf_config* config, sc_profile& p) {
    const scconf_section* app = scconf::find_section(config, {{"application", "pkcs15"}});
    auto path = scconf::text(app, "path");
    if (!app || !path) return false;
    sc_format_path(path->c_str(), &p.app_path);
    // A path shorter than one two-byte file identifier names no DF to work in.
    if (p.app_path.len < 2) return false;
    // The slack is held within 0 to 4096: -5 becomes 0 and 10000 becomes 4096. A profile without
    // the setting gets 0.
    p.slack =
        static_cast<size_t>(std::clamp(scconf::integer_or(app, "directory-slack", 0), 0L, 4096L));
    p.user_pin_reference = static_cast<int>(
        scconf::integer_or(scconf::find_section(app, {{"pin", "user"}}), "reference", 1));
    // Optional: older profiles name no directory range and keep the default.
    if (scconf::find_section(app, {{"object", "directory"}}) &&
        !read_range(app, "directory", p.directories))
        return false;
    // These three ranges are mandatory, and the first bad one ends the reading. The profile may be
    // partly filled by then, so it must not be used after false.
    return read_range(app, "private-key", p.private_keys) &&
           read_range(app, "public-key", p.public_keys) &&
           read_range(app, "certificate", p.certificates);
}

}  // namespace

// A missing link in the chain gives SC_ERROR_FILE_NOT_FOUND, while a profile that loads with
// another status or lacks a required value gives SC_ERROR_INVALID_ARGUMENTS.
int load_profile(sc_profile& profile) {
    scconf_use_platform_paths();
    auto conf_path = config_file_from_registry();
    if (!conf_path) return SC_ERROR_FILE_NOT_FOUND;
    scconf::Loaded conf = scconf::load(*conf_path);
    if (conf.status != 1) return SC_ERROR_FILE_NOT_FOUND;
    auto dir =
        scconf::text(scconf::find_section(conf.config.get(), {{"app", "default"}}), "profile_dir");
    if (!dir || dir->empty()) return SC_ERROR_FILE_NOT_FOUND;
    // The separator follows the style of the configured directory, and none is added when it
    // already ends in one.
    const char sep = dir->find('\\') != std::string::npos ? '\\' : '/';
    std::string file = *dir;
    if (file.back() != '\\' && file.back() != '/') file += sep;
    scconf::Loaded prof = scconf::load(file + kProfileFile);
    if (prof.status == -1) return SC_ERROR_FILE_NOT_FOUND;
    if (prof.status != 1 || !read_profile(prof.config.get(), profile))
        return SC_ERROR_INVALID_ARGUMENTS;
    return SC_SUCCESS;
}

}  // namespace cardlib

extern "C" int sc_pkcs15init_bind(sc_card_t* card, const char* name, const char* /*option*/,
                                  struct sc_profile** out) {
    // Only the profile name "pkcs15" is accepted, and the option is ignored.
    if (!sc_card_valid(card) || !out || !name || strcmp(name, "pkcs15") != 0)
        return SC_ERROR_INVALID_ARGUMENTS;
    auto* profile = new (std::nothrow) sc_profile{};
    if (!profile) return SC_ERROR_OUT_OF_MEMORY;
    profile->card = card;
    const int r = cardlib::guarded([&] { return cardlib::load_profile(*profile); });
    // On failure the half-filled profile is freed here and *out is not touched, so the caller has
    // nothing to unbind.
    if (r < 0) {
        delete profile;
        return r;
    }
    *out = profile;
    return SC_SUCCESS;
}

extern "C" void sc_pkcs15init_unbind(struct sc_profile* profile) {
    // The card pointer is only borrowed and stays open; a null profile is harmless to delete.
    delete profile;
}
