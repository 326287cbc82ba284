// mdhost: plays the Windows smart card host against a minidriver library and a card, through
// PC/SC or an in-process virtual card image. The PIN is read from the terminal without echo,
// or from standard input with --pin-stdin; never from the command line.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mdhost/card_session.h"
#include "mdhost/host_allocator.h"
#include "platform/virtual_reader.h"
#include "simcard/virtual_card.h"

using mdhost::Bytes;
using mdhost::CardSession;

namespace {

const char kUsage[] =
    "usage: mdhost [--library PATH] [--reader NAME | --image CARD.json] [--pin-stdin] VERB ...\n"
    "  readers                      list the readers\n"
    "  show                         the card, its containers, PIN and capabilities\n"
    "  read DIR|- FILE OUT          a virtual file to OUT (- for the root directory)\n"
    "  verify-pin                   verify the user PIN\n"
    "  change-pin                   change the user PIN (current, then new)\n"
    "  sign N sig|kx HASH IN OUT    sign the hash in IN with container N; HASH is one of\n"
    "                               md2 md4 md5 sha1 sha256 sha384 sha512 ssl3 (by aiHashAlg),\n"
    "                               pkcs1:NAME (padding information, NAME as MD2..SHA512 or\n"
    "                               null) or none (data of the modulus length unchanged);\n"
    "                               the signature is written big-endian\n"
    "  decrypt N IN OUT             the raw RSA block of the big-endian ciphertext in IN\n"
    "  conformance                  every host-visible check, as a pass/fail table\n";

const char kVirtualReader[] = "Vaultix Virtual Reader 0";

struct Options {
    std::string library = MDHOST_DEFAULT_LIBRARY;
    std::string reader;
    std::string image;
    bool pinStdin = false;
    std::vector<std::string> args;
};

// A PIN in memory, wiped when released.
struct Pin {
    Bytes value;
    ~Pin() {
        if (!value.empty()) OPENSSL_cleanse(value.data(), value.size());
    }
};

void ReadPinInto(const char* prompt, bool fromStdin, Pin* pin) {
    std::string line;
    if (fromStdin) {
        std::getline(std::cin, line);
    } else {
        std::fprintf(stderr, "%s", prompt);
        termios old{};
        const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
        if (tty) {
            termios quiet = old;
            quiet.c_lflag &= ~(tcflag_t)ECHO;
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        std::getline(std::cin, line);
        if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
    }
    pin->value.assign(line.begin(), line.end());
    OPENSSL_cleanse(line.data(), line.size());
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)data.data(), (std::streamsize)data.size());
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02X", x);
        s += buf;
    }
    return s;
}

std::string Utf16ToAscii(const uint8_t* p, size_t chars) {
    std::string s;
    for (size_t i = 0; i < chars && (p[2 * i] | p[2 * i + 1]) != 0; ++i)
        s += (char)p[2 * i];
    return s;
}

struct MapRecord {
    std::string name;
    int flags, sigBits, kxBits;
};

std::vector<MapRecord> DecodeMap(const Bytes& map) {
    std::vector<MapRecord> records;
    for (size_t at = 0; at + 86 <= map.size(); at += 86) {
        const uint8_t* r = map.data() + at;
        records.push_back({Utf16ToAscii(r, 40), r[80], r[82] | r[83] << 8, r[84] | r[85] << 8});
    }
    return records;
}

// The hash choices of the sign verb.
struct HashChoice {
    const char* name;
    ALG_ID alg;
    const char16_t* padName;
    const char* digest;
    size_t length;
};

const HashChoice kHashChoices[] = {
    {"md2", CALG_MD2, u"MD2", nullptr, 16},
    {"md4", CALG_MD4, u"MD4", nullptr, 16},
    {"md5", CALG_MD5, u"MD5", "MD5", 16},
    {"sha1", CALG_SHA1, u"SHA1", "SHA1", 20},
    {"sha256", CALG_SHA_256, u"SHA256", "SHA256", 32},
    {"sha384", CALG_SHA_384, u"SHA384", "SHA384", 48},
    {"sha512", CALG_SHA_512, u"SHA512", "SHA512", 64},
};

