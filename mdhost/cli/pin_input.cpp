#include "pin_input.h"

#include "console/secret_line.h"

namespace mdhost {
namespace {

// Far longer than any PIN a minidriver takes (ROMINI's are at most 16 bytes); a longer line is
// cut one byte past this, so it still reaches the minidriver as too long.
constexpr size_t kMaxPinKept = 256;

}  // namespace

void ReadPin(const char* prompt, bool fromStdin, Pin* pin) {
    pin->clear();
    pin->resize(kMaxPinKept + 1);
    pin->resize(console::readSecretLine(prompt, fromStdin, pin->chars(), pin->size()));
}

}  // namespace mdhost
