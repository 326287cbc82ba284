// UTF-8 <-> UTF-16 transcoding for the code-page functions.
#pragma once

#include <string>
#include <string_view>

namespace platform::utf {

// Appends the UTF-16 form of in to out. Each ill-formed part (a stray byte, an overlong form,
// an encoded surrogate, a value above U+10FFFF, a sequence cut short) becomes one U+FFFD, one
// per maximal valid prefix as Unicode recommends. False when anything was replaced.
bool utf8_to_utf16(std::string_view in, std::u16string* out);

// Appends the UTF-8 form of in to out; an unpaired surrogate becomes replacement. False when
// anything was replaced.
bool utf16_to_utf8(std::u16string_view in, std::string_view replacement, std::string* out);

}  // namespace platform::utf
