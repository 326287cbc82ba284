// The Windows smart card minidriver interface, version 7, as the smart card host publishes it:
// the CARD_DATA record the host hands to the minidriver, the request and answer records of the
// entry points, the property names, flags and constants, and the 36 entry points themselves.
//
// Layouts follow the published interface field by field, so the same header serves the native
// build (through platform/win32.h) and the Windows builds (beside <windows.h>). The sizes and
// offsets the host relies on are checked below for both the 32-bit and the 64-bit build.
//
// Defining VX_CARDMOD_NAMESPACE before including this header puts the types into that namespace
// and leaves out the macros and entry point declarations, so the types can sit beside another
// declaration of the same interface (the SDK layout check does that).
#pragma once

#include <stddef.h>

#include "platform/win32.h"

#ifdef VX_CARDMOD_NAMESPACE
namespace VX_CARDMOD_NAMESPACE {
#else
// ---------------------------------------------------------------------------------------------
// Constants. Names the Windows SDK already declares (wincrypt.h, bcrypt.h) are kept when present.

// Interface versions of CARD_DATA.dwVersion.
#define CARD_DATA_VERSION_FOUR 4
#define CARD_DATA_VERSION_FIVE 5
#define CARD_DATA_VERSION_SIX 6
#define CARD_DATA_VERSION_SEVEN 7
// Follows the newest record layout, the one that ends with pfnCardCreateContainerEx.
#define CARD_DATA_CURRENT_VERSION CARD_DATA_VERSION_SEVEN

// Key specs.
#ifndef AT_KEYEXCHANGE
#define AT_KEYEXCHANGE 1
#endif
#ifndef AT_SIGNATURE
#define AT_SIGNATURE 2
#endif
// The signing specs 3 to 5 and the key agreement specs 6 to 8 list the curves in the same order,
// so the two specs of one curve differ by 3: AT_ECDSA_P384 is 4 and AT_ECDHE_P384 is 7.
#define AT_ECDSA_P256 3
#define AT_ECDSA_P384 4
#define AT_ECDSA_P521 5
#define AT_ECDHE_P256 6
#define AT_ECDHE_P384 7
#define AT_ECDHE_P521 8

// Hash algorithm identifiers of CARD_SIGNING_INFO.aiHashAlg.
#ifndef CALG_MD2
#define CALG_MD2 0x00008001
#endif
#ifndef CALG_MD4
#define CALG_MD4 0x00008002
#endif
#ifndef CALG_MD5
#define CALG_MD5 0x00008003
#endif
#ifndef CALG_SHA1
#define CALG_SHA1 0x00008004
#endif
#ifndef CALG_SSL3_SHAMD5
#define CALG_SSL3_SHAMD5 0x00008008
#endif
#ifndef CALG_HMAC
#define CALG_HMAC 0x00008009
#endif
#ifndef CALG_SHA_256
// These values are the hash class bit 0x8000 with the algorithm number in the low bits: 0x8000 |
// 12 gives 0x800c here. The guards keep the SDK's own definition when wincrypt.h came first.
#define CALG_SHA_256 0x0000800c
#endif
#ifndef CALG_SHA_384
#define CALG_SHA_384 0x0000800d
#endif
#ifndef CALG_SHA_512
#define CALG_SHA_512 0x0000800e
#endif

// PIN identifiers (roles) and PIN sets.
#define ROLE_EVERYONE 0
// A role is a PIN number, not a mask. It becomes a bit position once it goes through
// CREATE_PIN_SET, so the user role 1 turns into mask 0x02.
#define ROLE_USER 1
#define ROLE_ADMIN 2
// PIN numbers run from 0 to 7, which is why PIN_SET_ALL_ROLES needs just the low eight bits, 0xFF.
#define MAX_PINS 8
#define PIN_SET_NONE 0x00
#define PIN_SET_ALL_ROLES 0xFF
// Turns a PIN number into a one-bit set: ROLE_ADMIN (2) gives 1 << 2 = 0x04. The number has to
// stay below the width of int for the shift to be defined.
#define CREATE_PIN_SET(PinId) (1 << (PinId))
// Changes its first argument in place, so that must be a variable and not an expression. Starting
// from 0x02, adding ROLE_ADMIN leaves 0x06.
#define SET_PIN(PinSet, PinId) ((PinSet) |= CREATE_PIN_SET(PinId))
#define IS_PIN_SET(PinSet, PinId) (0 != ((PinSet)&CREATE_PIN_SET(PinId)))
// Removes one bit and keeps the rest: clearing ROLE_USER from 0x06 leaves 0x04. Clearing a PIN
// that isn't in the set changes nothing.
#define CLEAR_PIN(PinSet, PinId) ((PinSet) &= ~CREATE_PIN_SET(PinId))
#define PIN_CHANGE_FLAG_UNBLOCK 0x01
#define PIN_CHANGE_FLAG_CHANGEPIN 0x02

// Authentication flags.
#define CARD_AUTHENTICATE_PIN_CHALLENGE_RESPONSE 1
// The two authentication kinds and the flags below occupy separate bits, so they can share one
// dwFlags value. Test them with a mask, not with equality.
#define CARD_AUTHENTICATE_PIN_PIN 2
#define CARD_PIN_SILENT_CONTEXT 0x00000040
#define CARD_AUTHENTICATE_GENERATE_SESSION_PIN 0x10000000
#define CARD_AUTHENTICATE_SESSION_PIN 0x20000000
// Strength values are bits, so a PIN that accepts both forms is reported as 0x1 | 0x2 = 0x3.
#define CARD_PIN_STRENGTH_PLAINTEXT 0x1
#define CARD_PIN_STRENGTH_SESSION_PIN 0x2

// Signing and decryption.
#define CARD_SIGNING_INFO_BASIC_VERSION 1
// Version 2 is the layout with pPaddingInfo and dwPaddingType at the end of CARD_SIGNING_INFO.
#define CARD_SIGNING_INFO_CURRENT_VERSION 2
#define CARD_RSA_KEY_DECRYPT_INFO_VERSION_ONE 1
#define CARD_RSA_KEY_DECRYPT_INFO_VERSION_TWO 2
#define CARD_RSA_KEY_DECRYPT_INFO_CURRENT_VERSION CARD_RSA_KEY_DECRYPT_INFO_VERSION_TWO
// Has the same value as CARD_AUTHENTICATE_SESSION_PIN. The two don't clash because they belong to
// different calls, so read the bit according to the request it came with.
#define CARD_BUFFER_SIZE_ONLY 0x20000000
// Tells the minidriver that the padding fields of the signing request are filled in. Without it
// the hash is described by aiHashAlg.
#define CARD_PADDING_INFO_PRESENT 0x40000000
// Padding types are single bits, so one value can name a scheme in a request or several in a list
// of supported schemes: PKCS1 and PSS together give 0x6.
#define CARD_PADDING_NONE 0x00000001
#define CARD_PADDING_PKCS1 0x00000002
#define CARD_PADDING_PSS 0x00000004
#define CARD_PADDING_OAEP 0x00000008

// Containers.
#define CARD_CREATE_CONTAINER_KEY_GEN 1
// Import is the case in which pbKeyData carries key material; with key generation the card makes
// the key from dwKeySpec and dwKeySize.
#define CARD_CREATE_CONTAINER_KEY_IMPORT 2
#define CONTAINER_INFO_CURRENT_VERSION 1
// Counts characters without the terminator, so a buffer for a name needs 40. wszGuid in
// CONTAINER_MAP_RECORD is sized that way.
#define MAX_CONTAINER_NAME_LEN 39
// Bits of CONTAINER_MAP_RECORD.bFlags. A usable default container carries both, 1 | 2 = 3, so test
// the valid bit with a mask.
#define CONTAINER_MAP_VALID_CONTAINER 1
#define CONTAINER_MAP_DEFAULT_CONTAINER 2

// Versions of the small records.
#define CARD_CAPABILITIES_CURRENT_VERSION 1
#define CARD_KEY_SIZES_CURRENT_VERSION 1
#define CARD_FREE_SPACE_INFO_CURRENT_VERSION 1
#define CARD_FILE_INFO_CURRENT_VERSION 1
// The PIN records carry their own version numbers. They stay at 6 although CARD_DATA has reached
// 7, so don't compare them with CARD_DATA.dwVersion.
#define PIN_CACHE_POLICY_CURRENT_VERSION 6
#define PIN_INFO_CURRENT_VERSION 6
#define PIN_INFO_REQUIRE_SECURE_ENTRY 1
#define CARD_DH_AGREEMENT_INFO_VERSION 2
#define CARD_DERIVE_KEY_VERSION 1
#define CARD_DERIVE_KEY_VERSION_TWO 2
// Version 2 of CARD_DERIVE_KEY is the one with pwszAlgId, dwKeyLen and hKey at the end.
#define CARD_DERIVE_KEY_CURRENT_VERSION CARD_DERIVE_KEY_VERSION_TWO
// Asks for the derived key as a handle in CARD_DERIVE_KEY.hKey in place of the key bytes in
// pbDerivedKey.
#define CARD_RETURN_KEY_HANDLE 0x01000000

// Card properties (CardGetProperty, CardSetProperty).
#define CP_CARD_FREE_SPACE VX_W("Free Space")
// Property names are text. Compare the characters, not the pointers: the same macro used in two
// modules expands to two literals with different addresses.
#define CP_CARD_CAPABILITIES VX_W("Capabilities")
#define CP_CARD_KEYSIZES VX_W("Key Sizes")
#define CP_CARD_READ_ONLY VX_W("Read Only Mode")
#define CP_CARD_CACHE_MODE VX_W("Cache Mode")
#define CP_SUPPORTS_WIN_X509_ENROLLMENT VX_W("Supports Windows x.509 Enrollment")
#define CP_CARD_GUID VX_W("Card Identifier")
#define CP_CARD_SERIAL_NO VX_W("Card Serial Number")
#define CP_CARD_PIN_INFO VX_W("PIN Information")
#define CP_CARD_LIST_PINS VX_W("PIN List")
#define CP_CARD_AUTHENTICATED_STATE VX_W("Authenticated State")
#define CP_CARD_PIN_STRENGTH_VERIFY VX_W("PIN Strength Verify")
#define CP_CARD_PIN_STRENGTH_CHANGE VX_W("PIN Strength Change")
#define CP_CARD_PIN_STRENGTH_UNBLOCK VX_W("PIN Strength Unblock")
#define CP_PARENT_WINDOW VX_W("Parent Window")
#define CP_PIN_CONTEXT_STRING VX_W("PIN Context String")
#define CP_KEY_IMPORT_SUPPORT VX_W("Key Import Support")
#define CP_ENUM_ALGORITHMS VX_W("Algorithms")
#define CP_PADDING_SCHEMES VX_W("Padding Schemes")
#define CP_CHAINING_MODES VX_W("Chaining Modes")

// Values of "Cache Mode".
#define CP_CACHE_MODE_GLOBAL_CACHE 1
#define CP_CACHE_MODE_SESSION_ONLY 2
#define CP_CACHE_MODE_NO_CACHE 3

// Container properties (CardGetContainerProperty, CardSetContainerProperty).
#define CCP_CONTAINER_INFO VX_W("Container Info")
// Links a container to a PIN: the value is a PIN_ID, a number such as ROLE_USER, not a PIN_SET
// mask.
#define CCP_PIN_IDENTIFIER VX_W("PIN Identifier")
#define CCP_ASSOCIATED_ECDH_KEY VX_W("Associated ECDH Key")

// Well-known directory and file names of the card file system.
#define szBASE_CSP_DIR "mscp"
// Same directory as szBASE_CSP_DIR, so both names lead to one place on the card.
#define szINTERMEDIATE_CERTS_DIR "mscp"
#define szCACHE_FILE "cardcf"
#define szCARD_IDENTIFIER_FILE "cardid"
#define szCARD_APPS "cardapps"
#define szCONTAINER_MAP_FILE "cmapfile"
#define szROOT_STORE_FILE "msroots"
// In these six prefixes the second letter tells signature (s) from key exchange (x), and the third
// tells certificate (c), private key (s) or public key (p). A container index follows the prefix
// to complete the file name, as in "ksc00".
#define szUSER_SIGNATURE_CERT_PREFIX "ksc"
#define szUSER_KEYEXCHANGE_CERT_PREFIX "kxc"
#define szUSER_SIGNATURE_PRIVATE_KEY_PREFIX "kss"
#define szUSER_SIGNATURE_PUBLIC_KEY_PREFIX "ksp"
#define szUSER_KEYEXCHANGE_PRIVATE_KEY_PREFIX "kxs"
#define szUSER_KEYEXCHANGE_PUBLIC_KEY_PREFIX "kxp"
#endif  // VX_CARDMOD_NAMESPACE

// ---------------------------------------------------------------------------------------------
// Types.

typedef DWORD PIN_ID, *PPIN_ID;
typedef DWORD PIN_SET, *PPIN_SET;
// As wide as a pointer, so it takes 4 bytes in the 32-bit build and 8 in the 64-bit build. Storing
// it in a DWORD would cut off the upper half on x64.
typedef ULONG_PTR CARD_KEY_HANDLE, *PCARD_KEY_HANDLE;

// Zero is the invalid condition, so a record that was cleared and not filled in doesn't grant
// access by accident.
typedef enum _CARD_DIRECTORY_ACCESS_CONDITION {
    InvalidDirAc = 0,
    UserCreateDeleteDirAc = 1,
    AdminCreateDeleteDirAc = 2
} CARD_DIRECTORY_ACCESS_CONDITION;

// The numbers are part of the binary interface: the host and the minidriver are built separately
// and exchange them in CARD_FILE_INFO and CardCreateFile. Renumbering would silently change a
// file's access rule.
typedef enum _CARD_FILE_ACCESS_CONDITION {
    InvalidAc = 0,
    EveryoneReadUserWriteAc = 1,
    UserWriteExecuteAc = 2,
    EveryoneReadAdminWriteAc = 3,
    UnknownAc = 4,
    UserReadWriteAc = 5,
    AdminReadWriteAc = 6
} CARD_FILE_ACCESS_CONDITION;

// Counts on from 0, so EmptyPinType is 3. Inserting a name in the middle would shift the later
// values and break agreement with the host.
typedef enum {
    AlphaNumericPinType = 0,
    ExternalPinType,
    ChallengeResponsePinType,
    EmptyPinType
} SECRET_TYPE;

// Runs from 0 (AuthenticationPin) to 6 (UnblockOnlyPin). A zeroed PIN_INFO therefore already reads
// as an alphanumeric authentication PIN, so set both fields on purpose.
typedef enum {
    AuthenticationPin,
    DigitalSignaturePin,
    EncryptionPin,
    NonRepudiationPin,
    AdministratorPin,
    PrimaryCardPin,
    UnblockOnlyPin
} SECRET_PURPOSE;

// A zeroed policy means normal caching. A PIN that must be asked for again on each use needs its
// type set explicitly.
typedef enum {
    PinCacheNormal = 0,
    PinCacheTimed,
    PinCacheNone,
    PinCacheAlwaysPrompt
} PIN_CACHE_POLICY_TYPE;

typedef struct _PIN_CACHE_POLICY {
    DWORD dwVersion;
    PIN_CACHE_POLICY_TYPE PinCachePolicyType;
    // Has a meaning for the timed policy, where it is the lifetime in seconds.
    DWORD dwPinCachePolicyInfo;
} PIN_CACHE_POLICY, *PPIN_CACHE_POLICY;

// Describes one PIN. The two permission fields are masks of the PINs allowed to change or unblock
// it: if the user and the administrator may both change it, dwChangePermission is 0x02 | 0x04 =
// 0x06.
typedef struct _PIN_INFO {
    DWORD dwVersion;
    SECRET_TYPE PinType;
    SECRET_PURPOSE PinPurpose;
    PIN_SET dwChangePermission;
    PIN_SET dwUnblockPermission;
    // Embedded by value, not by pointer, so its 12 bytes sit at offset 20 and it has a dwVersion
    // of its own to fill in.
    PIN_CACHE_POLICY PinCachePolicy;
    DWORD dwFlags;
} PIN_INFO, *PPIN_INFO;

// Content of the "cardcf" file.
typedef struct _CARD_CACHE_FILE_FORMAT {
    BYTE bVersion;
    BYTE bPinsFreshness;
    WORD wContainersFreshness;
    WORD wFilesFreshness;
} CARD_CACHE_FILE_FORMAT, *PCARD_CACHE_FILE_FORMAT;

// One record of the "cmapfile" container map; packed to its published 86 bytes.
#pragma pack(push, 1)
typedef struct _CONTAINER_MAP_RECORD {
    // Forty 2-byte characters take 80 bytes, terminator included. WCHAR must be 16 bits wide in
    // the native build as well; a 4-byte character type would double the field and trip the size
    // check below.
    WCHAR wszGuid[39 + 1];  // MAX_CONTAINER_NAME_LEN + 1
    BYTE bFlags;
    // Keeps the two WORD fields on even offsets, 82 and 84.
    BYTE bReserved;
    // Key lengths are in bits, and 0 stands for no key of that kind. The file is an array of these
    // records indexed by container number, so container 3 starts at byte 3 * 86 = 258.
    WORD wSigKeySizeBits;
    WORD wKeyExchangeKeySizeBits;
} CONTAINER_MAP_RECORD, *PCONTAINER_MAP_RECORD;
#pragma pack(pop)

typedef struct _CARD_CAPABILITIES {
    DWORD dwVersion;
    // BOOL is a 4-byte integer, not the 1-byte C++ bool. Using bool here would shrink the record
    // below the 12 bytes checked later.
    BOOL fCertificateCompression;
    BOOL fKeyGen;
} CARD_CAPABILITIES, *PCARD_CAPABILITIES;

// Returns up to two public keys for one container. A kind of key the container doesn't have is
// shown by a zero length and a null pointer.
typedef struct _CONTAINER_INFO {
    DWORD dwVersion;
    DWORD dwReserved;
    DWORD cbSigPublicKey;
    // On x64 the three DWORDs before it end at 12, so 4 bytes of padding bring the pointer to 16.
    // On x86 it follows directly at 12.
    PBYTE pbSigPublicKey;
    DWORD cbKeyExPublicKey;
    PBYTE pbKeyExPublicKey;
} CONTAINER_INFO, *PCONTAINER_INFO;

// All fields are 4 bytes wide, so the layout is the same in both builds. Byte space and container
// slots are reported separately, because a card can run out of either first.
typedef struct _CARD_FREE_SPACE_INFO {
    DWORD dwVersion;
    DWORD dwBytesAvailable;
    DWORD dwKeyContainersAvailable;
    DWORD dwMaxKeyContainers;
} CARD_FREE_SPACE_INFO, *PCARD_FREE_SPACE_INFO;

typedef struct _CARD_FILE_INFO {
    DWORD dwVersion;
    DWORD cbFileSize;
    // The enum has to occupy 4 bytes for the record to reach 12. A compiler option that shrinks
    // enums would fail the size check.
    CARD_FILE_ACCESS_CONDITION AccessCondition;
} CARD_FILE_INFO, *PCARD_FILE_INFO;

// The allowed lengths start at the minimum and go up by the increment to the maximum. For example,
// 1024, 4096 and an increment of 1024 allow 1024, 2048, 3072 and 4096 bits.
typedef struct _CARD_KEY_SIZES {
    DWORD dwVersion;
    DWORD dwMinimumBitlen;
    DWORD dwDefaultBitlen;
    DWORD dwMaximumBitlen;
    DWORD dwIncrementalBitlen;
} CARD_KEY_SIZES, *PCARD_KEY_SIZES;

// One signing request, input and output together: the host describes the key and the hash, and the
// minidriver puts the signature in pbSignedData and its length in cbSignedData.
typedef struct _CARD_SIGNING_INFO {
    DWORD dwVersion;
    // A single byte, so three bytes of padding follow and dwKeySpec lands at offset 8. Clear the
    // record before filling it, so the padding doesn't carry old memory.
    BYTE bContainerIndex;
    DWORD dwKeySpec;
    DWORD dwSigningFlags;
    // Names the hash when the padding info flag isn't set. With the flag set, the algorithm comes
    // from the record behind pPaddingInfo.
    ALG_ID aiHashAlg;
    PBYTE pbData;
    DWORD cbData;
    PBYTE pbSignedData;
    DWORD cbSignedData;
    // Version 2.
    LPVOID pPaddingInfo;
    // Tells which record pPaddingInfo points to, so check it before casting that pointer. Both
    // fields belong to version 2; look at dwVersion before reading them.
    DWORD dwPaddingType;
} CARD_SIGNING_INFO, *PCARD_SIGNING_INFO;

// Has one data buffer for both directions: the ciphertext comes in through pbData and the
// plaintext goes back through the same pointer, with cbData updated to the new length.
typedef struct _CARD_RSA_DECRYPT_INFO {
    DWORD dwVersion;
    BYTE bContainerIndex;
    DWORD dwKeySpec;
    PBYTE pbData;
    DWORD cbData;
    // Version 2.
    LPVOID pPaddingInfo;
    // Lies at offset 24 on x86 and 40 on x64. As in the signing record, it exists from version 2
    // on.
    DWORD dwPaddingType;
} CARD_RSA_DECRYPT_INFO, *PCARD_RSA_DECRYPT_INFO;

// Starts a key agreement: the container's private key is combined with the other side's public
// key, and the result stays with the minidriver under an index.
typedef struct _CARD_DH_AGREEMENT_INFO {
    DWORD dwVersion;
    BYTE bContainerIndex;
    DWORD dwFlags;
    // Despite its name this is a length: the number of bytes at pbPublicKey, which has no other
    // size field.
    DWORD dwPublicKey;
    PBYTE pbPublicKey;
    PBYTE pbReserved;
    DWORD cbReserved;
    // Output. CardDeriveKey and CardDestroyDHAgreement take this index later, so the caller has to
    // keep it until the agreement is destroyed.
    BYTE bSecretAgreementIndex;
} CARD_DH_AGREEMENT_INFO, *PCARD_DH_AGREEMENT_INFO;

// Second step of a key agreement: turns the secret kept under bSecretAgreementIndex into key bytes
// with the function named in pwszKDF.
typedef struct _CARD_DERIVE_KEY {
    DWORD dwVersion;
    DWORD dwFlags;
    LPCWSTR pwszKDF;
    BYTE bSecretAgreementIndex;
    // Untyped here; its content depends on the chosen key derivation function.
    PVOID pParameterList;
    PBYTE pbDerivedKey;
    DWORD cbDerivedKey;
    // Version 2.
    LPWSTR pwszAlgId;
    DWORD dwKeyLen;
    // Filled instead of pbDerivedKey when the caller asked for a handle. It occupies a full
    // pointer-sized slot at 36 or 64, the last in the record.
    CARD_KEY_HANDLE hKey;
} CARD_DERIVE_KEY, *PCARD_DERIVE_KEY;

// One piece of encrypted data. The version 7 calls pass these as an array with a separate count,
// so step through them by record and not by byte.
typedef struct _CARD_ENCRYPTED_DATA {
    PBYTE pbEncryptedData;
    DWORD cbEncryptedData;
} CARD_ENCRYPTED_DATA, *PCARD_ENCRYPTED_DATA;

// The padding record a PKCS #1 signing request points to; the Windows SDK has it in bcrypt.h.
#if defined(VX_CARDMOD_NAMESPACE) || !defined(BCRYPT_PAD_PKCS1)
typedef struct _BCRYPT_PKCS1_PADDING_INFO {
    // Names the hash as wide text, such as "SHA256", not as an ALG_ID. A null pointer means that
    // no hash identifier goes into the padded block.
    LPCWSTR pszAlgId;
} BCRYPT_PKCS1_PADDING_INFO;
#endif

struct _CARD_DATA;  // declared in this scope first, even when another declaration is visible
// The record holds function pointers whose parameters point back to the record. Naming the type
// before its definition breaks that circle.
typedef struct _CARD_DATA CARD_DATA, *PCARD_DATA;

// Services of the host.
typedef LPVOID(WINAPI* PFN_CSP_ALLOC)(SIZE_T Size);
// The block may move, so use the returned address afterwards. On failure the old block remains
// allocated, as with the C realloc.
typedef LPVOID(WINAPI* PFN_CSP_REALLOC)(LPVOID Address, SIZE_T Size);
// Memory from pfnCspAlloc goes back through this call. The C runtime's free may work on a
// different heap from the host's.
typedef void(WINAPI* PFN_CSP_FREE)(LPVOID Address);
// The first argument is CARD_DATA.pvCacheContext, handed back unchanged. The tag is a wide string,
// unlike the narrow names of the file calls.
typedef DWORD(WINAPI* PFN_CSP_CACHE_ADD_FILE)(PVOID pvCacheContext, LPWSTR wszTag, DWORD dwFlags,
                                              PBYTE pbData, DWORD cbData);
// Hands out a buffer through ppbData and its length through pcbData, in contrast to the add call,
// which reads from the caller's buffer.
typedef DWORD(WINAPI* PFN_CSP_CACHE_LOOKUP_FILE)(PVOID pvCacheContext, LPWSTR wszTag, DWORD dwFlags,
                                                 PBYTE* ppbData, PDWORD pcbData);
typedef DWORD(WINAPI* PFN_CSP_CACHE_DELETE_FILE)(PVOID pvCacheContext, LPWSTR wszTag,
                                                 DWORD dwFlags);
// Builds the padded block for a signing request, so the minidriver can leave hash prefixes and
// padding to the host. cbMaxWidth is the width to fill, 256 bytes for a 2048-bit RSA key.
typedef DWORD(WINAPI* PFN_CSP_PAD_DATA)(PCARD_SIGNING_INFO pSigningInfo, DWORD cbMaxWidth,
                                        DWORD* pcbPaddedBuffer, PBYTE* ppbPaddedBuffer);
// Translates a host handle for a secret agreement into the byte index that the minidriver's own
// calls use.
typedef DWORD(WINAPI* PFN_CSP_GET_DH_AGREEMENT)(PCARD_DATA pCardData, PVOID hSecretAgreement,
                                                BYTE* pbSecretAgreementIndex, DWORD dwFlags);
// The counterpart of the padding service, for decryption. The similar names differ in role:
// cbUnpaddedData is passed by value, while pcbUnpaddedData receives the resulting length.
typedef DWORD(WINAPI* PFN_CSP_UNPAD_DATA)(PCARD_RSA_DECRYPT_INFO pRSADecryptInfo,
                                          DWORD cbUnpaddedData, DWORD* pcbUnpaddedData,
                                          PBYTE* ppbUnpaddedData);

// Entry points of the minidriver.
typedef DWORD(WINAPI* PFN_CARD_ACQUIRE_CONTEXT)(PCARD_DATA pCardData, DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_DELETE_CONTEXT)(PCARD_DATA pCardData);
typedef DWORD(WINAPI* PFN_CARD_QUERY_CAPABILITIES)(PCARD_DATA pCardData,
                                                   PCARD_CAPABILITIES pCardCapabilities);
typedef DWORD(WINAPI* PFN_CARD_DELETE_CONTAINER)(PCARD_DATA pCardData, BYTE bContainerIndex,
                                                 DWORD dwReserved);
// dwFlags chooses between generation and import. dwKeySize is a length in bits, so it can't serve
// as the byte length of pbKeyData.
typedef DWORD(WINAPI* PFN_CARD_CREATE_CONTAINER)(PCARD_DATA pCardData, BYTE bContainerIndex,
                                                 DWORD dwFlags, DWORD dwKeySpec, DWORD dwKeySize,
                                                 PBYTE pbKeyData);
typedef DWORD(WINAPI* PFN_CARD_GET_CONTAINER_INFO)(PCARD_DATA pCardData, BYTE bContainerIndex,
                                                   DWORD dwFlags, PCONTAINER_INFO pContainerInfo);
// The PIN arrives as cbPin bytes, so take the length from there and don't look for a terminator.
// This older call picks the PIN by user name; the Ex form uses a PIN_ID.
typedef DWORD(WINAPI* PFN_CARD_AUTHENTICATE_PIN)(PCARD_DATA pCardData, LPWSTR pwszUserId,
                                                 PBYTE pbPin, DWORD cbPin,
                                                 PDWORD pcAttemptsRemaining);
// First half of a challenge-response login. The challenge buffer is handed to the caller, so it
// comes from pfnCspAlloc.
typedef DWORD(WINAPI* PFN_CARD_GET_CHALLENGE)(PCARD_DATA pCardData, PBYTE* ppbChallengeData,
                                              PDWORD pcbChallengeData);
// Second half: takes the response computed from the last challenge and reports the remaining
// attempts.
typedef DWORD(WINAPI* PFN_CARD_AUTHENTICATE_CHALLENGE)(PCARD_DATA pCardData, PBYTE pbResponseData,
                                                       DWORD cbResponseData,
                                                       PDWORD pcAttemptsRemaining);
// Unlike the other PIN calls around it, this one has no output for the remaining attempts, so
// failure shows in the return code alone.
typedef DWORD(WINAPI* PFN_CARD_UNBLOCK_PIN)(PCARD_DATA pCardData, LPWSTR pwszUserId,
                                            PBYTE pbAuthenticationData, DWORD cbAuthenticationData,
                                            PBYTE pbNewPinData, DWORD cbNewPinData,
                                            DWORD cRetryCount, DWORD dwFlags);
// Current and new value have separate lengths, so a change may also alter the length of the PIN.
typedef DWORD(WINAPI* PFN_CARD_CHANGE_AUTHENTICATOR)(PCARD_DATA pCardData, LPWSTR pwszUserId,
                                                     PBYTE pbCurrentAuthenticator,
                                                     DWORD cbCurrentAuthenticator,
                                                     PBYTE pbNewAuthenticator,
                                                     DWORD cbNewAuthenticator, DWORD cRetryCount,
                                                     DWORD dwFlags, PDWORD pcAttemptsRemaining);
typedef DWORD(WINAPI* PFN_CARD_DEAUTHENTICATE)(PCARD_DATA pCardData, LPWSTR pwszUserId,
                                               DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_CREATE_DIRECTORY)(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                                 CARD_DIRECTORY_ACCESS_CONDITION AccessCondition);
typedef DWORD(WINAPI* PFN_CARD_DELETE_DIRECTORY)(PCARD_DATA pCardData, LPSTR pszDirectoryName);
typedef DWORD(WINAPI* PFN_CARD_CREATE_FILE)(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                            LPSTR pszFileName, DWORD cbInitialCreationSize,
                                            CARD_FILE_ACCESS_CONDITION AccessCondition);
// Reading allocates: ppbData receives a new buffer that the host frees later. CardWriteFile takes
// a plain pointer and leaves the buffer with the caller.
typedef DWORD(WINAPI* PFN_CARD_READ_FILE)(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                          LPSTR pszFileName, DWORD dwFlags, PBYTE* ppbData,
                                          PDWORD pcbData);
typedef DWORD(WINAPI* PFN_CARD_WRITE_FILE)(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                           LPSTR pszFileName, DWORD dwFlags, PBYTE pbData,
                                           DWORD cbData);
typedef DWORD(WINAPI* PFN_CARD_DELETE_FILE)(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                            LPSTR pszFileName, DWORD dwFlags);
// Returns the names as one block in which each name ends with a zero and a further zero ends the
// list. Names "ab" and "cd" take 2 + 1 + 2 + 1 + 1 = 7 bytes, and that total goes to
// pdwcbFileName.
typedef DWORD(WINAPI* PFN_CARD_ENUM_FILES)(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                           LPSTR* pmszFileNames, LPDWORD pdwcbFileName,
                                           DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_GET_FILE_INFO)(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                              LPSTR pszFileName, PCARD_FILE_INFO pCardFileInfo);
typedef DWORD(WINAPI* PFN_CARD_QUERY_FREE_SPACE)(PCARD_DATA pCardData, DWORD dwFlags,
                                                 PCARD_FREE_SPACE_INFO pCardFreeSpaceInfo);
// The answer depends on the key spec, so RSA and each curve can report their own range.
typedef DWORD(WINAPI* PFN_CARD_QUERY_KEY_SIZES)(PCARD_DATA pCardData, DWORD dwKeySpec,
                                                DWORD dwFlags, PCARD_KEY_SIZES pKeySizes);
typedef DWORD(WINAPI* PFN_CARD_SIGN_DATA)(PCARD_DATA pCardData, PCARD_SIGNING_INFO pInfo);
typedef DWORD(WINAPI* PFN_CARD_RSA_DECRYPT)(PCARD_DATA pCardData, PCARD_RSA_DECRYPT_INFO pInfo);
typedef DWORD(WINAPI* PFN_CARD_CONSTRUCT_DH_AGREEMENT)(PCARD_DATA pCardData,
                                                       PCARD_DH_AGREEMENT_INFO pAgreementInfo);
typedef DWORD(WINAPI* PFN_CARD_DERIVE_KEY)(PCARD_DATA pCardData, PCARD_DERIVE_KEY pAgreementInfo);
// Ends a key agreement and gives the index free for reuse. An index kept after this call may later
// denote a different secret.
typedef DWORD(WINAPI* PFN_CARD_DESTROY_DH_AGREEMENT)(PCARD_DATA pCardData,
                                                     BYTE bSecretAgreementIndex, DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_GET_CHALLENGE_EX)(PCARD_DATA pCardData, PIN_ID PinId,
                                                 PBYTE* ppbChallengeData, PDWORD pcbChallengeData,
                                                 DWORD dwFlags);
// Can return a session PIN besides the login result. That buffer is an output of its own, separate
// from the PIN bytes in pbPinData.
typedef DWORD(WINAPI* PFN_CARD_AUTHENTICATE_EX)(PCARD_DATA pCardData, PIN_ID PinId, DWORD dwFlags,
                                                PBYTE pbPinData, DWORD cbPinData,
                                                PBYTE* ppbSessionPin, PDWORD pcbSessionPin,
                                                PDWORD pcAttemptsRemaining);
// Names two PINs: the one that proves the right to make the change and the one being changed. They
// differ when an administrator unblocks the user's PIN and are equal when users change their own.
typedef DWORD(WINAPI* PFN_CARD_CHANGE_AUTHENTICATOR_EX)(
    PCARD_DATA pCardData, DWORD dwFlags, PIN_ID dwAuthenticatingPinId,
    PBYTE pbAuthenticatingPinData, DWORD cbAuthenticatingPinData, PIN_ID dwTargetPinId,
    PBYTE pbTargetData, DWORD cbTargetData, DWORD cRetryCount, PDWORD pcAttemptsRemaining);
// The parameter is called PinId but is a PIN_SET, so several PINs can be dropped in one call. To
// drop the user PIN pass 0x02, not 1.
typedef DWORD(WINAPI* PFN_CARD_DEAUTHENTICATE_EX)(PCARD_DATA pCardData, PIN_SET PinId,
                                                  DWORD dwFlags);
// The caller owns the buffer: cbData is its size and pdwDataLen receives the length of the value,
// so the value must be checked against cbData before copying.
typedef DWORD(WINAPI* PFN_CARD_GET_CONTAINER_PROPERTY)(PCARD_DATA pCardData, BYTE bContainerIndex,
                                                       LPCWSTR wszProperty, PBYTE pbData,
                                                       DWORD cbData, PDWORD pdwDataLen,
                                                       DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_SET_CONTAINER_PROPERTY)(PCARD_DATA pCardData, BYTE bContainerIndex,
                                                       LPCWSTR wszProperty, PBYTE pbData,
                                                       DWORD cbDataLen, DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_GET_PROPERTY)(PCARD_DATA pCardData, LPCWSTR wszProperty,
                                             PBYTE pbData, DWORD cbData, PDWORD pdwDataLen,
                                             DWORD dwFlags);
// There is no length output here, in contrast to the get form: cbDataLen says how many bytes of
// pbData make up the value.
typedef DWORD(WINAPI* PFN_CARD_SET_PROPERTY)(PCARD_DATA pCardData, LPCWSTR wszProperty,
                                             PBYTE pbData, DWORD cbDataLen, DWORD dwFlags);

// Version 7 additions.
typedef DWORD(WINAPI* PFN_MD_IMPORT_SESSION_KEY)(PCARD_DATA pCardData, LPCWSTR pwszBlobType,
                                                 LPCWSTR pwszAlgId, PCARD_KEY_HANDLE phKey,
                                                 PBYTE pbInput, DWORD cbInput);
// Allocates an array of encrypted pieces and returns it with its count, which is why the output is
// a pointer to a record pointer.
typedef DWORD(WINAPI* PFN_MD_ENCRYPT_DATA)(PCARD_DATA pCardData, CARD_KEY_HANDLE hKey,
                                           LPCWSTR pwszSecureFunction, PBYTE pbInput, DWORD cbInput,
                                           DWORD dwFlags, PCARD_ENCRYPTED_DATA* ppEncryptedData,
                                           PDWORD pcEncryptedData);
// The session key arrives encrypted for the key in bContainerIndex, so it needs pPaddingInfo,
// which the MD variant above doesn't take. The resulting handle in phKey lives until
// CardDestroyKey.
typedef DWORD(WINAPI* PFN_CARD_IMPORT_SESSION_KEY)(PCARD_DATA pCardData, BYTE bContainerIndex,
                                                   LPVOID pPaddingInfo, LPCWSTR pwszBlobType,
                                                   LPCWSTR pwszAlgId, PCARD_KEY_HANDLE phKey,
                                                   PBYTE pbInput, DWORD cbInput, DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_GET_SHARED_KEY_HANDLE)(PCARD_DATA pCardData, PBYTE pbInput,
                                                      DWORD cbInput, PBYTE* ppbOutput,
                                                      PDWORD pcbOutput, PCARD_KEY_HANDLE phKey);
// Asks about an algorithm by name, before a key exists. The key property calls below need a handle
// instead.
typedef DWORD(WINAPI* PFN_CARD_GET_ALGORITHM_PROPERTY)(PCARD_DATA pCardData, LPCWSTR pwszAlgId,
                                                       LPCWSTR pwszProperty, PBYTE pbData,
                                                       DWORD cbData, PDWORD pdwDataLen,
                                                       DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_GET_KEY_PROPERTY)(PCARD_DATA pCardData, CARD_KEY_HANDLE hKey,
                                                 LPCWSTR pwszProperty, PBYTE pbData, DWORD cbData,
                                                 PDWORD pdwDataLen, DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_SET_KEY_PROPERTY)(PCARD_DATA pCardData, CARD_KEY_HANDLE hKey,
                                                 LPCWSTR pwszProperty, PBYTE pbInput, DWORD cbInput,
                                                 DWORD dwFlags);
typedef DWORD(WINAPI* PFN_CARD_DESTROY_KEY)(PCARD_DATA pCardData, CARD_KEY_HANDLE hKey);
// Input is an array of cEncryptedData pieces, while the output is one buffer of cbOutput bytes.
// pdwOutputLen reports how much of it was used.
typedef DWORD(WINAPI* PFN_CARD_PROCESS_ENCRYPTED_DATA)(PCARD_DATA pCardData, CARD_KEY_HANDLE hKey,
                                                       LPCWSTR pwszSecureFunction,
                                                       PCARD_ENCRYPTED_DATA pEncryptedData,
                                                       DWORD cEncryptedData, PBYTE pbOutput,
                                                       DWORD cbOutput, PDWORD pdwOutputLen,
                                                       DWORD dwFlags);
// CardCreateContainer with one parameter more: the PIN that is to protect the new container.
typedef DWORD(WINAPI* PFN_CARD_CREATE_CONTAINER_EX)(PCARD_DATA pCardData, BYTE bContainerIndex,
                                                    DWORD dwFlags, DWORD dwKeySpec, DWORD dwKeySize,
                                                    PBYTE pbKeyData, PIN_ID PinId);

// The host's per-card record. The host fills the fields up to pvVendorSpecific before
// CardAcquireContext; the minidriver fills the function table.
struct _CARD_DATA {
    // Says how far the record reaches. Slots of a later version may not exist in the host's copy,
    // so check this number before writing to the version 5, 6 and 7 parts.
    DWORD dwVersion;
    // The card's answer to reset, cbAtr bytes long. It lets the minidriver recognise the card
    // before sending it a command.
    PBYTE pbAtr;
    DWORD cbAtr;
    LPWSTR pwszCardName;
    // Allocator for buffers that cross to the host. Both sides have to use the same heap, because
    // one side allocates and the other frees.
    PFN_CSP_ALLOC pfnCspAlloc;
    PFN_CSP_REALLOC pfnCspReAlloc;
    PFN_CSP_FREE pfnCspFree;
    PFN_CSP_CACHE_ADD_FILE pfnCspCacheAddFile;
    PFN_CSP_CACHE_LOOKUP_FILE pfnCspCacheLookupFile;
    PFN_CSP_CACHE_DELETE_FILE pfnCspCacheDeleteFile;
    // Opaque to the minidriver; it is the first argument of the three cache services above.
    PVOID pvCacheContext;
    PFN_CSP_PAD_DATA pfnCspPadData;
    SCARDCONTEXT hSCardCtx;
    // The open connection to the card. It belongs to the host, so the minidriver uses it but
    // doesn't close it.
    SCARDHANDLE hScard;
    // Room for the minidriver's own state for this card, since every entry point gets the same
    // record back. What is stored here should be released in CardDeleteContext.
    PVOID pvVendorSpecific;

