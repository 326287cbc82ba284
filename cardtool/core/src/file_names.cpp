/*
 * Sorts file names into PKCS12 and certificate files by their ending alone, whatever the letter
 * case. No file is opened, and a name with none of the listed endings is neither kind.
 */
#include "cardtool/file_names.h"

#include "keyfiles/file_names.h"

namespace cardtool {
namespace {

template <size_t N>
bool endsWithAny(std::string_view name, const std::string_view (&suffixes)[N]) {
    for (auto s : suffixes)
        if (keyfiles::endsWithNoCase(name, s)) return true;
    return false;
}

constexpr std::string_view kPkcs12Suffixes[] = {".p12", ".pkcs12"};
constexpr std::string_view kCertSuffixes[] = {".cer", ".der", ".pem"};

}  // namespace

bool isPkcs12FileName(std::string_view name) {
    return endsWithAny(name, kPkcs12Suffixes);
}

bool isCertFileName(std::string_view name) {
    return endsWithAny(name, kCertSuffixes);
}

}  // namespace cardtool
