// One table per window family; a code not in the table gets the window's general form.
#include "cardtool/error_texts.h"

#include <cstdio>

#include "cardlib/errors.h"
#include "cardtool/key_deletion.h"

namespace cardtool {
namespace {

struct CodeText {
    int code;
    const char* text;
};

constexpr CodeText kMainWindow[] = {
    {SC_ERROR_CARD_NOT_PRESENT, "No card inserted in this reader\n"},
    {SC_ERROR_CARD_REMOVED, "Card removed\n"},
    {SC_ERROR_WRONG_CARD, "Card not supported\n"},
    {SC_ERROR_NO_READERS_FOUND, "No readers found\n"},
};

constexpr CodeText kDialogs[] = {
    {SC_ERROR_CARD_REMOVED, "Card removed\n"},
    {SC_ERROR_PIN_CODE_INCORRECT, "Error: incorrect PIN code\n"},
    {SC_ERROR_WRONG_LENGTH, "Error %s: %d (you probably entered a wrong PIN code)\n"},
    {SC_ERROR_AUTH_METHOD_BLOCKED, "Your PIN is blocked, you have to unblock your PIN first\n"},
};

constexpr CodeText kDeletion[] = {
    {kDeletionRefused,
     "Nothing deleted: the file of %s is not its own (a directory, a directory file, another "
     "object's file or a file of another kind)\n"},
};

constexpr CodeText kChangeUnblock[] = {
    {SC_ERROR_CARD_REMOVED, "Card removed\n"},
    {SC_ERROR_WRONG_LENGTH, "Wrong PIN or PUK length\n"},
    {SC_ERROR_CARD_RESET, "Card reset (try to re-connect)"},
};

template <size_t N>
const char* lookup(const CodeText (&table)[N], int code) {
    for (const auto& row : table)
        if (row.code == code) return row.text;
    return nullptr;
}

// Every row and the general forms take the operation text and the code in this order (a row
// without placeholders ignores them); the library's text is the third argument.
template <size_t Size>
std::string format(const char* form, const char* what, int code) {
    char buf[Size];
    std::snprintf(buf, sizeof buf, form, what ? what : "", code, sc_strerror(code));
    return buf;
}

}  // namespace

std::string mainWindowErrorText(const char* what, int code) {
    const char* row = lookup(kMainWindow, code);
    return format<200>(row ? row : "Error %s: %d (%s)\n", what, code);
}

std::string dialogErrorText(const char* what, int code) {
    const char* row = lookup(kDialogs, code);
    return format<200>(row ? row : "Error %s: %d (%s)\n", what, code);
}

std::string deletionErrorText(const char* what, int code, const std::string& refused) {
    if (const char* row = lookup(kDeletion, code)) return format<200>(row, refused.c_str(), code);
    return dialogErrorText(what, code);
}

std::string changeUnblockErrorText(const char* what, int code) {
    const char* row = lookup(kChangeUnblock, code);
    return format<100>(row ? row : "Error %s: %d\n", what, code);
}

}  // namespace cardtool