    // Slot 15, the first function the minidriver supplies. From here on order is everything: the
    // host calls by offset, so swapping two members would send a call to the wrong function.
    PFN_CARD_DELETE_CONTEXT pfnCardDeleteContext;
    PFN_CARD_QUERY_CAPABILITIES pfnCardQueryCapabilities;
    PFN_CARD_DELETE_CONTAINER pfnCardDeleteContainer;
    PFN_CARD_CREATE_CONTAINER pfnCardCreateContainer;
    PFN_CARD_GET_CONTAINER_INFO pfnCardGetContainerInfo;
    PFN_CARD_AUTHENTICATE_PIN pfnCardAuthenticatePin;
    PFN_CARD_GET_CHALLENGE pfnCardGetChallenge;
    PFN_CARD_AUTHENTICATE_CHALLENGE pfnCardAuthenticateChallenge;
    PFN_CARD_UNBLOCK_PIN pfnCardUnblockPin;
    PFN_CARD_CHANGE_AUTHENTICATOR pfnCardChangeAuthenticator;
    PFN_CARD_DEAUTHENTICATE pfnCardDeauthenticate;
    PFN_CARD_CREATE_DIRECTORY pfnCardCreateDirectory;
    PFN_CARD_DELETE_DIRECTORY pfnCardDeleteDirectory;
    // The two unused slots hold numbers 28 and 29. Removing them would move pfnCardCreateFile from
    // slot 30 to 28 and shift everything after it.
    LPVOID pvUnused3;
    LPVOID pvUnused4;
    PFN_CARD_CREATE_FILE pfnCardCreateFile;
    PFN_CARD_READ_FILE pfnCardReadFile;
    PFN_CARD_WRITE_FILE pfnCardWriteFile;
    PFN_CARD_DELETE_FILE pfnCardDeleteFile;
    PFN_CARD_ENUM_FILES pfnCardEnumFiles;
    PFN_CARD_GET_FILE_INFO pfnCardGetFileInfo;
    PFN_CARD_QUERY_FREE_SPACE pfnCardQueryFreeSpace;
    PFN_CARD_QUERY_KEY_SIZES pfnCardQueryKeySizes;
    PFN_CARD_SIGN_DATA pfnCardSignData;
    PFN_CARD_RSA_DECRYPT pfnCardRSADecrypt;
    // Slot 40, the last one before the version 5 part. A record that ends here is 41 slots long:
    // 164 bytes on x86 and 328 on x64.
    PFN_CARD_CONSTRUCT_DH_AGREEMENT pfnCardConstructDHAgreement;

