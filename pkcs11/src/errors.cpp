/*
 * Translates card library codes into PKCS #11 answers by a linear search of one table. Both public
 * functions use the same row lookup, so a code's return value and its card-gone answer sit side by
 * side in one row.
 */
#include "errors.h"

#include "cardlib/errors.h"

namespace vxp11 {
namespace {

struct CodeRow {
    int code;
    CK_RV rv;
    bool gone;
};

// Give each code one row: the search stops at the first match, so a second row would never be
// reached.
constexpr CodeRow kCodes[] = {
    {SC_ERROR_CARD_REMOVED, CKR_DEVICE_REMOVED, true},
    {SC_ERROR_CARD_NOT_PRESENT, CKR_DEVICE_REMOVED, true},
    {SC_ERROR_CARD_RESET, CKR_DEVICE_REMOVED, true},
    {SC_ERROR_READER, CKR_DEVICE_REMOVED, true},
    {SC_ERROR_NO_READERS_FOUND, CKR_DEVICE_REMOVED, true},
    {SC_ERROR_TRANSMIT_FAILED, CKR_DEVICE_ERROR, false},
    {SC_ERROR_OUT_OF_MEMORY, CKR_HOST_MEMORY, false},
    {SC_ERROR_PIN_CODE_INCORRECT, CKR_PIN_INCORRECT, false},
    {SC_ERROR_AUTH_METHOD_BLOCKED, CKR_PIN_LOCKED, false},
    {SC_ERROR_WRONG_LENGTH, CKR_PIN_LEN_RANGE, false},
    {SC_ERROR_SECURITY_STATUS_NOT_SATISFIED, CKR_USER_NOT_LOGGED_IN, false},
    {SC_ERROR_NOT_ALLOWED, CKR_KEY_FUNCTION_NOT_PERMITTED, false},
    {SC_ERROR_WRONG_CARD, CKR_TOKEN_NOT_RECOGNIZED, false},
    {SC_ERROR_INCORRECT_PARAMETERS, CKR_DATA_INVALID, false},
};

const CodeRow* rowOf(int code) {
    for (const auto& row : kCodes)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace

CK_RV ckrFromCard(int code) {
    const CodeRow* row = rowOf(code);
    // Success has no row either and would come out as CKR_DEVICE_ERROR, so pass only failures.
    return row ? row->rv : CKR_DEVICE_ERROR;
}

bool cardGone(int code) {
    const CodeRow* row = rowOf(code);
    return row && row->gone;
}

}  // namespace vxp11
