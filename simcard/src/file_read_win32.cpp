/*
 * Reads a whole regular file into memory up to the caller's limit and says why when it cannot. The
 * path is examined before it is opened, and the size is checked after each block.
 */
#include <cerrno>
#include <fstream>

#include "atomic_file.h"

namespace simcard {

FileRead read_bounded_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
    using Outcome = FileRead::Outcome;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(file, ec);
    // Tested before ec, because a missing file may set ec as well and would then lose its ENOENT.
    if (st.type() == std::filesystem::file_type::not_found)
        return {Outcome::CannotOpen, {}, ENOENT};
    if (ec) return {Outcome::CannotOpen, {}, 0};
    if (st.type() != std::filesystem::file_type::regular) return {Outcome::NotRegular, {}, 0};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {Outcome::CannotOpen, {}, 0};
    FileRead read{Outcome::Ok, {}, 0};
    // The file may grow while it is read: never more than the limit and one byte.
    char buffer[65536];
    // The last, short block sets the fail state, but gcount still tells its length, so it is
    // appended before the loop ends. Reaching the end is therefore no error; bad() alone marks
    // one.
    while (in) {
        in.read(buffer, sizeof buffer);
        read.content.append(buffer, static_cast<size_t>(in.gcount()));
        if (read.content.size() > max_bytes) return {Outcome::TooLarge, {}, 0};
    }
    if (in.bad()) return {Outcome::CannotRead, {}, 0};
    return read;
}

}  // namespace simcard
