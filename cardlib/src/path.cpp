// Path text, comparison and hex dumps.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "cardlib/file.h"
#include "cardlib/errors.h"

namespace {

// Converts paths between hex text and bytes, compares them and dumps bytes as hex.
// cardlib_parse_hex reads digit by digit through nibble, for sc_format_path here and for
// sc_pkcs15_format_id; the printing functions check the room left before each snprintf.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Shared with the id parser: hex text into at most cap bytes; -1 on a bad text.
int cardlib_parse_hex(const char* str, u8* out, size_t cap) {
    size_t n = 0;
    // Holds a first digit waiting for its pair, or -1. Separators are skipped anywhere, so 3F:00
    // gives two bytes, while 3F0 ends with a digit pending and fails.
    int high = -1;
    for (const char* p = str; *p; ++p) {
        if (*p == ':' || *p == ' ') continue;
        int v = nibble(*p);
        if (v < 0) return -1;
        if (high < 0) {
            high = v;
            continue;
        }
        if (n >= cap) return -1;
        out[n++] = static_cast<u8>(high << 4 | v);
        high = -1;
    }
    return high < 0 ? static_cast<int>(n) : -1;
}

extern "C" void sc_format_path(const char* str, sc_path_t* path) {
    if (!path) return;
    memset(path, 0, sizeof *path);
    path->count = -1;
    path->type = SC_PATH_TYPE_PATH;
    int n = str ? cardlib_parse_hex(str, path->value, sizeof path->value) : -1;
    if (n < 0) {
        // Wipes bytes stored before the error; len is still 0, and count and type keep their
        // defaults.
        memset(path->value, 0, sizeof path->value);
        return;
    }
    path->len = static_cast<size_t>(n);
    const bool from_mf = n >= 2 && path->value[0] == 0x3F && path->value[1] == 0x00;
    // Two bytes other than 3F00 are a lone file id: 5015 becomes SC_PATH_TYPE_FILE_ID, while 3F00
    // and 3F005015 stay SC_PATH_TYPE_PATH.
    if (n == 2 && !from_mf) path->type = SC_PATH_TYPE_FILE_ID;
}

extern "C" int sc_print_path_to(const sc_path_t* path, char* buf, size_t buflen) {
    if (!buf || buflen == 0) return SC_ERROR_BUFFER_TOO_SMALL;
    buf[0] = '\0';
    if (!path) return SC_SUCCESS;
    const size_t len = path->len < SC_MAX_PATH_SIZE ? path->len : SC_MAX_PATH_SIZE;
    for (size_t i = 0; i < len; ++i) {
        // Byte i needs room up to 2 * i + 3, terminator included: a buffer of 5 holds two bytes,
        // and a third returns the error with the first two left in buf.
        if (2 * i + 3 > buflen) return SC_ERROR_BUFFER_TOO_SMALL;
        snprintf(buf + 2 * i, 3, "%02X", path->value[i]);
    }
    return SC_SUCCESS;
}

extern "C" const char* sc_print_path(const sc_path_t* path) {
    // One buffer per thread: the next call on the same thread overwrites the text returned before.
    static thread_local char text[2 * SC_MAX_PATH_SIZE + 1];
    sc_print_path_to(path, text, sizeof text);
    return text;
}

extern "C" int sc_compare_path(const sc_path_t* a, const sc_path_t* b) {
    if (!a || !b || a->len != b->len || a->len > SC_MAX_PATH_SIZE) return 0;
    return memcmp(a->value, b->value, a->len) == 0 ? 1 : 0;
}

extern "C" void sc_hex_dump(const u8* in, size_t count, char* out, size_t outlen) {
    if (!out || outlen == 0) return;
    out[0] = '\0';
    size_t used = 0;
    for (size_t i = 0; in && i < count; ++i) {
        // The line break after the last byte takes the place of the space, so each byte costs
        // three characters: an outlen of 7 holds two bytes and the rest are dropped.
        const char* sep = (i + 1) % 16 == 0 || i + 1 == count ? "\n" : " ";
        if (used + 4 > outlen) break;  // "XX" and a separator and the terminator
        used += static_cast<size_t>(snprintf(out + used, outlen - used, "%02X%s", in[i], sep));
    }
}
