#pragma once

namespace installfinish {

// Clears the "Crypto Provider" of the card types the kit serves, printing every step.
void withdraw_provider();

}  // namespace installfinish
