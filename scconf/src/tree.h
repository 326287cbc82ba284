// Building and releasing the tree's nodes. Every creating function returns null when memory
// runs out and then leaves its inputs as they were.
#pragma once

#include <string_view>

#include "scconf/scconf.h"

namespace scconf::detail {

// A NUL-terminated copy in malloc'd memory.
char* copy_text(std::string_view text);

// ASCII case-insensitive equality (key and name matching).
bool equals_ignoring_case(std::string_view a, std::string_view b);

scconf_section* new_section(scconf_section* parent);
void free_section(scconf_section* section);
void free_entry(scconf_entry* entry);

// A comment entry; `text` null makes a blank-line entry.
scconf_entry* new_comment_entry(const std::string_view* text);
scconf_entry* new_value_entry(std::string_view key);
// A section entry with a new child section below `parent`; takes `names` on success.
scconf_entry* new_section_entry(std::string_view key, scconf_section* parent,
                                scconf_value_list* names);

// The first value entry of `section` whose key equals `key` ignoring case, or null.
scconf_entry* find_value_entry(const scconf_section* section, std::string_view key);

// The last entry of `section`, or null when it has none.
scconf_entry* last_entry(const scconf_section* section);

// The last element of a list, or null when it is empty.
scconf_value_list* last_value(scconf_value_list* list);

// A new list element holding a copy of `text`, not yet linked.
scconf_value_list* new_value(std::string_view text);

}  // namespace scconf::detail
