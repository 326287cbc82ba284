// Shared pieces of the CryptoAPI tests: real OpenSSL-made certificates, handle owners, a
// temporary folder and the openssl command.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "testing/temp_dir.h"

namespace crypt_test {

using Bytes = std::vector<BYTE>;

struct CertOptions {
    std::string commonName = "Vaultix Test";
    std::string serialHex = "01";
    std::string notBefore = "20240102030405Z";
    std::string notAfter = "20340102030405Z";
    int bits = 2048;
    bool caConstraint = false;  // adds a critical basicConstraints CA:TRUE
    std::string keyUsage = "";  // when set, a keyUsage extension in openssl's words
};

// A self-signed DER certificate with an RSA key of options.bits (keys are made once per size).
Bytes makeCertificate(const CertOptions& options);

// DER tag-length-value, for hand-made encodings.
Bytes tlv(BYTE tag, const Bytes& contents);
Bytes concat(std::initializer_list<Bytes> parts);

std::string hexUpper(const Bytes& bytes);
Bytes reversed(Bytes bytes);
uint64_t ticksOf(const FILETIME& t);

struct ContextFree {
    void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
using ContextPtr = std::unique_ptr<const CERT_CONTEXT, ContextFree>;

struct StoreClose {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
using StorePtr = std::unique_ptr<void, StoreClose>;

ContextPtr createContext(const Bytes& der);
StorePtr openMemoryStore();

Bytes readFile(const std::filesystem::path& path);

// Runs a shell command; returns its standard output, and its exit status through `status`.
std::string runCommand(const std::string& command, int* status);

}  // namespace crypt_test