    // Version 5.
    PFN_CARD_DERIVE_KEY pfnCardDeriveKey;
    PFN_CARD_DESTROY_DH_AGREEMENT pfnCardDestroyDHAgreement;
    // Named like a host service but placed in the version 5 block; a function with this signature
    // is declared with the exports below.
    PFN_CSP_GET_DH_AGREEMENT pfnCspGetDHAgreement;

    // Version 6.
    PFN_CARD_GET_CHALLENGE_EX pfnCardGetChallengeEx;
    // The Ex functions select PINs by PIN_ID or PIN_SET, where the earlier slots use a user name.
    PFN_CARD_AUTHENTICATE_EX pfnCardAuthenticateEx;
    PFN_CARD_CHANGE_AUTHENTICATOR_EX pfnCardChangeAuthenticatorEx;
    PFN_CARD_DEAUTHENTICATE_EX pfnCardDeauthenticateEx;
    PFN_CARD_GET_CONTAINER_PROPERTY pfnCardGetContainerProperty;
    PFN_CARD_SET_CONTAINER_PROPERTY pfnCardSetContainerProperty;
    PFN_CARD_GET_PROPERTY pfnCardGetProperty;
    PFN_CARD_SET_PROPERTY pfnCardSetProperty;

    // Version 7.
    PFN_CSP_UNPAD_DATA pfnCspUnpadData;
    // Slot 53. pfnCspUnpadData just before it is a service of the host although it sits among the
    // minidriver's functions, so it must not be overwritten when the table is filled.
    PFN_MD_IMPORT_SESSION_KEY pfnMDImportSessionKey;
    PFN_MD_ENCRYPT_DATA pfnMDEncryptData;
    PFN_CARD_IMPORT_SESSION_KEY pfnCardImportSessionKey;
    PFN_CARD_GET_SHARED_KEY_HANDLE pfnCardGetSharedKeyHandle;
    PFN_CARD_GET_ALGORITHM_PROPERTY pfnCardGetAlgorithmProperty;
    PFN_CARD_GET_KEY_PROPERTY pfnCardGetKeyProperty;
    PFN_CARD_SET_KEY_PROPERTY pfnCardSetKeyProperty;
    PFN_CARD_DESTROY_KEY pfnCardDestroyKey;
    PFN_CARD_PROCESS_ENCRYPTED_DATA pfnCardProcessEncryptedData;
    // Slot 62, the last of 63. A newer interface version could add members after it without moving
    // the ones above.
    PFN_CARD_CREATE_CONTAINER_EX pfnCardCreateContainerEx;
};

// ---------------------------------------------------------------------------------------------
// Layouts the host relies on, for the 32-bit (P = 4) and the 64-bit (P = 8) build.

#define VX_CARDMOD_P(x86, x64) (sizeof(void*) == 8 ? (x64) : (x86))
// The checks run at compile time and cost nothing in the binary. A wrong type width in the native
// platform header stops the build here instead of garbling records at run time.
static_assert(sizeof(PIN_CACHE_POLICY) == 12, "PIN_CACHE_POLICY layout");
static_assert(sizeof(PIN_INFO) == 36, "PIN_INFO layout");
// Five 4-byte members put the cache policy at 20, and its 12 bytes put dwFlags at 32.
static_assert(offsetof(PIN_INFO, PinCachePolicy) == 20 && offsetof(PIN_INFO, dwFlags) == 32,
              "PIN_INFO layout");
static_assert(sizeof(CARD_CACHE_FILE_FORMAT) == 6, "CARD_CACHE_FILE_FORMAT layout");
// 80 bytes of name, 2 single bytes and 2 WORDs make 86. A different size would misplace each
// record after the first in the container map.
static_assert(sizeof(CONTAINER_MAP_RECORD) == 86, "CONTAINER_MAP_RECORD layout");
static_assert(offsetof(CONTAINER_MAP_RECORD, bFlags) == 80 &&
                  offsetof(CONTAINER_MAP_RECORD, wSigKeySizeBits) == 82 &&
                  offsetof(CONTAINER_MAP_RECORD, wKeyExchangeKeySizeBits) == 84,
              "CONTAINER_MAP_RECORD layout");
static_assert(sizeof(CARD_CAPABILITIES) == 12, "CARD_CAPABILITIES layout");
static_assert(sizeof(CARD_FREE_SPACE_INFO) == 16, "CARD_FREE_SPACE_INFO layout");
static_assert(sizeof(CARD_KEY_SIZES) == 20, "CARD_KEY_SIZES layout");
static_assert(sizeof(CARD_FILE_INFO) == 12, "CARD_FILE_INFO layout");
// x86: six 4-byte members make 24. x64: three DWORDs and padding reach 16, then pointer, padded
// DWORD and pointer add 24 for a total of 40.
static_assert(sizeof(CONTAINER_INFO) == VX_CARDMOD_P(24, 40), "CONTAINER_INFO layout");
static_assert(offsetof(CONTAINER_INFO, pbSigPublicKey) == VX_CARDMOD_P(12, 16) &&
                  offsetof(CONTAINER_INFO, pbKeyExPublicKey) == VX_CARDMOD_P(20, 32),
              "CONTAINER_INFO layout");
// On x64 dwPaddingType ends at 68, and the record is rounded up to 72 so that its pointers stay
// aligned to 8.
static_assert(sizeof(CARD_SIGNING_INFO) == VX_CARDMOD_P(44, 72), "CARD_SIGNING_INFO layout");
static_assert(offsetof(CARD_SIGNING_INFO, pbData) == VX_CARDMOD_P(20, 24) &&
                  offsetof(CARD_SIGNING_INFO, pbSignedData) == VX_CARDMOD_P(28, 40) &&
                  offsetof(CARD_SIGNING_INFO, pPaddingInfo) == VX_CARDMOD_P(36, 56) &&
                  offsetof(CARD_SIGNING_INFO, dwPaddingType) == VX_CARDMOD_P(40, 64),
              "CARD_SIGNING_INFO layout");
static_assert(sizeof(CARD_RSA_DECRYPT_INFO) == VX_CARDMOD_P(28, 48),
              "CARD_RSA_DECRYPT_INFO layout");
static_assert(offsetof(CARD_RSA_DECRYPT_INFO, pbData) == VX_CARDMOD_P(12, 16) &&
                  offsetof(CARD_RSA_DECRYPT_INFO, cbData) == VX_CARDMOD_P(16, 24),
              "CARD_RSA_DECRYPT_INFO layout");
// The trailing index byte lies at 28 on x86 and 36 on x64, and padding rounds the record up to 32
// and 40.
static_assert(sizeof(CARD_DH_AGREEMENT_INFO) == VX_CARDMOD_P(32, 40),
              "CARD_DH_AGREEMENT_INFO layout");
// On x64 the single index byte at 16 is followed by 7 bytes of padding, because a pointer comes
// next; on x86 the padding is 3 bytes.
static_assert(sizeof(CARD_DERIVE_KEY) == VX_CARDMOD_P(40, 72), "CARD_DERIVE_KEY layout");
static_assert(sizeof(BCRYPT_PKCS1_PADDING_INFO) == sizeof(void*), "padding info layout");

// CARD_DATA: 63 slots of pointer size; on x64 the two DWORDs among them (dwVersion, cbAtr) are
// padded to 8 bytes by the pointers that follow them.
static_assert(offsetof(CARD_DATA, pbAtr) == VX_CARDMOD_P(4, 8), "CARD_DATA layout");
// Expected offsets are the slot number times the pointer size. This one is slot 2, giving 8 and
// 16.
static_assert(offsetof(CARD_DATA, cbAtr) == VX_CARDMOD_P(8, 16), "CARD_DATA layout");
static_assert(offsetof(CARD_DATA, pwszCardName) == VX_CARDMOD_P(12, 24), "CARD_DATA layout");
// Slot 12. It holds when the two smart card handle types are as wide as a pointer; a 32-bit handle
// type would pull hScard forward to 100 on x64.
static_assert(offsetof(CARD_DATA, hSCardCtx) == VX_CARDMOD_P(48, 96), "CARD_DATA layout");
static_assert(offsetof(CARD_DATA, hScard) == VX_CARDMOD_P(52, 104), "CARD_DATA layout");
static_assert(offsetof(CARD_DATA, pvVendorSpecific) == VX_CARDMOD_P(56, 112), "CARD_DATA layout");
static_assert(offsetof(CARD_DATA, pfnCardDeleteContext) == VX_CARDMOD_P(60, 120),
              "CARD_DATA layout");
// The checks at slots 41, 44 and 52 pin the start of the version 5, 6 and 7 parts, so a member
// added or lost in an earlier part is caught at the next boundary.
static_assert(offsetof(CARD_DATA, pfnCardDeriveKey) == VX_CARDMOD_P(164, 328), "CARD_DATA layout");
static_assert(offsetof(CARD_DATA, pfnCardGetChallengeEx) == VX_CARDMOD_P(176, 352),
              "CARD_DATA layout");
static_assert(offsetof(CARD_DATA, pfnCspUnpadData) == VX_CARDMOD_P(208, 416), "CARD_DATA layout");
// 63 * 4 = 252 and 63 * 8 = 504. This also covers the version 7 members, whose offsets after the
// first aren't checked one by one.
static_assert(sizeof(CARD_DATA) == VX_CARDMOD_P(252, 504), "CARD_DATA layout");

#ifdef VX_CARDMOD_NAMESPACE
}  // namespace VX_CARDMOD_NAMESPACE
#else
// ---------------------------------------------------------------------------------------------
// The 36 entry points, exported by undecorated name (a .def file on Windows; elsewhere the build
// defines VX_MD_EXPORT to make them the library's only visible symbols).

