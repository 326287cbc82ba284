#include "pin_prompt.h"

#include "console/secret_line.h"

namespace vaultix {
namespace {

// Longer than any PIN the checks accept.
constexpr size_t kMaxPinKept = 64;
constexpr size_t kMaxPasswordKept = 1024;

// One byte more than maxKept, so that a longer line stays too long for the checks. The buffer
// is sized once, so no reallocation leaves a copy of the secret behind.
void readSecret(const char* prompt, bool fromStdin, cardtool::Secret* secret, size_t maxKept) {
    secret->clear();
    std::string& value = secret->value();
    value.resize(maxKept + 1);
    value.resize(console::readSecretLine(prompt, fromStdin, value.data(), value.size()));
}

}  // namespace

void readPin(const char* prompt, bool fromStdin, cardtool::Secret* pin) {
    readSecret(prompt, fromStdin, pin, kMaxPinKept);
}

void readPassword(const char* prompt, bool fromStdin, cardtool::Secret* password) {
    readSecret(prompt, fromStdin, password, kMaxPasswordKept);
}

}  // namespace vaultix