Bytes SignWith(CardSession& s, BYTE container, DWORD spec, const std::string& hash,
               const Bytes& data) {
    if (hash == "none") return s.Sign(container, spec, 0, nullptr, true, data);
    if (hash == "ssl3") return s.Sign(container, spec, CALG_SSL3_SHAMD5, nullptr, false, data);
    if (hash.rfind("pkcs1:", 0) == 0) {
        std::string name = hash.substr(6);
        std::u16string wide(name.begin(), name.end());
        if (name == "null") wide.clear();
        return s.Sign(container, spec, 0, &wide, false, data);
    }
    for (const HashChoice& h : kHashChoices)
        if (hash == h.name) return s.Sign(container, spec, h.alg, nullptr, false, data);
    throw std::runtime_error("unknown hash " + hash);
}

int Show(CardSession& s) {
    const Bytes cardid = s.ReadFile("", "cardid");
    std::printf("ATR:       %s\n", Hex(s.Atr()).c_str());
    std::printf("cardid:    %s\n", Hex(cardid).c_str());
    const Bytes apps = s.ReadFile("", "cardapps");
    std::printf("cardapps:  %.4s\n", (const char*)apps.data());
    int count = 0;
    for (const MapRecord& r : DecodeMap(s.ReadFile("mscp", "cmapfile"))) {
        if (r.flags == 0) continue;
        Bytes sig, kx;
        s.ContainerKeys((BYTE)count, &sig, &kx);
        std::printf(
            "container %d: %s flags %d  signature %d bits  key exchange %d bits  "
            "(blobs %zu/%zu bytes)\n",
            count, r.name.c_str(), r.flags, r.sigBits, r.kxBits, sig.size(), kx.size());
        ++count;
    }
    PIN_INFO pin{};
    DWORD len = 0;
    if (s.Data()->pfnCardGetProperty(s.Data(), CP_CARD_PIN_INFO, (PBYTE)&pin, sizeof pin, &len,
                                     1) == 0)
        std::printf("user PIN:  type %d purpose %d cache policy %d\n", (int)pin.PinType,
                    (int)pin.PinPurpose, (int)pin.PinCachePolicy.PinCachePolicyType);
    CARD_CAPABILITIES caps{};
    caps.dwVersion = 1;
    if (s.Data()->pfnCardQueryCapabilities(s.Data(), &caps) == 0)
        std::printf("capabilities: certificate compression %d, key generation %d\n",
                    caps.fCertificateCompression, caps.fKeyGen);
    return 0;
}

// ---- conformance ----

struct Table {
    int failed = 0, passed = 0;
    void Row(const std::string& check, bool ok, const std::string& detail = "") {
        std::printf("%-58s %s%s%s\n", check.c_str(), ok ? "PASS" : "FAIL",
                    detail.empty() ? "" : "  ", detail.c_str());
        ok ? ++passed : ++failed;
    }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PkeyPtr CertKey(const Bytes& der) {
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, (long)der.size()),
                                                     X509_free);
    return PkeyPtr(cert ? X509_get_pubkey(cert.get()) : nullptr, EVP_PKEY_free);
}

Bytes PublicRaw(EVP_PKEY* key, const Bytes& in, int padding) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                    EVP_PKEY_CTX_free);
    size_t len = 0;
    if (padding == RSA_NO_PADDING) {
        if (EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
            EVP_PKEY_verify_recover(ctx.get(), nullptr, &len, in.data(), in.size()) != 1)
            return {};
        Bytes out(len);
        if (EVP_PKEY_verify_recover(ctx.get(), out.data(), &len, in.data(), in.size()) != 1)
            return {};
        out.resize(len);
        return out;
    }
    if (EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &len, in.data(), in.size()) != 1)
        return {};
    Bytes out(len);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &len, in.data(), in.size()) != 1) return {};
    out.resize(len);
    return out;
}

Bytes Modulus(EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key, "n", &n);
    Bytes out(n ? (size_t)BN_num_bytes(n) : 0);
    if (n) BN_bn2bin(n, out.data());
    BN_free(n);
    return out;
}

void CheckRefusals(CardSession& s, Table& t) {
    PCARD_DATA d = s.Data();
    struct Refusal {
        const char* name;
        DWORD rc;
    };
    const Refusal refusals[] = {
        {"CardWriteFile", d->pfnCardWriteFile(d, nullptr, nullptr, 0, nullptr, 0)},
        {"CardCreateFile", d->pfnCardCreateFile(d, nullptr, nullptr, 0, InvalidAc)},
        {"CardDeleteFile", d->pfnCardDeleteFile(d, nullptr, nullptr, 0)},
        {"CardEnumFiles", d->pfnCardEnumFiles(d, nullptr, nullptr, nullptr, 0)},
        {"CardCreateContainer", d->pfnCardCreateContainer(d, 0, 0, 0, 0, nullptr)},
        {"CardDeleteContainer", d->pfnCardDeleteContainer(d, 0, 0)},
        {"CardGetChallenge", d->pfnCardGetChallenge(d, nullptr, nullptr)},
        {"CardUnblockPin", d->pfnCardUnblockPin(d, nullptr, nullptr, 0, nullptr, 0, 0, 0)},
    };
    for (const Refusal& r : refusals)
        t.Row(std::string("refused: ") + r.name, r.rc == (DWORD)SCARD_E_UNSUPPORTED_FEATURE);
}

