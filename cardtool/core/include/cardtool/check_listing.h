// The files of a folder as the card lists them: the check reads 3F00\5015 this way to find files
// that no entry names, and dumps the card's answer into its report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cardlib/card.h"

namespace cardtool {

// A file of a folder by its two-byte identifier (ISO 7816-4).
struct FileId {
    uint8_t high = 0;  // in the kit's layout the file's kind: 0x51 key, 0x55 certificate ...
    uint8_t low = 0;
};

// The card's answer to the list command: two identifier bytes per file, at most kCapacity
// bytes. The bytes are kept as the card sent them (an odd last byte too, which names no file)
// so that the report shows what the card said.
class FileListing {
  public:
    static constexpr size_t kCapacity = 256;

    // Lists the files of the card's current folder. A failure (a negative code) or an answer
    // longer than the capacity leaves the listing empty.
    int read(sc_card_t* card);
    void clear() { length_ = 0; }

    // The number of whole identifiers.
    size_t size() const { return length_ / 2; }
    // The identifier at the index; past size() an identifier no file kind takes ({0, 0}).
    FileId operator[](size_t index) const;

    // The answer as the card sent it, for the report.
    const uint8_t* bytes() const { return bytes_.data(); }
    size_t byteCount() const { return length_; }

  private:
    std::array<uint8_t, kCapacity> bytes_{};
    size_t length_ = 0;  // never above kCapacity
};

}  // namespace cardtool
