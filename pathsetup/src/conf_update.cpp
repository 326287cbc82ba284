#include "conf_update.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "scconf/scconf.h"
#include "scconf/scconf.hpp"
#include "scconf/scconf_file_ops.h"

namespace pathsetup {

namespace {

// The section "app default", matched without regard to case; null when there is none.
scconf_section* find_app_default(scconf_config* config) {
    std::unique_ptr<scconf_section*, decltype(&std::free)> found(
        scconf_find_sections(config, nullptr, "app", "default"), &std::free);
    return found && found.get()[0] != nullptr ? found.get()[0] : nullptr;
}

// The first value entry whose key is exactly profile_dir.
scconf_entry* find_profile_dir(scconf_section* section) {
    for (scconf_entry* entry = section->entries; entry != nullptr; entry = entry->next) {
        if (entry->kind == SCCONF_VALUE && entry->key != nullptr &&
            std::strcmp(entry->key, "profile_dir") == 0) {
            return entry;
        }
    }
    return nullptr;
}

// Gives the entry the single value `dir`; the old values stay if memory runs out.
bool replace_values(scconf_entry* entry, const char* dir) {
    scconf_value_list* values = nullptr;
    if (scconf_value_list_append(&values, dir) == nullptr) return false;
    scconf_value_list_free(entry->payload.values);
    entry->payload.values = values;
    return true;
}

bool set_profile_dir(scconf_section* section, const char* dir) {
    scconf_entry* entry = find_profile_dir(section);
    if (entry != nullptr) return replace_values(entry, dir);
    // Joins an entry whose key differs only in case, or adds one at the end of the section.
    return scconf_put_value(section, "profile_dir", dir) != nullptr;
}

// True when the file holds at least one byte (read through the file operations scconf uses).
bool has_content(const char* path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(
        scconf_file_ops_in_use()->open(path, "rb"), &std::fclose);
    return file && std::fgetc(file.get()) != EOF;
}

}  // namespace

int update_conf_file(const InstallDir& dir) {
    ConfPath path;
    if (!make_conf_path(dir, path)) return 1;
    scconf::ConfigPtr config(scconf_new(path.text));
    if (!config) {
        std::printf("\nscconf_new() failed\n");
        return 1;
    }
    if (scconf_parse(config.get()) <= 0) {
        std::printf("\nscconf_parse() failed: %s\n", config->error_text);
        return 1;
    }
    // Writing back what was read would empty the file.
    if (config->root->entries == nullptr && has_content(path.text)) {
        std::printf(
            "\nError: nothing in %s could be read as configuration; it is left as it "
            "was\n",
            path.text);
        return 1;
    }
    if (scconf_section* app = find_app_default(config.get()); app != nullptr) {
        if (!set_profile_dir(app, dir.text)) {
            std::printf("\nscconf_put_value() failed\n");
            return 1;
        }
    }
    // Written back also without "app default", so the layout is always the normalised one.
    int result = scconf_write(config.get(), path.text);
    if (result != 0) std::printf("\nscconf_write(): %s\n", std::strerror(result));
    return result;
}

}  // namespace pathsetup
