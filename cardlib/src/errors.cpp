/*
 * Turns an error code into a fixed English text through one table built at compile time:
 * sc_strerror hands the code to the lookup along with a fallback text, so a code without a row
 * still yields something printable, and supporting a new code takes no more than a new row.
 */
#include "cardlib/errors.h"

#include "code_text/code_text.h"

namespace {

// The library's own codes; the layers above keep the texts of theirs.
constexpr code_text::Row<int> kTexts[] = {
    {SC_SUCCESS, "Success"},
    {SC_ERROR_READER, "Generic reader error"},
    {SC_ERROR_NO_READERS_FOUND, "No readers found"},
    {SC_ERROR_CARD_NOT_PRESENT, "Card not present"},
    {SC_ERROR_CARD_REMOVED, "Card removed"},
    {SC_ERROR_CARD_RESET, "Card reset"},
    {SC_ERROR_TRANSMIT_FAILED, "Transmit failed"},
    {SC_ERROR_CARD_CMD_FAILED, "Card command failed"},
    {SC_ERROR_FILE_NOT_FOUND, "File not found"},
    {SC_ERROR_CLASS_NOT_SUPPORTED, "Class byte not supported"},
    {SC_ERROR_INCORRECT_PARAMETERS, "Incorrect parameters in APDU"},
    {SC_ERROR_WRONG_LENGTH, "Wrong length"},
    {SC_ERROR_INS_NOT_SUPPORTED, "Instruction not supported"},
    {SC_ERROR_NOT_ALLOWED, "Not allowed"},
    {SC_ERROR_SECURITY_STATUS_NOT_SATISFIED, "Security status not satisfied"},
    {SC_ERROR_AUTH_METHOD_BLOCKED, "Authentication method blocked"},
    {SC_ERROR_PIN_CODE_INCORRECT, "PIN code or key incorrect"},
    {SC_ERROR_FILE_ALREADY_EXISTS, "File already exists"},
    {SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD, "Not enough memory on card"},
    {SC_ERROR_INVALID_ARGUMENTS, "Invalid arguments"},
    {SC_ERROR_BUFFER_TOO_SMALL, "Buffer too small"},
    {SC_ERROR_INTERNAL, "Internal error"},
    {SC_ERROR_INVALID_ASN1_OBJECT, "Invalid ASN.1 object"},
    {SC_ERROR_ASN1_END_OF_CONTENTS, "End of ASN.1 stream"},
    {SC_ERROR_OUT_OF_MEMORY, "Out of memory"},
    {SC_ERROR_OBJECT_NOT_FOUND, "Requested object not found"},
    {SC_ERROR_NOT_SUPPORTED, "Not supported"},
    {SC_ERROR_OBJECT_ALREADY_EXISTS, "Object already exists"},
    {SC_ERROR_DECRYPT_FAILED, "Decryption failed"},
    {SC_ERROR_WRONG_PADDING, "Wrong padding"},
    {SC_ERROR_WRONG_CARD, "Unsupported card"},
    {SC_ERROR_KEY_MISMATCH, "Key does not match"},
};
// Checked while compiling, so a row that repeats a code stops the build instead of leaving two
// texts to choose from at run time.
static_assert(code_text::eachCodeOnce(kTexts));

}  // namespace

// The texts are string literals, so the caller must not free or change the result, and it stays
// readable for as long as the program runs.
extern "C" const char* sc_strerror(int error) {
    return code_text::find(kTexts, error, "Unknown error");
}
