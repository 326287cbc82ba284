// What a card session knows besides the persistent state: the current DF and EF, the PINs
// verified since the last reset, the keys chosen by MANAGE SECURITY ENVIRONMENT.
#pragma once

#include <optional>
#include <set>
#include <utility>

#include "simcard/card_model.h"

namespace simcard {

struct SecurityState {
    FilePath current_df;                              // empty: the MF
    std::optional<uint16_t> current_ef;               // an EF or key file of current_df
    std::set<std::pair<FilePath, uint8_t>> verified;  // (DF, PIN reference)
    std::optional<FilePath> signature_key;            // key file chosen for B6
    std::optional<FilePath> decipher_key;             // key file chosen for B8

    void clear() { *this = SecurityState{}; }
    bool is_verified(const FilePath& df, uint8_t reference) const {
        return verified.count({df, reference}) != 0;
    }
};

}  // namespace simcard
