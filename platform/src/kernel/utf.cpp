// Decoding follows the well-formed byte sequence table of the Unicode standard (chapter 3,
// table 3-7): the lead byte fixes the length and the allowed range of the second byte.
#include "kernel/utf.h"

#include <cstddef>
#include <cstdint>

namespace platform::utf {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct LeadRule {
    uint8_t first, last;           // lead byte range
    uint8_t trail;                 // continuation bytes that follow
    uint8_t second_lo, second_hi;  // allowed range of the first continuation byte
};

// The narrowed second-byte ranges shut out what the lead byte alone cannot: E0 from A0 and F0 from
// 90 exclude overlong forms, ED up to 9F excludes surrogates, and F4 up to 8F stops at U+10FFFF.
constexpr LeadRule kLeadRules[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

// Null for 80 to C1 and F5 to FF, which cannot start a multi-byte sequence.
const LeadRule* rule_for(uint8_t lead) {
    for (const LeadRule& r : kLeadRules) {
        if (lead >= r.first && lead <= r.last) return &r;
    }
    return nullptr;
}

void append_code_point(char32_t cp, std::u16string* out) {
    if (cp < 0x10000) {
        out->push_back(static_cast<char16_t>(cp));
        return;
    }
    // U+1F600 leaves 0xF600: the upper bits 0x3D give D83D and the lower ten bits 0x200 give DE00.
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

// Each continuation byte carries six bits, highest first: U+20AC becomes E2 82 AC.
void append_utf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Decodes the sequence at in[*pos]; advances *pos past it (or past the ill-formed prefix).
// Returns false for an ill-formed prefix.
bool decode_one(std::string_view in, size_t* pos, char32_t* cp) {
    // The caller must ensure that *pos is inside in. At least one byte is consumed even on
    // failure, which keeps the caller's loop moving.
    const uint8_t lead = static_cast<uint8_t>(in[*pos]);
    ++*pos;
    if (lead < 0x80) {
        *cp = lead;
        return true;
    }
    const LeadRule* rule = rule_for(lead);
    if (rule == nullptr) return false;
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
    // trailing bytes.
    char32_t value = lead & (0x3F >> rule->trail);
    for (uint8_t i = 0; i < rule->trail; ++i) {
        // Input cut short: the bytes consumed so far count as one ill-formed part.
        if (*pos >= in.size()) return false;
        const uint8_t b = static_cast<uint8_t>(in[*pos]);
        const bool ok =
            i == 0 ? (b >= rule->second_lo && b <= rule->second_hi) : is_continuation(b);
        // In E2 82 41, *pos stays on 41, so the result is one U+FFFD followed by "A".
        if (!ok) return false;  // b starts the next sequence
        value = (value << 6) | (b & 0x3F);
        ++*pos;
    }
    *cp = value;
    return true;
}

}  // namespace

bool utf8_to_utf16(std::string_view in, std::u16string* out) {
    bool clean = true;
    size_t pos = 0;
    while (pos < in.size()) {
        char32_t cp = 0;
        if (decode_one(in, &pos, &cp)) {
            append_code_point(cp, out);
        } else {
            out->push_back(kReplacement);
            clean = false;
        }
    }
    return clean;
}

bool utf16_to_utf8(std::u16string_view in, std::string_view replacement, std::string* out) {
    bool clean = true;
    for (size_t i = 0; i < in.size(); ++i) {
        const char16_t unit = in[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // The bounds test comes first, so a high surrogate in last place is treated as unpaired.
        if (high && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // Reverses append_code_point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // extra ++i then skips the low half.
            append_utf8(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (in[i + 1] - 0xDC00), out);
            ++i;
        } else if (high || low) {
            // Only this unit is replaced; the one after it is judged on its own in the next pass.
            out->append(replacement);
            clean = false;
        } else {
            append_utf8(unit, out);
        }
    }
    return clean;
}

}  // namespace platform::utf
