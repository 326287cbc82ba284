// Tree nodes: creation, lookup and release, plus the public calls that only touch the tree.
#include "tree.h"

#include <cstdlib>
#include <cstring>

namespace scconf::detail {

namespace {

// Nodes start with every field zeroed, so links not yet set read as null. They come from calloc
// and must be released with free, not delete.
template <typename T>
T* allocate_zeroed() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Folds ASCII letters only, whatever the locale; the bytes of a UTF-8 character beyond ASCII must
// match exactly.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

char* copy_text(std::string_view text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    // An empty view may hold a null pointer, which memcpy must not be given even for a size of 0.
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Only sets the link upwards; the caller must put the section into an entry of the parent.
scconf_section* new_section(scconf_section* parent) {
    scconf_section* section = allocate_zeroed<scconf_section>();
    if (section != nullptr) section->parent = parent;
    return section;
}

namespace {

// Releases one entry whose child section, if any, has no entries left.
void release_node(scconf_entry* entry) {
    switch (entry->kind) {
        case SCCONF_COMMENT:
            std::free(entry->payload.comment);
            break;
        case SCCONF_SECTION:
            if (entry->payload.section != nullptr) {
                scconf_value_list_free(entry->payload.section->names);
                std::free(entry->payload.section);
            }
            break;
        case SCCONF_VALUE:
            scconf_value_list_free(entry->payload.values);
            break;
    }
    std::free(entry->key);
    std::free(entry);
}

}  // namespace

// Iterative, so that deeply nested input cannot exhaust the stack: the entries of a child
// section are spliced in front of the entries still to be released.
void free_section(scconf_section* section) {
    if (section == nullptr) return;
    scconf_entry* pending = section->entries;
    scconf_value_list_free(section->names);
    // The struct can go first: its names are freed and `pending` already holds its entries.
    std::free(section);
    while (pending != nullptr) {
        scconf_entry* entry = pending;
        pending = entry->next;
        if (entry->kind == SCCONF_SECTION && entry->payload.section != nullptr) {
            scconf_section* child = entry->payload.section;
            // With S and b pending and S holding x and y, the list becomes x, y, b once S is
            // released. An empty child has no last entry and leaves the list as it is.
            if (scconf_entry* last = last_entry(child); last != nullptr) {
                last->next = pending;
                pending = child->entries;
            }
            child->entries = nullptr;
        }
        release_node(entry);
    }
}

// Does not unlink the entry, so it must not be in a list that is still used.
void free_entry(scconf_entry* entry) {
    if (entry->kind == SCCONF_SECTION) {
        free_section(entry->payload.section);
        // free_section has freed the struct; with the pointer cleared, release_node does not free
        // it again.
        entry->payload.section = nullptr;
    }
    release_node(entry);
}

// Null text makes the entry for a blank line, which differs from a comment with empty text: its
// payload stays null.
scconf_entry* new_comment_entry(const std::string_view* text) {
    scconf_entry* entry = allocate_zeroed<scconf_entry>();
    if (entry == nullptr) return nullptr;
    entry->kind = SCCONF_COMMENT;
    if (text != nullptr && (entry->payload.comment = copy_text(*text)) == nullptr) {
        std::free(entry);
        return nullptr;
    }
    return entry;
}

scconf_entry* new_value_entry(std::string_view key) {
    scconf_entry* entry = allocate_zeroed<scconf_entry>();
    if (entry == nullptr) return nullptr;
    entry->kind = SCCONF_VALUE;
    if ((entry->key = copy_text(key)) == nullptr) {
        std::free(entry);
        return nullptr;
    }
    return entry;
}

// Takes over `names` only on success; after a null result the caller still owns them and must free
// them.
scconf_entry* new_section_entry(std::string_view key, scconf_section* parent,
                                scconf_value_list* names) {
    scconf_entry* entry = allocate_zeroed<scconf_entry>();
    scconf_section* child = new_section(parent);
    char* key_copy = copy_text(key);
    // All three allocations are tried before any is checked. free() accepts null, so this one
    // branch undoes whichever of them succeeded.
    if (entry == nullptr || child == nullptr || key_copy == nullptr) {
        std::free(entry);
        std::free(child);
        std::free(key_copy);
        return nullptr;
    }
    child->names = names;
    entry->kind = SCCONF_SECTION;
    entry->key = key_copy;
    entry->payload.section = child;
    return entry;
}

// Returns the first match in list order. The section must not be null; find_value checks that for
// the public lookups.
scconf_entry* find_value_entry(const scconf_section* section, std::string_view key) {
    for (scconf_entry* entry = section->entries; entry != nullptr; entry = entry->next) {
        if (entry->kind == SCCONF_VALUE && entry->key != nullptr &&
            equals_ignoring_case(entry->key, key)) {
            return entry;
        }
    }
    return nullptr;
}

// Walks the whole list, null for an empty one. The parser keeps the last entry in its frame to
// avoid this walk for each entry it adds.
scconf_entry* last_entry(const scconf_section* section) {
    scconf_entry* entry = section->entries;
    while (entry != nullptr && entry->next != nullptr)
        entry = entry->next;
    return entry;
}

scconf_value_list* last_value(scconf_value_list* list) {
    while (list != nullptr && list->next != nullptr)
        list = list->next;
    return list;
}

scconf_value_list* new_value(std::string_view text) {
    scconf_value_list* element = allocate_zeroed<scconf_value_list>();
    if (element == nullptr) return nullptr;
    if ((element->text = copy_text(text)) == nullptr) {
        std::free(element);
        return nullptr;
    }
    return element;
}

}  // namespace scconf::detail

using namespace scconf::detail;

extern "C" scconf_config* scconf_new(const char* path) {
    scconf_config* config = allocate_zeroed<scconf_config>();
    if (config == nullptr) return nullptr;
    config->root = new_section(nullptr);
    if (path != nullptr) config->path = copy_text(path);
    // A null path is allowed and stays null, so only a failed copy of a given path counts as an
    // error. scconf_release copes with the half-built result, as its steps accept null.
    if (config->root == nullptr || (path != nullptr && config->path == nullptr)) {
        scconf_release(config);
        return nullptr;
    }
    return config;
}

// error_text is not freed: the parse calls point it at a static buffer shared by all
// configurations.
extern "C" void scconf_release(scconf_config* config) {
    if (config == nullptr) return;
    free_section(config->root);
    std::free(config->path);
    std::free(config);
}

// `*list` may be null, and the new element then becomes its head. Null text is stored as an
// element without text, which the lookups read as "".
extern "C" scconf_value_list* scconf_value_list_append(scconf_value_list** list, const char* text) {
    if (list == nullptr) return nullptr;
    scconf_value_list* element =
        text != nullptr ? new_value(text) : allocate_zeroed<scconf_value_list>();
    if (element == nullptr) return nullptr;
    scconf_value_list* last = last_value(*list);
    (last != nullptr ? last->next : *list) = element;
    return element;
}

extern "C" void scconf_value_list_free(scconf_value_list* list) {
    while (list != nullptr) {
        // The link must be read before the element that holds it is freed.
        scconf_value_list* next = list->next;
        std::free(list->text);
        std::free(list);
        list = next;
    }
}

// Adds to the values of an existing key and does not replace them: putting "1" and then "2" under
// one key leaves both, in that order. The result is the caller's own pointer, not the stored copy.
extern "C" const char* scconf_put_value(scconf_section* section, const char* key,
                                        const char* text) {
    if (section == nullptr || key == nullptr) return nullptr;
    scconf_entry* entry = find_value_entry(section, key);
    if (entry != nullptr) {
        return scconf_value_list_append(&entry->payload.values, text) != nullptr ? text : nullptr;
    }
    entry = new_value_entry(key);
    if (entry == nullptr) return nullptr;
    if (scconf_value_list_append(&entry->payload.values, text) == nullptr) {
        // The entry is not linked into the section yet, so a failure leaves the tree unchanged.
        free_entry(entry);
        return nullptr;
    }
    scconf_entry* last = last_entry(section);
    (last != nullptr ? last->next : section->entries) = entry;
    return text;
}

// Searches direct children only, from the root when no section is given. The array ends with a
// null pointer and is the caller's to free, while the sections stay with the tree. No match gives
// an array holding just that null; a null result means bad arguments or no memory.
extern "C" scconf_section** scconf_find_sections(const scconf_config* config,
                                                 const scconf_section* section, const char* key,
                                                 const char* name) {
    if (section == nullptr) section = config != nullptr ? config->root : nullptr;
    if (section == nullptr || key == nullptr) return nullptr;
    size_t capacity = 10;
    size_t count = 0;
    auto* found = static_cast<scconf_section**>(std::malloc(capacity * sizeof(scconf_section*)));
    if (found == nullptr) return nullptr;
    for (const scconf_entry* entry = section->entries; entry != nullptr; entry = entry->next) {
        if (entry->kind != SCCONF_SECTION || entry->payload.section == nullptr ||
            entry->key == nullptr || !equals_ignoring_case(entry->key, key)) {
            continue;
        }
        const scconf_value_list* names = entry->payload.section->names;
        if (name != nullptr && (names == nullptr || names->text == nullptr ||
                                !equals_ignoring_case(names->text, name))) {
            continue;
        }
        // Keeps one slot for the closing null: the first 9 sections fit into 10 slots, and the
        // tenth doubles the array to 20 before it is stored.
        if (count + 1 == capacity) {
            auto* grown = static_cast<scconf_section**>(
                std::realloc(found, 2 * capacity * sizeof(scconf_section*)));
            if (grown == nullptr) {
                // A failed realloc leaves the old block allocated, so it has to be freed here.
                std::free(found);
                return nullptr;
            }
            found = grown;
            capacity *= 2;
        }
        found[count++] = entry->payload.section;
    }
    found[count] = nullptr;
    return found;
}
