#include "atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "file_replace/file_replace.h"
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

void replace_file_atomically(const std::filesystem::path& file, std::string_view content) {
    // The image holds the card's PINs and keys: readable by its owner only.
    if (!file_replace::replaceFileContent(file,
                                          reinterpret_cast<const unsigned char*>(content.data()),
                                          content.size(), file_replace::Access::kPrivate)) {
        throw ImageError(file.string() + ": cannot be saved: " + file_replace::lastFailure());
    }
}

}  // namespace simcard
