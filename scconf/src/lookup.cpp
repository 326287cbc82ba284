// Typed lookups by section path.
#include <cerrno>
#include <cstdlib>

#include "scconf/scconf.hpp"
#include "tree.h"

namespace scconf {

namespace {

using detail::equals_ignoring_case;

// Without a name, a section matches on its key alone. With one, only the section's first name is
// compared; an empty name matches a section whose first name is empty or absent, as first_name()
// gives an empty view for both.
bool matches(const scconf_entry* entry, std::string_view key,
             std::optional<std::string_view> name) {
    if (entry->kind != SCCONF_SECTION || entry->payload.section == nullptr ||
        entry->key == nullptr || !equals_ignoring_case(entry->key, key)) {
        return false;
    }
    return !name || equals_ignoring_case(first_name(entry->payload.section), *name);
}

// Takes the first match in list order and does not come back for another: if the first of two "a"
// sections has no "b", the path a, b finds nothing even when the second has one.
const scconf_section* first_section(const scconf_section* from, const Step& step) {
    for (const scconf_entry* entry = from->entries; entry != nullptr; entry = entry->next) {
        if (matches(entry, step.key, step.name)) return entry->payload.section;
    }
    return nullptr;
}

// Null means that the key is absent or has no values; a value without text counts as present and
// reads as "".
const char* first_text(const scconf_section* section, std::string_view key) {
    const scconf_entry* entry = find_value(section, key);
    if (entry == nullptr || entry->payload.values == nullptr) return nullptr;
    return entry->payload.values->text != nullptr ? entry->payload.values->text : "";
}

bool is_yes(char c) {
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

}  // namespace

// Each step searches only the direct children of the section found before it. An empty path gives
// back `from`, and a null section ends the walk with null.
const scconf_section* find_section(const scconf_section* from, std::span<const Step> path) {
    for (const Step& step : path) {
        if (from == nullptr) break;
        from = first_section(from, step);
    }
    return from;
}

const scconf_section* find_section(const scconf_section* from, std::initializer_list<Step> path) {
    return find_section(from, std::span<const Step>(path.begin(), path.size()));
}

const scconf_section* find_section(const scconf_config* config, std::initializer_list<Step> path) {
    return find_section(config != nullptr ? config->root : nullptr, path);
}

std::vector<const scconf_section*> sections(const scconf_section* from, std::string_view key,
                                            std::optional<std::string_view> name) {
    std::vector<const scconf_section*> found;
    if (from == nullptr) return found;
    for (const scconf_entry* entry = from->entries; entry != nullptr; entry = entry->next) {
        if (matches(entry, key, name)) found.push_back(entry->payload.section);
    }
    return found;
}

// The view points into the tree, so it must not outlive the section's names.
std::string_view first_name(const scconf_section* section) {
    if (section == nullptr || section->names == nullptr || section->names->text == nullptr) {
        return {};
    }
    return section->names->text;
}

const scconf_entry* find_value(const scconf_section* section, std::string_view key) {
    return section != nullptr ? detail::find_value_entry(section, key) : nullptr;
}

// Returns copies of all the key's values, which stay usable after the tree is released.
std::vector<std::string> texts(const scconf_section* section, std::string_view key) {
    std::vector<std::string> values;
    const scconf_entry* entry = find_value(section, key);
    if (entry == nullptr) return values;
    for (const scconf_value_list* item = entry->payload.values; item; item = item->next) {
        values.emplace_back(item->text != nullptr ? item->text : "");
    }
    return values;
}

std::optional<std::string> text(const scconf_section* section, std::string_view key) {
    const char* value = first_text(section, key);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<long> integer(const scconf_section* section, std::string_view key) {
    const char* value = first_text(section, key);
    if (value == nullptr) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "10" gives 10. Parsing
    // stops at the first character that does not fit, so "12 ms" gives 12.
    long number = std::strtol(value, &end, 0);
    // `end` still at the start means no digits were found, as in "" or "high". ERANGE can be
    // relied on because errno was cleared before the call.
    if (end == value || errno == ERANGE) return std::nullopt;
    return number;
}

std::optional<bool> boolean(const scconf_section* section, std::string_view key) {
    const char* value = first_text(section, key);
    if (value == nullptr) return std::nullopt;
    // The first character decides: "true" and "Yes" give true, while "on", "1" and "" give false.
    return is_yes(value[0]);
}

std::string text_or(const scconf_section* section, std::string_view key,
                    std::string_view fallback) {
    return text(section, key).value_or(std::string(fallback));
}

long integer_or(const scconf_section* section, std::string_view key, long fallback) {
    return integer(section, key).value_or(fallback);
}

// The fallback covers a missing value only; unlike integer_or, a text that is not understood gives
// false, not the fallback.
bool boolean_or(const scconf_section* section, std::string_view key, bool fallback) {
    return boolean(section, key).value_or(fallback);
}

}  // namespace scconf
