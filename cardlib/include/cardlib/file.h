// Paths and files: formatting, selecting, listing, reading and deleting.
#pragma once

#include "cardlib/card.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SC_FILE_TYPE_DF 0x04
#define SC_FILE_TYPE_WORKING_EF 0x01
#define SC_FILE_TYPE_INTERNAL_EF 0x03

typedef struct sc_file {
    sc_path_t path;
    int id;
    int type;
    size_t size;
} sc_file_t;

// Hex text ("3F005015", separators ':' and ' ' allowed) into a path; type PATH, or FILE_ID
// for two bytes not starting with 3F00. A bad text leaves an empty path.
void sc_format_path(const char* str, sc_path_t* path);
// Renders the path as upper-case hex into buf (always terminated). Returns SC_SUCCESS or
// SC_ERROR_BUFFER_TOO_SMALL (then buf holds as much as fits).
int sc_print_path_to(const sc_path_t* path, char* buf, size_t buflen);
// The path as hex text in a per-thread buffer valid until the next call.
const char* sc_print_path(const sc_path_t* path);
// Non-zero when both paths have the same bytes.
int sc_compare_path(const sc_path_t* a, const sc_path_t* b);
// "3F 00 50 15" style dump, 16 bytes a line, into out (always terminated, cut to fit).
void sc_hex_dump(const u8* in, size_t count, char* out, size_t outlen);

// Selects the file; with file non-null a record of it is returned (free with sc_file_free).
int sc_select_file(sc_card_t* card, const sc_path_t* path, sc_file_t** file);
void sc_file_free(sc_file_t* file);
// The file identifiers of the current DF, 2 bytes each; the count of bytes written.
int sc_list_files(sc_card_t* card, u8* buf, size_t buflen);
// Deletes a file of the current DF named by a FILE_ID path (or the file a full path names).
int sc_delete_file(sc_card_t* card, const sc_path_t* path);
// Reads count bytes from offset of the current EF; the count of bytes read.
int sc_read_binary(sc_card_t* card, unsigned int offset, u8* buf, size_t count);

#ifdef __cplusplus
}
#endif
