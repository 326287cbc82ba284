// What mdhost's verbs share about a card's files and the hash choices of signing.
#pragma once

#include <string>
#include <vector>

#include "mdhost/card_session.h"

namespace mdhost {

std::string Hex(const Bytes& bytes);

// One record of the container map file (86 bytes each).
struct MapRecord {
    std::string name;
    int flags, sigBits, kxBits;
};
std::vector<MapRecord> DecodeMap(const Bytes& map);

// The hash algorithms a signature can name by aiHashAlg.
struct HashChoice {
    const char* name;
    ALG_ID alg;
    size_t length;
};
extern const HashChoice kHashChoices[7];

}  // namespace mdhost