#ifndef VX_MD_EXPORT
#define VX_MD_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Runs before the other entry points: it checks the host's version and card, then fills the
// function table that the later calls go through.
VX_MD_EXPORT DWORD WINAPI CardAcquireContext(PCARD_DATA pCardData, DWORD dwFlags);
// Ends what CardAcquireContext began. The record itself belongs to the host, so this call releases
// the minidriver's state and not pCardData.
VX_MD_EXPORT DWORD WINAPI CardDeleteContext(PCARD_DATA pCardData);
VX_MD_EXPORT DWORD WINAPI CardQueryCapabilities(PCARD_DATA pCardData,
                                                PCARD_CAPABILITIES pCardCapabilities);
VX_MD_EXPORT DWORD WINAPI CardDeleteContainer(PCARD_DATA pCardData, BYTE bContainerIndex,
                                              DWORD dwReserved);
VX_MD_EXPORT DWORD WINAPI CardCreateContainer(PCARD_DATA pCardData, BYTE bContainerIndex,
                                              DWORD dwFlags, DWORD dwKeySpec, DWORD dwKeySize,
                                              PBYTE pbKeyData);
VX_MD_EXPORT DWORD WINAPI CardGetContainerInfo(PCARD_DATA pCardData, BYTE bContainerIndex,
                                               DWORD dwFlags, PCONTAINER_INFO pContainerInfo);
