#include "pin_input.h"

#include "console/secret_line.h"

namespace mdhost {
namespace {

// Far longer than any PIN a minidriver takes (ROMINI's are at most 16 bytes); a longer line is
// cut one byte past this, so it still reaches the minidriver as too long.
constexpr size_t kMaxPinKept = 256;

}  // namespace

void ReadPin(const char* prompt, bool fromStdin, Pin* pin) {
    // Sized once, so no reallocation leaves a copy of the PIN behind.
    pin->value.assign(kMaxPinKept + 1, 0);
    pin->value.resize(console::readSecretLine(
        prompt, fromStdin, reinterpret_cast<char*>(pin->value.data()), pin->value.size()));
}

}  // namespace mdhost
