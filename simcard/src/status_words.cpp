/*
 * Translates a status word into a short text for people to read. Fixed codes come from a table,
 * while the one family that carries a counter in its last digit is recognised by a mask before the
 * table is searched.
 */
#include "simcard/status_words.h"

#include "code_text/code_text.h"

namespace simcard::sw {
namespace {

constexpr code_text::Row<uint16_t> kTexts[] = {
    {kOk, "ok"},
    {kMemoryFailure, "memory failure"},
    {kWrongLength, "wrong length"},
    {kLogicalChannelNotSupported, "logical channel not supported"},
    {kSecureMessagingNotSupported, "secure messaging not supported"},
    {kChainingNotSupported, "command chaining not supported"},
    {kIncompatibleFileStructure, "command incompatible with file structure"},
    {kSecurityStatusNotSatisfied, "security status not satisfied"},
    {kAuthenticationBlocked, "authentication method blocked"},
    {kConditionsNotSatisfied, "conditions of use not satisfied"},
    {kNoCurrentEf, "command not allowed (no current EF)"},
    {kWrongData, "incorrect data"},
    {kFunctionNotSupported, "function not supported"},
    {kFileNotFound, "file not found"},
    {kNotEnoughMemory, "not enough memory"},
    {kIncorrectP1P2, "incorrect P1 P2"},
    {kLcInconsistent, "Lc inconsistent with P1 P2"},
    {kReferencedDataNotFound, "referenced data not found"},
    {kFileExists, "file already exists"},
    {kWrongOffset, "offset outside the file"},
    {kInsNotSupported, "instruction not supported"},
    {kClaNotSupported, "class not supported"},
    {kNoPreciseDiagnosis, "no precise diagnosis"},
};
// A code entered twice stops the build, so no row can hide another.
static_assert(code_text::eachCodeOnce(kTexts));

}  // namespace

const char* describe(uint16_t status) {
    // The low four bits hold the tries left: 63C2 masked with FFF0 gives 63C0, so 63C0 to 63CF
    // share one text and need no rows.
    if ((status & 0xFFF0) == 0x63C0) return "wrong verification data";
    return code_text::find(kTexts, status, "unknown status");
}

}  // namespace simcard::sw