// The declarations repeat the parameter lists of the PFN types, so storing a function in its table
// slot is type-checked. When one of the pair changes, the other has to change with it.
VX_MD_EXPORT DWORD WINAPI CardAuthenticatePin(PCARD_DATA pCardData, LPWSTR pwszUserId, PBYTE pbPin,
                                              DWORD cbPin, PDWORD pcAttemptsRemaining);
VX_MD_EXPORT DWORD WINAPI CardGetChallenge(PCARD_DATA pCardData, PBYTE* ppbChallengeData,
                                           PDWORD pcbChallengeData);
VX_MD_EXPORT DWORD WINAPI CardAuthenticateChallenge(PCARD_DATA pCardData, PBYTE pbResponseData,
                                                    DWORD cbResponseData,
                                                    PDWORD pcAttemptsRemaining);
VX_MD_EXPORT DWORD WINAPI CardUnblockPin(PCARD_DATA pCardData, LPWSTR pwszUserId,
                                         PBYTE pbAuthenticationData, DWORD cbAuthenticationData,
                                         PBYTE pbNewPinData, DWORD cbNewPinData, DWORD cRetryCount,
                                         DWORD dwFlags);
VX_MD_EXPORT DWORD WINAPI CardChangeAuthenticator(PCARD_DATA pCardData, LPWSTR pwszUserId,
                                                  PBYTE pbCurrentAuthenticator,
                                                  DWORD cbCurrentAuthenticator,
                                                  PBYTE pbNewAuthenticator,
                                                  DWORD cbNewAuthenticator, DWORD cRetryCount,
                                                  DWORD dwFlags, PDWORD pcAttemptsRemaining);
