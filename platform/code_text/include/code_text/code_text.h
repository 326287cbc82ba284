// Texts for codes (result codes, status words) kept as data: one table of rows per family,
// each code once, looked up the same way everywhere.
#pragma once

#include <cstddef>

namespace code_text {

template <typename Code>
struct Row {
    Code code;
    const char* text;
};

// The text of the code's row, or fallback when the table has none.
template <typename Code, size_t N>
constexpr const char* find(const Row<Code> (&table)[N], Code code, const char* fallback = nullptr) {
    for (const Row<Code>& row : table)
        if (row.code == code) return row.text;
    return fallback;
}

// Whether each code has one row only (for a static_assert beside the table).
template <typename Code, size_t N>
constexpr bool eachCodeOnce(const Row<Code> (&table)[N]) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (table[i].code == table[j].code) return false;
    return true;
}

}  // namespace code_text
