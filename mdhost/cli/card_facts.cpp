/*
 * Turns raw card bytes into values that can be printed or compared, and holds the one hash table
 * that signing and the checks share.
 */
#include "card_facts.h"

#include <cstdio>

namespace mdhost {
namespace {

constexpr size_t kMapRecordSize = 86;
constexpr size_t kMapNameChars = 40;

// Stops at the first zero unit or after chars units, and keeps the low byte of each, so only ASCII
// survives intact.
std::string Utf16ToAscii(const uint8_t* p, size_t chars) {
    std::string s;
    for (size_t i = 0; i < chars && (p[2 * i] | p[2 * i + 1]) != 0; ++i)
        s += (char)p[2 * i];
    return s;
}

}  // namespace

const HashChoice kHashChoices[7] = {
    {"md2", CALG_MD2, 16},        {"md4", CALG_MD4, 16},        {"md5", CALG_MD5, 16},
    {"sha1", CALG_SHA1, 20},      {"sha256", CALG_SHA_256, 32}, {"sha384", CALG_SHA_384, 48},
    {"sha512", CALG_SHA_512, 64},
};

std::string Hex(const Bytes& bytes) {
    std::string s;
    char buf[4];
    for (uint8_t x : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", x);
        s += buf;
    }
    return s;
}

// A trailing partial record is dropped: 2752 bytes give 32 records, 100 bytes give one.
std::vector<MapRecord> DecodeMap(const Bytes& map) {
    std::vector<MapRecord> records;
    for (size_t at = 0; at + kMapRecordSize <= map.size(); at += kMapRecordSize) {
        const uint8_t* r = map.data() + at;
        // Sizes are little-endian: bytes 00 08 decode to 2048 bits.
        records.push_back(
            {Utf16ToAscii(r, kMapNameChars), r[80], r[82] | r[83] << 8, r[84] | r[85] << 8});
    }
    return records;
}

}  // namespace mdhost
