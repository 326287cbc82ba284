// Reading certificates and whole files of a bound card.
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "p15_state.h"
#include "pkcs15/der.h"

using namespace cardlib;

namespace {

// Reads files from the card into memory the caller then owns. read_path selects the path and
// passes the size learned there to read_whole; the exported readers copy the result into malloc
// blocks and set their outputs only on success. Certificates are released through
// sc_pkcs15_free_certificate.
int read_path(sc_pkcs15_card_t* p15, const sc_path_t& path, Bytes& out) {
    if (!p15 || p15->magic != SC_PKCS15_CARD_MAGIC) return SC_ERROR_INVALID_ARGUMENTS;
    std::optional<size_t> size;
    int r = select_path(p15->card, path, &size);
    if (r < 0) return r;
    return read_whole(p15->card, size, out);
}

}  // namespace

extern "C" int sc_pkcs15_read_file(sc_pkcs15_card_t* p15card, const sc_path_t* path, u8** buf,
                                   size_t* buflen) {
    if (!path || !buf || !buflen) return SC_ERROR_INVALID_ARGUMENTS;
    Bytes data;
    int r = read_path(p15card, *path, data);
    if (r < 0) return r;
    // malloc(0) may return null, which would look like running out of memory, so an empty file
    // gets a one-byte block and a buflen of 0.
    u8* block = static_cast<u8*>(malloc(data.empty() ? 1 : data.size()));
    if (!block) return SC_ERROR_OUT_OF_MEMORY;
    if (!data.empty()) memcpy(block, data.data(), data.size());
    *buf = block;
    *buflen = data.size();
    return SC_SUCCESS;
}

extern "C" int sc_pkcs15_read_certificate(sc_pkcs15_card_t* p15card,
                                          const sc_pkcs15_cert_info_t* info,
                                          sc_pkcs15_cert_t** out) {
    if (!info || !out) return SC_ERROR_INVALID_ARGUMENTS;
    Bytes data;
    int r = read_path(p15card, info->path, data);
    if (r < 0) return r;
    // Files may be larger than the certificate: keep exactly the one DER element.
    pkcs15::der::Reader reader(data);
    auto element = reader.next();
    if (!element || element->tag != pkcs15::der::kSequence) return SC_ERROR_INVALID_ASN1_OBJECT;
    auto* cert = new (std::nothrow) sc_pkcs15_cert_t{};
    u8* der = static_cast<u8*>(malloc(element->whole.size()));
    // Both allocations are tried first; delete and free accept null, so one branch covers either
    // failure.
    if (!cert || !der) {
        delete cert;
        free(der);
        return SC_ERROR_OUT_OF_MEMORY;
    }
    // element is a view of data, which ends with this function, hence the copy. A header of 30 82
    // 03 00 gives 4 + 768 = 772 bytes, whatever follows in the file.
    memcpy(der, element->whole.data(), element->whole.size());
    cert->data = der;
    cert->data_len = element->whole.size();
    *out = cert;
    return SC_SUCCESS;
}

extern "C" void sc_pkcs15_free_certificate(sc_pkcs15_cert_t* cert) {
    if (!cert) return;
    // data came from malloc and the struct from new, so each needs its own release.
    free(cert->data);
    delete cert;
}
