// Result codes of the card library: 0 or a positive count for success, these for failure.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define SC_SUCCESS 0

#define SC_ERROR_READER -1100
#define SC_ERROR_NO_READERS_FOUND -1101
#define SC_ERROR_CARD_NOT_PRESENT -1104
#define SC_ERROR_CARD_REMOVED -1105
#define SC_ERROR_CARD_RESET -1106
#define SC_ERROR_TRANSMIT_FAILED -1107

#define SC_ERROR_CARD_CMD_FAILED -1200
#define SC_ERROR_FILE_NOT_FOUND -1201
#define SC_ERROR_CLASS_NOT_SUPPORTED -1203
#define SC_ERROR_INCORRECT_PARAMETERS -1204
#define SC_ERROR_WRONG_LENGTH -1205
#define SC_ERROR_INS_NOT_SUPPORTED -1206
#define SC_ERROR_NOT_ALLOWED -1209
#define SC_ERROR_SECURITY_STATUS_NOT_SATISFIED -1211
#define SC_ERROR_AUTH_METHOD_BLOCKED -1212
#define SC_ERROR_PIN_CODE_INCORRECT -1214
#define SC_ERROR_FILE_ALREADY_EXISTS -1215
#define SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD -1216

#define SC_ERROR_INVALID_ARGUMENTS -1300
#define SC_ERROR_BUFFER_TOO_SMALL -1303

#define SC_ERROR_INTERNAL -1400
#define SC_ERROR_INVALID_ASN1_OBJECT -1401
#define SC_ERROR_ASN1_END_OF_CONTENTS -1403
#define SC_ERROR_OUT_OF_MEMORY -1404
#define SC_ERROR_OBJECT_NOT_FOUND -1407
#define SC_ERROR_NOT_SUPPORTED -1408
// An object with that identifier is on the card already (a private key imported twice).
#define SC_ERROR_OBJECT_ALREADY_EXISTS -1420
#define SC_ERROR_DECRYPT_FAILED -1411
#define SC_ERROR_WRONG_PADDING -1412
#define SC_ERROR_WRONG_CARD -1413

#define SC_ERROR_KEY_MISMATCH -1503

// A text for the code; never null. Unknown codes give "Unknown error".
const char* sc_strerror(int error);

#ifdef __cplusplus
}
#endif