void CheckFiles(CardSession& s, Table& t, std::vector<MapRecord>* containers) {
    const struct {
        const char* dir;
        const char* name;
        size_t size;
    } files[] = {
        {"", "cardid", 16}, {"", "cardcf", 6}, {"", "cardapps", 8}, {"mscp", "cmapfile", 2752}};
    for (const auto& f : files) {
        size_t got = 0;
        try {
            got = s.ReadFile(f.dir, f.name).size();
        } catch (const std::exception&) {
        }
        t.Row(std::string("file size: ") + f.name + " = " + std::to_string(f.size), got == f.size);
    }
    const Bytes cardid = s.ReadFile("", "cardid");
    for (const MapRecord& r : DecodeMap(s.ReadFile("mscp", "cmapfile")))
        if (r.flags != 0) containers->push_back(r);
    CARD_FREE_SPACE_INFO free{};
    s.Data()->pfnCardQueryFreeSpace(s.Data(), 0, &free);
    t.Row("map records = containers (" + std::to_string(containers->size()) + ")",
          free.dwMaxKeyContainers == containers->size());
    for (size_t i = 0; i < containers->size(); ++i) {
        const MapRecord& r = (*containers)[i];
        char expect[32];
        std::snprintf(expect, sizeof expect, "CT_%s_%02X",
                      Hex(Bytes(cardid.begin(), cardid.begin() + 6)).c_str(), (unsigned)i);
        t.Row(
            "map record " + std::to_string(i) + ": name, flags, one key",
            r.name == expect && r.flags == (i == 0 ? 3 : 1) && (r.sigBits == 0) != (r.kxBits == 0));
    }
}

void CheckContainer(CardSession& s, Table& t, BYTE i, const MapRecord& r) {
    const bool sig = r.sigBits != 0;
    char name[8];
    std::snprintf(name, sizeof name, "%s%02X", sig ? "ksc" : "kxc", i);
    const std::string prefix = "container " + std::to_string(i) + ": ";
    Bytes cert;
    try {
        cert = s.ReadFile("mscp", name);
    } catch (const std::exception& e) {
        t.Row(prefix + "certificate " + name, false, e.what());
        return;
    }
    PkeyPtr key = CertKey(cert);
    t.Row(prefix + "certificate " + name + " decodes", key != nullptr);
    if (!key) return;
    Bytes sigBlob, kxBlob;
    s.ContainerKeys(i, &sigBlob, &kxBlob);
    const Bytes& blob = sig ? sigBlob : kxBlob;
    const Bytes n = Modulus(key.get());
    // PUBLICKEYBLOB: 8-byte header, RSAPUBKEY (12 bytes), modulus little-endian.
    bool match = blob.size() == 20 + n.size() && (sig ? kxBlob.empty() : sigBlob.empty());
    for (size_t k = 0; match && k < n.size(); ++k)
        match = blob[20 + k] == n[n.size() - 1 - k];
    t.Row(prefix + "public key blob matches the certificate", match);
    const DWORD spec = sig ? AT_SIGNATURE : AT_KEYEXCHANGE;
    for (const HashChoice& h : kHashChoices) {
        Bytes hash(h.length, 0x5A);
        bool ok = false;
        try {
            Bytes block =
                PublicRaw(key.get(), s.Sign(i, spec, h.alg, nullptr, false, hash), RSA_NO_PADDING);
            ok = block.size() == n.size() && block[0] == 0 && block[1] == 1 &&
                 std::equal(hash.rbegin(), hash.rend(), block.rbegin());
        } catch (const std::exception&) {
        }
        t.Row(prefix + "sign " + h.name + " round trip", ok);
    }
    if (sig) return;
    const Bytes message = {'v', 'a', 'u', 'l', 't', 'i', 'x'};
    bool ok = false;
    try {
        Bytes block = s.Decrypt(i, PublicRaw(key.get(), message, RSA_PKCS1_PADDING));
        ok = block.size() == n.size() && block[1] == 2 &&
             std::equal(message.rbegin(), message.rend(), block.rbegin());
    } catch (const std::exception&) {
    }
    t.Row(prefix + "decrypt round trip", ok);
}

