// UTF-8 <-> UTF-16 through MultiByteToWideChar / WideCharToMultiByte with the Windows contract.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

namespace {

// Checks the two conversion calls against tables of matching and malformed text, then against
// their rules for lengths, buffers and arguments. The helpers to_wide and to_narrow make two
// passes, one with no buffer to learn the length and one to fill a string of that length, and
// expect both passes to report the same count. Tests of failures call the API directly and reset
// the last error before each call, so a code left by an earlier call cannot satisfy the check.
std::u16string to_wide(const std::string& in, DWORD flags = 0, UINT page = CP_UTF8) {
    const int n =
        MultiByteToWideChar(page, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    // Zero can mean a refusal. A second call with capacity 0 would be another length query rather
    // than a conversion, so it is skipped and the result stays empty.
    if (n > 0) {
        EXPECT_EQ(n, MultiByteToWideChar(page, flags, in.data(), static_cast<int>(in.size()),
                                         out.data(), n));
    }
    return out;
}

// Same two passes as to_wide. The last two arguments must stay null here: RefusesBadArguments
// shows that CP_UTF8 rejects a pointer for the used-default flag.
std::string to_narrow(const std::u16string& in, DWORD flags = 0) {
    const int n = WideCharToMultiByte(CP_UTF8, flags, in.data(), static_cast<int>(in.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(n, WideCharToMultiByte(CP_UTF8, flags, in.data(), static_cast<int>(in.size()),
                                         out.data(), n, nullptr, nullptr));
    }
    return out;
}

struct RoundTrip {
    const char* what;
    std::string utf8;
    std::u16string utf16;
};

const RoundTrip kRoundTrips[] = {
    {"ASCII", "user", u"user"},
    {"Latin-1",
     "Gr\xC3\xBC\xC3\x9F"
     "e",
     u"Gr\u00FC\u00DFe"},
    {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
    {"emoji as a surrogate pair", "a\xF0\x9F\x94\x91z", u"a\xD83D\xDD11z"},
    {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"edges of the planes", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\xFFFF\xDBFF\xDFFF"},
};

TEST(KernelCodePage, RoundTripsUtf8AndUtf16) {
    for (const RoundTrip& t : kRoundTrips) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(t.utf16, to_wide(t.utf8, MB_ERR_INVALID_CHARS));
        EXPECT_EQ(t.utf8, to_narrow(t.utf16, WC_ERR_INVALID_CHARS));
        // CP_ACP has to decode the same bytes to the same text, so the ANSI code page behaves as
        // UTF-8 here.
        EXPECT_EQ(t.utf16, to_wide(t.utf8, 0, CP_ACP));
    }
}

struct Invalid {
    const char* what;
    std::string utf8;
    std::u16string replaced;  // without MB_ERR_INVALID_CHARS
};

// The number of U+FFFD marks follows how far a sequence was valid. E6 97 is a good start of a
// character, so the two bytes give one mark before "a". In E0 80 AF the 80 may not follow E0, so
// each of the three bytes gets its own mark.
const Invalid kInvalid[] = {
    {"stray continuation byte", "a\x80z", u"a\xFFFDz"},
    {"overlong slash", "\xC0\xAF", u"\xFFFD\xFFFD"},
    {"overlong three-byte form", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"sequence cut short by ASCII",
     "\xE6\x97"
     "a",
     u"\xFFFD"
     "a"},
    {"sequence cut short by the end", "a\xF0\x9F\x94", u"a\xFFFD"},
    {"invalid lead byte", "\xFF", u"\xFFFD"},
};

TEST(KernelCodePage, InvalidUtf8IsReplacedOrRefused) {
    for (const Invalid& t : kInvalid) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(t.replaced, to_wide(t.utf8));
        SetLastError(0);
        // Sixteen units hold any row's output, so a result of 0 comes from the malformed bytes and
        // not from lack of room.
        WCHAR out[16];
        EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, t.utf8.data(),
                                         static_cast<int>(t.utf8.size()), out, 16));
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
    }
}

TEST(KernelCodePage, UnpairedSurrogateIsReplacedOrRefused) {
    // The literal is split because "b" is a hex digit and would otherwise join the escape. The
    // string has 3 units: "a", a high surrogate without its partner, and "b".
    const std::u16string lone_high(
        u"a\xD83D"
        "b");
    EXPECT_EQ(
        "a\xEF\xBF\xBD"
        "b",
        to_narrow(lone_high));
    char out[16];
    SetLastError(0);
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone_high.data(), 3, out, 16,
                                     nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION), GetLastError());
    // In the ANSI code page the default character stands in, and the caller is told.
    BOOL used = FALSE;
    // The source is two units, a low surrogate with nothing before it and "x". The first becomes
    // "#" and the second is copied, so n is 2 and used is set.
    const int n = WideCharToMultiByte(CP_ACP, 0, u"\xDC00x", 2, out, 16, "#", &used);
    EXPECT_EQ("#x", std::string(out, static_cast<size_t>(n)));
    EXPECT_TRUE(used);
}