VX_MD_EXPORT DWORD WINAPI CardDeauthenticate(PCARD_DATA pCardData, LPWSTR pwszUserId,
                                             DWORD dwFlags);
VX_MD_EXPORT DWORD WINAPI CardCreateDirectory(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                              CARD_DIRECTORY_ACCESS_CONDITION AccessCondition);
VX_MD_EXPORT DWORD WINAPI CardDeleteDirectory(PCARD_DATA pCardData, LPSTR pszDirectoryName);
VX_MD_EXPORT DWORD WINAPI CardCreateFile(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                         LPSTR pszFileName, DWORD cbInitialCreationSize,
                                         CARD_FILE_ACCESS_CONDITION AccessCondition);
VX_MD_EXPORT DWORD WINAPI CardReadFile(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                       LPSTR pszFileName, DWORD dwFlags, PBYTE* ppbData,
                                       PDWORD pcbData);
VX_MD_EXPORT DWORD WINAPI CardWriteFile(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                        LPSTR pszFileName, DWORD dwFlags, PBYTE pbData,
                                        DWORD cbData);
VX_MD_EXPORT DWORD WINAPI CardDeleteFile(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                         LPSTR pszFileName, DWORD dwFlags);
VX_MD_EXPORT DWORD WINAPI CardEnumFiles(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                        LPSTR* pmszFileNames, LPDWORD pdwcbFileName, DWORD dwFlags);
VX_MD_EXPORT DWORD WINAPI CardGetFileInfo(PCARD_DATA pCardData, LPSTR pszDirectoryName,
                                          LPSTR pszFileName, PCARD_FILE_INFO pCardFileInfo);
