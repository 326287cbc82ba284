#include "atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "simcard/card_image.h"

namespace simcard {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, const char* what) {
    throw ImageError(file.string() + ": " + what + ": " + std::strerror(errno));
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(file, "cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) fail(file, "cannot be read");
    return std::move(text).str();
}

}  // namespace simcard
