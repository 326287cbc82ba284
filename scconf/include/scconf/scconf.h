/* Reader and writer of configuration files in the opensc.conf syntax.
 *
 * A file is read into a tree of sections, value entries and comments, can be changed, and is
 * written back in a normalised layout (one TAB per level, CR LF line ends) that keeps the
 * content, the comments and the blank lines. All texts are narrow, NUL-terminated and owned by
 * the structure that holds them; the tree is released with scconf_release. Plain C interface,
 * usable from C and C++; scconf.hpp adds ownership and typed lookups for C++ callers. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A singly linked list of texts in order; a text may be null. */
typedef struct scconf_value_list {
    struct scconf_value_list* next;
    char* text;
} scconf_value_list;

typedef struct scconf_section scconf_section;

typedef enum scconf_entry_kind {
    SCCONF_COMMENT = 0, /* payload.comment: the text with its '#', or null for a blank line */
    SCCONF_SECTION = 1, /* payload.section: the child section */
    SCCONF_VALUE = 2    /* payload.values: the values of the key */
} scconf_entry_kind;

typedef struct scconf_entry {
    struct scconf_entry* next;
    scconf_entry_kind kind;
    char* key; /* null for a comment */
    union {
        char* comment;
        scconf_section* section;
        scconf_value_list* values;
    } payload;
} scconf_entry;

struct scconf_section {
    scconf_section* parent;   /* null for the root */
    scconf_value_list* names; /* a section read from a file has at least one, maybe empty */
    scconf_entry* entries;    /* in file order */
};

typedef struct scconf_config {
    char* path;             /* the file the configuration was made for; may be null */
    scconf_section* root;   /* owned */
    const char* error_text; /* the last failed parse's message; valid until the next parse */
    int debug;
} scconf_config;

/* A configuration for `path` (copied; may be null) with an empty root section; null when
 * memory runs out. */
scconf_config* scconf_new(const char* path);

/* Releases the root section with everything below it, the path and the configuration. Null is
 * allowed. */
void scconf_release(scconf_config* config);

/* Reads the file named by the configuration's path into the root section.
 * Returns 1 on success (warnings such as a missing ';' are repaired silently), 0 on a syntax
 * error ("Line %d: ..." in error_text; the tree keeps what was read before it), -1 when the file
 * cannot be opened ("Unable to open \"<path>\": <reason>" in error_text). */
int scconf_parse(scconf_config* config);

/* As scconf_parse, over a text in memory. On a syntax error it returns 0 with the error text
 * "Failed to parse configuration string". */
int scconf_parse_string(scconf_config* config, const char* text);

/* The section entries directly inside `section` (the root when null) whose key equals `key`
 * and, when `name` is not null, whose first name equals `name`, both ignoring ASCII case.
 * Returns a null-terminated array in file order that the caller releases with free(); the
 * sections stay owned by the tree. Null when `key` is null or memory runs out. */
scconf_section** scconf_find_sections(const scconf_config* config, const scconf_section* section,
                                      const char* key, const char* name);

/* Adds the value `text` for `key` to `section`: appended to the values of the first value entry
 * whose key equals `key` ignoring case, or else to a new value entry at the end of the section.
 * Returns `text`, or null when memory runs out (then the section is unchanged). */
const char* scconf_put_value(scconf_section* section, const char* key, const char* text);

/* Appends a copy of `text` (null allowed) at the end of *list, creating the list when empty.
 * Returns the new element, or null when memory runs out (then the list is unchanged). */
scconf_value_list* scconf_value_list_append(scconf_value_list** list, const char* text);

/* Releases every element of the list and its text. Null is allowed. */
void scconf_value_list_free(scconf_value_list* list);

/* Writes the tree to `path`, or to the configuration's own path when `path` is null.
 * The text goes to a temporary file beside the target, which replaces the target only once it
 * has been written whole, so a failure leaves the previous file as it was.
 * Returns 0, or the system error number (errno) of the failed step. */
int scconf_write(const scconf_config* config, const char* path);

#ifdef __cplusplus
}
#endif