VX_MD_EXPORT DWORD WINAPI CardQueryFreeSpace(PCARD_DATA pCardData, DWORD dwFlags,
                                             PCARD_FREE_SPACE_INFO pCardFreeSpaceInfo);
VX_MD_EXPORT DWORD WINAPI CardQueryKeySizes(PCARD_DATA pCardData, DWORD dwKeySpec, DWORD dwFlags,
                                            PCARD_KEY_SIZES pKeySizes);
VX_MD_EXPORT DWORD WINAPI CardSignData(PCARD_DATA pCardData, PCARD_SIGNING_INFO pInfo);
VX_MD_EXPORT DWORD WINAPI CardRSADecrypt(PCARD_DATA pCardData, PCARD_RSA_DECRYPT_INFO pInfo);
VX_MD_EXPORT DWORD WINAPI CardConstructDHAgreement(PCARD_DATA pCardData,
                                                   PCARD_DH_AGREEMENT_INFO pAgreementInfo);
VX_MD_EXPORT DWORD WINAPI CardDeriveKey(PCARD_DATA pCardData, PCARD_DERIVE_KEY pAgreementInfo);
VX_MD_EXPORT DWORD WINAPI CardDestroyDHAgreement(PCARD_DATA pCardData, BYTE bSecretAgreementIndex,
                                                 DWORD dwFlags);