TEST(KernelCodePage, MinusOneConvertsTheTerminatorToo) {
    // A length of -1 means the source ends at its NUL and the NUL is converted as well: four
    // letters plus the terminator make 5.
    EXPECT_EQ(5, MultiByteToWideChar(CP_UTF8, 0, "user", -1, nullptr, 0));
    // Filling the buffer with "x" means the comparison below can succeed only if the call wrote
    // the terminator itself.
    WCHAR wide[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(5, MultiByteToWideChar(CP_UTF8, 0, "user", -1, wide, 5));
    EXPECT_EQ(0, vx_wcscmp(wide, VX_W("user")));

    // The first letter takes two UTF-8 bytes, "r" one and the terminator one, which makes 4.
    EXPECT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, u"\u00FCr", -1, nullptr, 0, nullptr, nullptr));
    char narrow[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, u"\u00FCr", -1, narrow, 4, nullptr, nullptr));
    EXPECT_STREQ("\xC3\xBCr", narrow);
}

TEST(KernelCodePage, ShortBufferFailsWithInsufficientBuffer) {
    WCHAR wide[4];
    SetLastError(0);
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "user", -1, wide, 4));  // needs 5
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

    // One byte less than the emoji's four, so the call has to fail as a whole instead of reporting
    // part of a character.
    char narrow[3];
    SetLastError(0);
    // One emoji is two UTF-16 units and four UTF-8 bytes.
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, u"\xD83D\xDD11", 2, narrow, 3, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

// One row of wrong arguments, used for both directions, which must refuse it with the same error.
struct BadCall {
    const char* what;
    UINT page;
    DWORD flags;
    int source_length;
    int capacity;
    DWORD error;
};

TEST(KernelCodePage, RefusesBadArguments) {
    // The source "ab" is valid and each row spoils one argument, so the error can be traced to
    // that argument. A length of 0 is an error, not an empty conversion, and -1 is the one
    // negative length accepted.
    const BadCall calls[] = {
        {"unknown code page", 1252, 0, -1, 8, ERROR_INVALID_PARAMETER},
        {"zero source length", CP_UTF8, 0, 0, 8, ERROR_INVALID_PARAMETER},
        {"negative source length", CP_UTF8, 0, -2, 8, ERROR_INVALID_PARAMETER},
        {"negative capacity", CP_UTF8, 0, -1, -1, ERROR_INVALID_PARAMETER},
        {"flag UTF-8 does not take", CP_UTF8, 0x1, -1, 8, ERROR_INVALID_FLAGS},
    };
    for (const BadCall& c : calls) {
        SCOPED_TRACE(c.what);
        WCHAR wide[8];
        SetLastError(0);
        EXPECT_EQ(0, MultiByteToWideChar(c.page, c.flags, "ab", c.source_length, wide, c.capacity));
        EXPECT_EQ(c.error, GetLastError());
        char narrow[8];
        SetLastError(0);
        EXPECT_EQ(0, WideCharToMultiByte(c.page, c.flags, u"ab", c.source_length, narrow,
                                         c.capacity, nullptr, nullptr));
        EXPECT_EQ(c.error, GetLastError());
    }
    BOOL used = FALSE;
    char narrow[8];
    SetLastError(0);
    // The same pointer is accepted with CP_ACP in the unpaired surrogate test, so it is the
    // combination with CP_UTF8 that is refused, even though the text and the buffer are fine.
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, u"ab", -1, narrow, 8, nullptr, &used));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

}  // namespace