int Conformance(const mdhost::MinidriverLibrary& lib, const std::string& reader, const Pin& pin) {
    Table t;
    {
        CardSession s(lib, reader);
        CheckRefusals(s, t);
        std::vector<MapRecord> containers;
        CheckFiles(s, t, &containers);
        DWORD attempts = 0;
        t.Row("verify PIN", s.VerifyPin(pin.value, &attempts) == 0);
        for (size_t i = 0; i < containers.size(); ++i)
            CheckContainer(s, t, (BYTE)i, containers[i]);
        t.Row("CardDeleteContext", s.Close() == 0);
    }
    t.Row("no leaked host allocation",
          mdhost::HostAllocator::LiveBlocks() == 0 && mdhost::HostAllocator::BadFrees() == 0);
    std::printf("%d passed, %d failed\n", t.passed, t.failed);
    return t.failed == 0 ? 0 : 1;
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--library" && i + 1 < argc)
            o.library = argv[++i];
        else if (a == "--reader" && i + 1 < argc)
            o.reader = argv[++i];
        else if (a == "--image" && i + 1 < argc)
            o.image = argv[++i];
        else if (a == "--pin-stdin")
            o.pinStdin = true;
        else
            o.args.push_back(a);
    }
    return o;
}

const char* Need(const Options& o, size_t n) {
    if (o.args.size() < n + 1)
        throw std::runtime_error(std::string("missing arguments\n") + kUsage);
    return o.args[n].c_str();
}

int Run(Options& o) {
    if (o.args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string verb = o.args[0];
    if (!o.image.empty()) {
        platform::attach_virtual_reader(kVirtualReader, simcard::VirtualCard::open(o.image));
        if (o.reader.empty()) o.reader = kVirtualReader;
    }
    if (verb == "readers") {
        for (const std::string& r : mdhost::ListReaders())
            std::printf("%s\n", r.c_str());
        return 0;
    }
    if (o.reader.empty()) {
        std::vector<std::string> readers = mdhost::ListReaders();
        if (readers.empty()) throw std::runtime_error("no reader");
        o.reader = readers[0];
    }
    mdhost::MinidriverLibrary lib(o.library);
    if (verb == "conformance") {
        Pin pin;
        ReadPinInto("PIN: ", o.pinStdin, &pin);
        return Conformance(lib, o.reader, pin);
    }
    CardSession s(lib, o.reader);
    if (verb == "show") return Show(s);
    if (verb == "read") {
        std::string dir = Need(o, 1);
        WriteAll(Need(o, 3), s.ReadFile(dir == "-" ? "" : dir, Need(o, 2)));
        return 0;
    }
    Pin pin;
    ReadPinInto("PIN: ", o.pinStdin, &pin);
    DWORD attempts = 0;
    if (verb == "change-pin") {
        Pin next;
        ReadPinInto("New PIN: ", o.pinStdin, &next);
        DWORD rc = s.ChangePin(pin.value, next.value, &attempts);
        std::printf("change PIN: 0x%08X attempts left %d\n", (unsigned)rc, (int)attempts);
        return rc == 0 ? 0 : 1;
    }
    DWORD rc = s.VerifyPin(pin.value, &attempts);
    std::printf("verify PIN: 0x%08X attempts left %d\n", (unsigned)rc, (int)attempts);
    if (rc != 0 || verb == "verify-pin") return rc == 0 ? 0 : 1;
    if (verb == "sign") {
        const std::string spec = Need(o, 2);
        Bytes sig =
            SignWith(s, (BYTE)std::stoi(Need(o, 1)), spec == "kx" ? AT_KEYEXCHANGE : AT_SIGNATURE,
                     Need(o, 3), ReadAll(Need(o, 4)));
        WriteAll(Need(o, 5), sig);
        std::printf("signature: %zu bytes\n", sig.size());
        return 0;
    }
    if (verb == "decrypt") {
        Bytes plain = s.Decrypt((BYTE)std::stoi(Need(o, 1)), ReadAll(Need(o, 2)));
        WriteAll(Need(o, 3), plain);
        OPENSSL_cleanse(plain.data(), plain.size());
        std::printf("decrypted: %zu bytes\n", plain.size());
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mdhost: %s\n", e.what());
        return 1;
    }
}
