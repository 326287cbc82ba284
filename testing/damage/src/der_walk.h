// The few DER steps the damage kinds and the named-file reader need: one element's header,
// and a header written back with another length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "simcard/card_model.h"

namespace vxtest::der {

struct Element {
    size_t offset = 0;  // of the tag
    size_t header = 0;  // tag and length bytes
    size_t length = 0;  // content bytes claimed
    size_t end() const { return offset + header + length; }
};

// The element at the offset (one-byte tag, definite length of at most 4 bytes) when its
// header fits in the bytes; its content may run past them.
std::optional<Element> at(const simcard::Bytes& bytes, size_t offset);
// A length in DER form.
simcard::Bytes length(size_t n);

}  // namespace vxtest::der
