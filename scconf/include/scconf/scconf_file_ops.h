/* The file operations scconf reads and writes through.
 *
 * The default set is plain stdio on native paths. A program whose paths need translating (the
 * Win32 paths of the kit on Linux, see scconf_platform.h) installs its own set, and a test can
 * install one that fails on purpose. The set is process-wide; install it before parsing. */
#pragma once

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct scconf_file_ops {
    /* fopen: null with errno set on failure. */
    FILE* (*open)(const char* path, const char* mode);
    /* Writes all `size` bytes; 0, or the errno of the failure. */
    int (*write)(FILE* file, const void* data, size_t size);
    /* Flushes the file to stable storage before it replaces another; 0 or an errno. */
    int (*commit)(FILE* file);
    /* Puts the file `from` in place of `to`, replacing it in one step; 0 or an errno. */
    int (*replace)(const char* from, const char* to);
    /* Deletes a file; the result is not used. */
    void (*remove)(const char* path);
} scconf_file_ops;

/* The stdio set, on native paths. */
const scconf_file_ops* scconf_default_file_ops(void);

/* Installs `ops` (null restores the default set) and returns the set it replaces. The structure
 * must outlive its use. */
const scconf_file_ops* scconf_set_file_ops(const scconf_file_ops* ops);

/* The set in use. */
const scconf_file_ops* scconf_file_ops_in_use(void);

#ifdef __cplusplus
}
#endif
