// Plain records shared by every family of the card library: bytes, paths and object ids.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char u8;

#define SC_MAX_PATH_SIZE 16
#define SC_MAX_ID_SIZE 255
#define SC_MAX_ATR_SIZE 33

// How a path is meant: a file identifier of the current DF, a DF name (AID) or a path from
// the master file.
#define SC_PATH_TYPE_FILE_ID 0
#define SC_PATH_TYPE_DF_NAME 1
#define SC_PATH_TYPE_PATH 2

typedef struct sc_path {
    u8 value[SC_MAX_PATH_SIZE];
    size_t len;
    int index;  // offset of the object inside the file (kept, unused by the card)
    int count;  // length of the object inside the file, -1 for all
    int type;
} sc_path_t;

typedef struct sc_pkcs15_id {
    u8 value[SC_MAX_ID_SIZE];
    size_t len;
} sc_pkcs15_id_t;

#ifdef __cplusplus
}
#endif