// The one Csp name among the exports; its table slot is pfnCspGetDHAgreement.
VX_MD_EXPORT DWORD WINAPI CspGetDHAgreement(PCARD_DATA pCardData, PVOID hSecretAgreement,
                                            BYTE* pbSecretAgreementIndex, DWORD dwFlags);
VX_MD_EXPORT DWORD WINAPI CardGetChallengeEx(PCARD_DATA pCardData, PIN_ID PinId,
                                             PBYTE* ppbChallengeData, PDWORD pcbChallengeData,
                                             DWORD dwFlags);
VX_MD_EXPORT DWORD WINAPI CardAuthenticateEx(PCARD_DATA pCardData, PIN_ID PinId, DWORD dwFlags,
                                             PBYTE pbPinData, DWORD cbPinData, PBYTE* ppbSessionPin,
                                             PDWORD pcbSessionPin, PDWORD pcAttemptsRemaining);
VX_MD_EXPORT DWORD WINAPI CardChangeAuthenticatorEx(
    PCARD_DATA pCardData, DWORD dwFlags, PIN_ID dwAuthenticatingPinId,
    PBYTE pbAuthenticatingPinData, DWORD cbAuthenticatingPinData, PIN_ID dwTargetPinId,
    PBYTE pbTargetData, DWORD cbTargetData, DWORD cRetryCount, PDWORD pcAttemptsRemaining);
// The version 6 functions from CardGetChallengeEx on are declared as exports, while those of
// version 7 have a type and a table slot but no declaration here.
VX_MD_EXPORT DWORD WINAPI CardDeauthenticateEx(PCARD_DATA pCardData, PIN_SET PinId, DWORD dwFlags);
VX_MD_EXPORT DWORD WINAPI CardGetContainerProperty(PCARD_DATA pCardData, BYTE bContainerIndex,
                                                   LPCWSTR wszProperty, PBYTE pbData, DWORD cbData,
                                                   PDWORD pdwDataLen, DWORD dwFlags);
VX_MD_EXPORT DWORD WINAPI CardSetContainerProperty(PCARD_DATA pCardData, BYTE bContainerIndex,
                                                   LPCWSTR wszProperty, PBYTE pbData,
                                                   DWORD cbDataLen, DWORD dwFlags);
VX_MD_EXPORT DWORD WINAPI CardGetProperty(PCARD_DATA pCardData, LPCWSTR wszProperty, PBYTE pbData,
                                          DWORD cbData, PDWORD pdwDataLen, DWORD dwFlags);
// Last of the exports. C linkage keeps parameter types out of the symbol, so a lookup by plain
// name succeeds, but the linker can't notice a definition with different parameters.
VX_MD_EXPORT DWORD WINAPI CardSetProperty(PCARD_DATA pCardData, LPCWSTR wszProperty, PBYTE pbData,
                                          DWORD cbDataLen, DWORD dwFlags);

#ifdef __cplusplus
}
#endif
#endif  // VX_CARDMOD_NAMESPACE
