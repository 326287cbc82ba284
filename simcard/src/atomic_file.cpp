/*
 * Turns the results of the per-system reader and of file_replace into either content or an
 * ImageError that starts with the file's path. Reading asks read_bounded_file for an outcome and
 * looks its wording up in a table, while saving passes on the failure text file_replace kept.
 * Callers therefore have one exception type to handle.
 */
#include "atomic_file.h"

#include <cstring>

#include "file_replace/file_replace.h"
#include "simcard/card_image.h"

namespace simcard {

std::string read_whole_file(const std::filesystem::path& file) {
    using Outcome = FileRead::Outcome;
    static const struct {
        Outcome outcome;
        const char* reason;
    } kReasons[] = {
        {Outcome::CannotOpen, "cannot be opened"},
        {Outcome::CannotRead, "cannot be read"},
        {Outcome::NotRegular, "not a regular file"},
        {Outcome::TooLarge, "larger than 4 MB, more than any card image holds"},
    };
    FileRead read = read_bounded_file(file, kMaxFileBytes);
    if (read.outcome == Outcome::Ok) return std::move(read.content);
    std::string message = file.string() + ": ";
    // A new Outcome needs a row in kReasons, or the message ends after the path with no reason.
    for (const auto& r : kReasons)
        if (r.outcome == read.outcome) message += r.reason;
    // An error number of zero means the system reported none, so nothing is appended.
    if (read.error != 0) message += std::string(": ") + std::strerror(read.error);
    throw ImageError(message);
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
