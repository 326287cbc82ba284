// SHA-1 for key identifiers (the library carries no crypto library).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cardlib {
std::array<uint8_t, 20> sha1(std::span<const uint8_t> data);
}
