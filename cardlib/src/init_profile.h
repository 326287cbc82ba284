// The card profile as the writes use it.
#pragma once

#include "cardlib/pkcs15init.h"
#include "internal.h"

namespace cardlib {
struct FileRange {
    uint16_t first = 0;
    uint16_t last = 0;
};
}  // namespace cardlib

struct sc_profile {
    sc_card_t* card = nullptr;
    sc_path_t app_path{};
    size_t slack = 0;
    int user_pin_reference = 1;
    cardlib::FileRange private_keys, public_keys, certificates;
    // Where a directory file that outgrows its file is made again.
    cardlib::FileRange directories{0x4410, 0x44FF};
};

namespace cardlib {
// Fills the profile from the installed configuration; -1201 when any part is missing.
int load_profile(sc_profile& profile);
}  // namespace cardlib
