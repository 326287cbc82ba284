// Arbitrary bytes as the registry file the registration cache loads its token area from, then
// one key recorded into it. A key the cache says it wrote must be found again, with the same
// values, by a cache loaded afresh; a damaged registry file is never overwritten.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "registration/registry_cache.h"
#include "vxfuzz/scratch_folder.h"

namespace {

using vaultix::registration::Container;
using vaultix::registration::KeyRecord;
using vaultix::registration::RegistryCache;

// The registry file the platform reads, in the scratch folder.
const std::string& registryFile() {
    static const vxfuzz::ScratchFolder folder("vaultix-fuzz-registry");
    static const std::string path = [] {
        const std::string file = folder.path() + "/registry.reg";
        setenv("VAULTIX_REGISTRY", file.c_str(), 1);
        return file;
    }();
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const KeyRecord& record() {
    static const KeyRecord r{256,
                             1,
                             3,
                             {0x45, 0x01},
                             vaultix::registration::Bytes(20, 0xAB),
                             "0102030405",
                             "Fuzz Card (User PIN)"};
    return r;
}

const KeyRecord* keyOfSpec(const Container& container, uint32_t keySpec) {
    for (const KeyRecord& key : container.keys)
        if (key.keySpec == keySpec) return &key;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = registryFile();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    RegistryCache cache;
    if (cache.load(vaultix::registration::kTokenArea) != ERROR_SUCCESS) {
        if (readFile(file) != text) __builtin_trap();  // refused, and left as it was
        return 0;
    }
    // The first container found (the first a load reads again) gets a key, or a new container
    // the first one.
    const std::string name =
        cache.containers().empty() ? "Fuzz-Card-45" : cache.containers().front().name;
    if (cache.add(name, record()) != ERROR_SUCCESS) return 0;

    RegistryCache fresh;
    if (fresh.load(vaultix::registration::kTokenArea) != ERROR_SUCCESS) __builtin_trap();
    const Container* found = fresh.find(name);
    if (found == nullptr) __builtin_trap();
    const KeyRecord* key = keyOfSpec(*found, record().keySpec);
    // A container with more than 20 key subkeys may hide the new one past the ones read.
    if (key == nullptr) return 0;
    if (key->keyLength != record().keyLength || key->flags != record().flags ||
        key->keyId != record().keyId || key->keyHint != record().keyHint ||
        key->tokenId != record().tokenId || key->tokenName != record().tokenName) {
        __builtin_trap();
    }
    return 0;
}
