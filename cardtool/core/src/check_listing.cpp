// The card's file listing, read into its bounded buffer and taken apart by identifier.
#include "cardtool/check_listing.h"

#include "cardlib/errors.h"
#include "cardlib/file.h"

namespace cardtool {

int FileListing::read(sc_card_t* card) {
    length_ = 0;
    const int r = sc_list_files(card, bytes_.data(), bytes_.size());
    if (r < 0) return r;
    // The library writes no more than the buffer holds; a count past it is not believed.
    if (static_cast<size_t>(r) > bytes_.size()) return SC_ERROR_INTERNAL;
    length_ = static_cast<size_t>(r);
    return r;
}

FileId FileListing::operator[](size_t index) const {
    if (index >= size()) return {};
    return {bytes_[2 * index], bytes_[2 * index + 1]};
}

}  // namespace cardtool
