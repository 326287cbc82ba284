// File name tests by suffix, without regard to case. A name no longer than the suffix's own
// text still matches only when it ends in it ("x.p12" yes, "p12" no).
#pragma once

#include <string_view>

namespace cardtool {

// Ends in ".p12" or ".pkcs12".
bool isPkcs12FileName(std::string_view name);
// Ends in ".cer", ".der" or ".pem".
bool isCertFileName(std::string_view name);

}  // namespace cardtool
