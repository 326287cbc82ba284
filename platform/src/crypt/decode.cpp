// CryptDecodeObject: the struct types the kit decodes, one table row each.
#include "crypt/encoding.h"
#include "crypt/error.h"
#include "crypt/output.h"
#include "crypt/rsa_blob.h"
#include "crypt/type_id.h"

namespace vaultix::crypt {
namespace {

using Decoder = std::variant<Bytes, LONG> (*)(const BYTE* der, size_t size);

struct StructType {
    TypeId id;
    Decoder decode;
};

// szOID_RSA_RSA names the same decoding as RSA_CSP_PUBLICKEYBLOB.
const StructType kStructTypes[] = {
    {{reinterpret_cast<uintptr_t>(RSA_CSP_PUBLICKEYBLOB), "1.2.840.113549.1.1.1"},
     rsaPublicKeyBlob},
};

const StructType* structTypeFor(LPCSTR name) {
    for (const StructType& type : kStructTypes) {
        if (matchesTypeId(name, type.id)) return &type;
    }
    return nullptr;
}

}  // namespace
}  // namespace vaultix::crypt

BOOL WINAPI CryptDecodeObject(DWORD dwCertEncodingType, LPCSTR lpszStructType,
                              const BYTE* pbEncoded, DWORD cbEncoded, DWORD /*dwFlags*/,
                              void* pvStructInfo, DWORD* pcbStructInfo) {
    using namespace vaultix::crypt;
    if (!isX509Encoding(dwCertEncodingType) || pcbStructInfo == nullptr ||
        (pbEncoded == nullptr && cbEncoded != 0)) {
        return failWith(E_INVALIDARG);
    }
    const StructType* type = structTypeFor(lpszStructType);
    // Windows' answer when no decoder is registered for the type.
    if (type == nullptr) return failWith(ERROR_FILE_NOT_FOUND);
    return guarded<BOOL>(FALSE, [&] {
        const auto decoded = type->decode(pbEncoded, cbEncoded);
        if (const LONG* error = std::get_if<LONG>(&decoded)) return failWith(*error);
        return copyOut(std::get<Bytes>(decoded), pvStructInfo, pcbStructInfo);
    });
}
