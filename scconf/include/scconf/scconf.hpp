// C++ side of scconf: ownership of the tree and typed lookups by section path, for readers of
// opensc.conf and of card profiles.
//
//   scconf::Loaded conf = scconf::load(path);
//   if (conf.status != 1) report(conf.error);
//   const scconf_section* app = scconf::find_section(conf.config.get(), {{"app", "default"}});
//   std::optional<std::string> dir = scconf::text(app, "profile_dir");
//
// Keys and names match without regard to ASCII case, as everywhere in scconf. A lookup in a
// null section finds nothing, so a chain of lookups needs no checks in between.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scconf/scconf.h"

namespace scconf {

struct ConfigRelease {
    void operator()(scconf_config* config) const { scconf_release(config); }
};
using ConfigPtr = std::unique_ptr<scconf_config, ConfigRelease>;

struct Loaded {
    ConfigPtr config;   // null only when memory ran out
    int status = -1;    // as scconf_parse: 1 read, 0 syntax error, -1 not readable
    std::string error;  // the error text when status is not 1
};

// Reads the file at `path` (through the file operations in use).
Loaded load(const std::string& path);

// Parses `text` into the configuration's root. Unlike scconf_parse_string, a syntax error
// leaves its "Line %d: ..." message in error_text. Returns 1 or 0 as scconf_parse.
int parse_text(scconf_config& config, std::string_view text);

// The exact bytes scconf_write writes for the configuration.
std::string to_text(const scconf_config& config);

// One step of a section path: a section key and, when given, the section's first name.
struct Step {
    std::string_view key;
    std::optional<std::string_view> name;
    Step(std::string_view key_) : key(key_) {}
    Step(std::string_view key_, std::string_view name_) : key(key_), name(name_) {}
};

// The first section matching each step in turn, starting in `from`; null when a step fails.
const scconf_section* find_section(const scconf_section* from, std::span<const Step> path);
const scconf_section* find_section(const scconf_section* from, std::initializer_list<Step> path);
// The same from the configuration's root.
const scconf_section* find_section(const scconf_config* config, std::initializer_list<Step> path);

// Every section directly in `from` with the key (and first name, when given), in file order.
std::vector<const scconf_section*> sections(const scconf_section* from, std::string_view key,
                                            std::optional<std::string_view> name = {});

// The first name of a section ("" when it has none).
std::string_view first_name(const scconf_section* section);

// The first value entry of `section` with the key, or null.
const scconf_entry* find_value(const scconf_section* section, std::string_view key);

// All values of the key (empty when absent).
std::vector<std::string> texts(const scconf_section* section, std::string_view key);
// The first value of the key.
std::optional<std::string> text(const scconf_section* section, std::string_view key);
// The first value read as strtol with base 0 does (so 0x.. is hexadecimal, 0.. octal); absent
// when the key is missing, the text holds no number or the number does not fit.
std::optional<long> integer(const scconf_section* section, std::string_view key);
// True when the first value begins with T or Y in either case, otherwise false; absent when
// the key is missing.
std::optional<bool> boolean(const scconf_section* section, std::string_view key);

std::string text_or(const scconf_section* section, std::string_view key, std::string_view fallback);
long integer_or(const scconf_section* section, std::string_view key, long fallback);
bool boolean_or(const scconf_section* section, std::string_view key, bool fallback);

}  // namespace scconf
