// Arbitrary bytes as the registry file. A file the reader takes must come back unchanged from
// writing and reading it again: the writer's text is read to the same tree and written to the
// same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "registry/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::reg;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Tree tree;
    if (parse_registry(text, tree) != ERROR_SUCCESS) return 0;
    const std::string written = format_registry(tree);
    Tree again;
    if (parse_registry(written, again) != ERROR_SUCCESS) __builtin_trap();
    if (format_registry(again) != written) __builtin_trap();
    // A copy is a whole tree of its own: it writes the same text.
    const Tree copy(again);
    if (format_registry(copy) != written) __builtin_trap();
    return 0;
}
