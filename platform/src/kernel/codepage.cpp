// MultiByteToWideChar and WideCharToMultiByte. The ANSI code page of this platform is UTF-8,
// so CP_ACP and CP_UTF8 transcode alike; they differ in the flags and default-character
// arguments Windows accepts for them.
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "kernel/utf.h"
#include "platform/win32.h"

namespace {

// The two flag fields are masks of permitted bits: a call that sets a bit outside its mask is
// refused before the text is looked at.
struct PageRules {
    UINT id;
    DWORD mb_flags;           // flags MultiByteToWideChar accepts
    DWORD wc_flags;           // flags WideCharToMultiByte accepts
    bool takes_default_char;  // lpDefaultChar / lpUsedDefaultChar allowed
    const char* replacement;  // for an unpaired surrogate
};

// CP_ACP: MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS, and
// WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS.
constexpr PageRules kCodePages[] = {
    {CP_ACP, 0x0F, 0x670, true, "?"},
    {CP_UTF8, MB_ERR_INVALID_CHARS, WC_ERR_INVALID_CHARS, false, "\xEF\xBF\xBD"},
};

// Null for an id not in the table; both callers report that as ERROR_INVALID_PARAMETER.
const PageRules* find_code_page(UINT id) {
    for (const PageRules& page : kCodePages) {
        if (page.id == id) return &page;
    }
    return nullptr;
}

// Returns 0, the failure result of both API functions, so a caller can set the error and leave in
// one statement.
int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Copies a converted string out, or gives its size when capacity is 0.
template <typename Char>
int deliver(const std::basic_string<Char>& converted, Char* dest, int capacity) {
    // The size is reported as an int, so a longer result is refused here and the cast below cannot
    // overflow.
    if (converted.size() > static_cast<size_t>(INT_MAX)) return fail(ERROR_INSUFFICIENT_BUFFER);
    const int needed = static_cast<int>(converted.size());
    // Capacity 0 is a size query: dest is not touched and may be null.
    if (capacity == 0) return needed;
    // Nothing is copied when the result does not fit: 5 units for a capacity of 4 return 0 and
    // leave dest as it was.
    if (needed > capacity) return fail(ERROR_INSUFFICIENT_BUFFER);
    if (needed > 0) memcpy(dest, converted.data(), converted.size() * sizeof(Char));
    return needed;
}

// Source length in units: -1 means terminated, and the terminator is converted too.
template <typename Char>
size_t source_length(const Char* src, int count) {
    // An explicit count is taken as it is, embedded NULs included, and no terminator is added:
    // "ab" gives 2 units with count 2, but 3 with count -1.
    if (count != -1) return static_cast<size_t>(count);
    size_t n = 0;
    while (src[n] != 0)
        ++n;
    return n + 1;
}

// An empty source is refused too. Any accepted source converts to at least one unit, so a result
// of 0 from the API functions means failure.
bool bad_lengths(const void* src, int src_count, const void* dest, int capacity) {
    return src == nullptr || src_count == 0 || src_count < -1 || capacity < 0 ||
           (capacity > 0 && dest == nullptr);
}

}  // namespace

extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                          int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    const PageRules* page = find_code_page(CodePage);
    if (page == nullptr) return fail(ERROR_INVALID_PARAMETER);
    if ((dwFlags & ~page->mb_flags) != 0) return fail(ERROR_INVALID_FLAGS);
    if (bad_lengths(lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    try {
        std::u16string wide;
        const size_t n = source_length(lpMultiByteStr, cbMultiByte);
        const bool clean = platform::utf::utf8_to_utf16({lpMultiByteStr, n}, &wide);
        // Without the flag, ill-formed input still succeeds, with U+FFFD in place of each bad
        // part.
        if (!clean && (dwFlags & MB_ERR_INVALID_CHARS) != 0) {
            return fail(ERROR_NO_UNICODE_TRANSLATION);
        }
        return deliver(wide, lpWideCharStr, cchWideChar);
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                          int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                          LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    const PageRules* page = find_code_page(CodePage);
    if (page == nullptr) return fail(ERROR_INVALID_PARAMETER);
    if ((dwFlags & ~page->wc_flags) != 0) return fail(ERROR_INVALID_FLAGS);
    // Even a null lpDefaultChar does not help here: a non-null lpUsedDefaultChar alone is enough
    // to refuse the call.
    if (!page->takes_default_char && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (bad_lengths(lpWideCharStr, cchWideChar, lpMultiByteStr, cbMultiByte)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    try {
        std::string replacement = page->replacement;
        // Only the first byte of lpDefaultChar is used; a null or empty one leaves the page's own
        // replacement in force.
        if (lpDefaultChar != nullptr && lpDefaultChar[0] != '\0')
            replacement.assign(1, lpDefaultChar[0]);
        std::string narrow;
        const size_t n = source_length(lpWideCharStr, cchWideChar);
        const bool clean = platform::utf::utf16_to_utf8({lpWideCharStr, n}, replacement, &narrow);
        // Only CP_UTF8 can fail here, because the CP_ACP mask 0x670 lacks this flag and such a
        // call was refused above.
        if (!clean && (dwFlags & WC_ERR_INVALID_CHARS) != 0) {
            return fail(ERROR_NO_UNICODE_TRANSLATION);
        }
        // Set before delivery, so a size query or a buffer that is too small reports it as well.
        if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = clean ? FALSE : TRUE;
        return deliver(narrow, lpMultiByteStr, cbMultiByte);
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}
