#include "pin_prompt.h"

#include "console/secret_line.h"

namespace vaultix {
namespace {

// Longer than any PIN the checks accept.
constexpr size_t kMaxPinKept = 64;
constexpr size_t kMaxPasswordKept = 1024;

// One byte more than maxKept, so that a longer line stays too long for the checks. The buffer
// is sized once, so no reallocation leaves a copy of the secret behind.
void readSecret(const char* prompt, bool fromStdin, platform::Secret* secret, size_t maxKept) {
    secret->clear();
    secret->resize(maxKept + 1);
    secret->resize(console::readSecretLine(prompt, fromStdin, secret->chars(), secret->size()));
}

}  // namespace

void readPin(const char* prompt, bool fromStdin, platform::Secret* pin) {
    readSecret(prompt, fromStdin, pin, kMaxPinKept);
}

void readPassword(const char* prompt, bool fromStdin, platform::Secret* password) {
    readSecret(prompt, fromStdin, password, kMaxPasswordKept);
}

}  // namespace vaultix
