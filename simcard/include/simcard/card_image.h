// The card image: one JSON file holding a card's persistent state (format in
// simcard/README.md). Saved atomically: a temporary file beside it, fsync, rename.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "simcard/card_model.h"

namespace simcard {

// The schema version this build writes; it reads this version only.
inline constexpr int kImageSchema = 1;

// A card image that cannot be read or written. The message names the file and the fault.
class ImageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

CardModel load_image(const std::filesystem::path& file);
void save_image(const CardModel& model, const std::filesystem::path& file);

}  // namespace simcard
