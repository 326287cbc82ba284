#include "cardtool/file_names.h"

#include <cctype>

namespace cardtool {
namespace {

bool endsWithNoCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    return true;
}

template <size_t N>
bool endsWithAny(std::string_view name, const std::string_view (&suffixes)[N]) {
    for (auto s : suffixes)
        if (endsWithNoCase(name, s)) return true;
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
