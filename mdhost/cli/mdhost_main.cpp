// mdhost: plays the Windows smart card host against a minidriver library and a card, through
// PC/SC or an in-process virtual card image. The PIN is read from the terminal without echo,
// or from standard input with --pin-stdin; never from the command line.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "card_facts.h"
#include "conformance.h"
#include "image_card.h"
#include "mdhost/card_session.h"
#include "pin_input.h"
#include "registered_library.h"

using namespace mdhost;

namespace {

// The reader --image puts its card into.
const char kImageReader[] = "Vaultix Virtual Reader 0";

const char kUsage[] =
    "usage: mdhost [--library PATH | --registered] [--reader NAME | --image CARD.json]\n"
    "              [--pin-stdin] VERB ...\n"
    "  --registered                 the library the smart card registration names for the card\n"
    "  readers                      list the readers\n"
    "  show                         the card, its containers with their public key blobs, PIN\n"
    "                               and capabilities\n"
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

// The command line as parsed. Run later fills the gaps: an empty library means the registered one,
// and an empty reader means the image's reader or the first one listed. args[0] is the verb.
struct Options {
    std::string library = MDHOST_DEFAULT_LIBRARY;
    std::string reader;
    std::string image;
    bool pinStdin = false;
    std::vector<std::string> args;
};

// What each verb takes; the command line is checked against this before any card is touched, so
// that a mistyped command never costs a PIN try.
struct Verb {
    const char* name;
    size_t arguments;  // exactly this many after the verb
};
// The counts must match the Arg indexes used in Run and RunWithPin: sign reads arguments 1 to 5,
// so its entry says 5.
constexpr Verb kVerbs[] = {
    {"readers", 0},    {"show", 0}, {"read", 3},    {"verify-pin", 0},
    {"change-pin", 0}, {"sign", 5}, {"decrypt", 3}, {"conformance", 0},
};

// A command line that does not fit: reported with the usage, exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being noreturn, it lets callers go on as if the refused case could not occur, as
// CheckCommandLine does with a null verb.
[[noreturn]] void Refuse(const std::string& why) {
    throw UsageError(why);
}

// A container index: a decimal number up to 255.
BYTE ContainerIndex(const std::string& text) {
    // The tests run left to right, so std::stoi sees only one to three digits and cannot throw or
    // overflow. 007 gives 7; 256 is refused by the last test.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > 255)
        Refuse("not a container number: " + text);
    return (BYTE)std::stoi(text);
}

// Accepts the spellings that SignWith handles, so the two must change together. rfind at position
// 0 is a prefix test: whatever follows pkcs1: is accepted here.
bool KnownHash(const std::string& hash) {
    if (hash == "none" || hash == "ssl3" || hash.rfind("pkcs1:", 0) == 0) return true;
    for (const HashChoice& h : kHashChoices)
        if (hash == h.name) return true;
    return false;
}

// The verb of the command line, with its arguments checked.
const Verb& CheckCommandLine(const Options& o) {
    // Must come first: the lookup reads args[0], and the counts below subtract one from the size,
    // which would wrap at zero.
    if (o.args.empty()) Refuse("no verb given");
    const Verb* verb = nullptr;
    // Points into the static table, so the returned reference stays valid.
    for (const Verb& v : kVerbs)
        if (o.args[0] == v.name) verb = &v;
    if (verb == nullptr) Refuse("unknown verb: " + o.args[0]);
    if (o.args.size() - 1 < verb->arguments) Refuse("missing arguments");
    if (o.args.size() - 1 > verb->arguments) Refuse("unexpected argument: " + o.args.back());
    const std::string name = verb->name;
    // Called only for its refusal; RunWithPin converts the number again when it needs the value.
    if (name == "sign" || name == "decrypt") ContainerIndex(o.args[1]);
    if (name == "sign") {
        if (o.args[2] != "sig" && o.args[2] != "kx") Refuse("not sig or kx: " + o.args[2]);
        if (!KnownHash(o.args[3])) Refuse("unknown hash " + o.args[3]);
    }
    return *verb;
}

// Binary mode keeps every byte as it is. An empty file gives empty Bytes, not an error.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)data.data(), (std::streamsize)data.size());
    // One test after the write also catches a file that could not be opened, since writing to a
    // failed stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Maps the HASH word to one of the three ways of naming a hash: an algorithm id, a padding
// information name, or neither, with the data passed on unchanged.
Bytes SignWith(CardSession& s, BYTE container, DWORD spec, const std::string& hash,
               const Bytes& data) {
    if (hash == "none") return s.Sign(container, spec, 0, nullptr, true, data);
    if (hash == "ssl3") return s.Sign(container, spec, CALG_SSL3_SHAMD5, nullptr, false, data);
    if (hash.rfind("pkcs1:", 0) == 0) {
        // Drops the six characters of pkcs1: and widens the rest one by one, so pkcs1:SHA256
        // passes the name SHA256 with algorithm id 0.
        std::string name = hash.substr(6);
        std::u16string wide(name.begin(), name.end());
        // The name becomes empty but its address is still passed, which keeps this case apart from
        // the nullptr of the other branches.
        if (name == "null") wide.clear();
        return s.Sign(container, spec, 0, &wide, false, data);
    }
    for (const HashChoice& h : kHashChoices)
        if (hash == h.name) return s.Sign(container, spec, h.alg, nullptr, false, data);
    throw std::runtime_error("unknown hash " + hash);
}

// The number shown, and used to ask for the keys, counts used records only; a record with zero
// flags does not advance it.
void ShowContainers(CardSession& s) {
    int count = 0;
    for (const MapRecord& r : DecodeMap(s.ReadFile("mscp", "cmapfile"))) {
        if (r.flags == 0) continue;
        Bytes sig, kx;
        s.ContainerKeys((BYTE)count, &sig, &kx);
        std::printf(
            "container %d: %s flags %d  signature %d bits  key exchange %d bits  "
            "(blobs %zu/%zu bytes)\n",
            count, r.name.c_str(), r.flags, r.sigBits, r.kxBits, sig.size(), kx.size());
        if (!sig.empty()) std::printf("  signature blob:    %s\n", Hex(sig).c_str());
        if (!kx.empty()) std::printf("  key exchange blob: %s\n", Hex(kx).c_str());
        ++count;
    }
}

int Show(CardSession& s) {
    std::printf("ATR:       %s\n", Hex(s.Atr()).c_str());
    std::printf("cardid:    %s\n", Hex(s.ReadFile("", "cardid")).c_str());
    const Bytes apps = s.ReadFile("", "cardapps");
    // The file's bytes carry no terminating zero, so the precision limits printing to four
    // characters, or fewer when the file is shorter.
    std::printf("cardapps:  %.*s\n", (int)std::min<size_t>(apps.size(), 4),
                (const char*)apps.data());
    ShowContainers(s);
    PIN_INFO pin{};
    DWORD len = 0;
    if (s.Data()->pfnCardGetProperty(s.Data(), CP_CARD_PIN_INFO, (PBYTE)&pin, sizeof pin, &len,
                                     1) == 0)
        std::printf("user PIN:  type %d purpose %d cache policy %d\n", (int)pin.PinType,
                    (int)pin.PinPurpose, (int)pin.PinCachePolicy.PinCachePolicyType);
    CARD_CAPABILITIES caps{};
    // The version is set before the call because the caller states which structure layout it
    // expects.
    caps.dwVersion = 1;
    if (s.Data()->pfnCardQueryCapabilities(s.Data(), &caps) == 0)
        std::printf("capabilities: certificate compression %d, key generation %d\n",
                    caps.fCertificateCompression, caps.fKeyGen);
    return 0;
}

// Options may stand before or after the verb, and the later of --library and --registered wins. An
// option that needs a value but is the last word falls through to args and is treated as a verb or
// argument.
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
        else if (a == "--registered")
            o.library.clear();
        else if (a == "--pin-stdin")
            o.pinStdin = true;
        else
            o.args.push_back(a);
    }
    return o;
}

// Argument n of the command line (0 is the verb), which CheckCommandLine has seen.
const std::string& Arg(const Options& o, size_t n) {
    return o.args.at(n);
}

// The verbs that need the PIN verified first. `input` is the file sign and decrypt work on,
// read before the card is touched.
int RunWithPin(CardSession& s, const Options& o, const std::string& verb, const Bytes& input) {
    Pin pin;
    ReadPin("PIN: ", o.pinStdin, &pin);
    DWORD attempts = 0;
    // The current PIN goes straight to ChangePin with the new one, without a separate
    // verification. With --pin-stdin the current PIN has to come first.
    if (verb == "change-pin") {
        Pin next;
        ReadPin("New PIN: ", o.pinStdin, &next);
        DWORD rc = s.ChangePin(pin.bytes(), next.bytes(), &attempts);
        std::printf("change PIN: 0x%08X attempts left %d\n", (unsigned)rc, (int)attempts);
        return rc == 0 ? 0 : 1;
    }
    DWORD rc = s.VerifyPin(pin.bytes(), &attempts);
    std::printf("verify PIN: 0x%08X attempts left %d\n", (unsigned)rc, (int)attempts);
    // Ends here for a failed verification under any verb, so signing and decryption run only after
    // success, and also for verify-pin, which has nothing more to do.
    if (rc != 0 || verb == "verify-pin") return rc == 0 ? 0 : 1;
    if (verb == "sign") {
        // Follows the usage order N, sig|kx, HASH, IN, OUT as arguments 1 to 5. Argument 4 is
        // skipped because Run has already read it into input.
        Bytes sig = SignWith(s, ContainerIndex(Arg(o, 1)),
                             Arg(o, 2) == "kx" ? AT_KEYEXCHANGE : AT_SIGNATURE, Arg(o, 3), input);
        WriteAll(Arg(o, 5), sig);
        std::printf("signature: %zu bytes\n", sig.size());
        return 0;
    }
    Bytes plain = s.Decrypt(ContainerIndex(Arg(o, 1)), input);
    WriteAll(Arg(o, 3), plain);
    // Wipes the decrypted bytes once they are written. The vector keeps its size, so the count
    // printed next is still right.
    SecureZeroMemory(plain.data(), plain.size());
    std::printf("decrypted: %zu bytes\n", plain.size());
    return 0;
}

// Goes from what needs no card to what does: check the words, read the input, find the reader,
// load the library, open the session. Options are taken by non-const reference because the
// defaults are filled in on the way.
int Run(Options& o) {
    const Verb& checked = CheckCommandLine(o);
    const std::string verb = checked.name;
    Bytes input;
    // A missing input file therefore ends the run before the PIN is asked for.
    if (verb == "sign") input = ReadAll(Arg(o, 4));
    if (verb == "decrypt") input = ReadAll(Arg(o, 2));
    // Attached before any ListReaders call, so the image's reader can appear in the list. A name
    // given with --reader is kept.
    if (!o.image.empty()) {
        AttachImageCard(kImageReader, o.image);
        if (o.reader.empty()) o.reader = kImageReader;
    }
    // Returns before a library is loaded, so listing readers works without one.
    if (verb == "readers") {
        for (const std::string& r : ListReaders())
            std::printf("%s\n", r.c_str());
        return 0;
    }
    if (o.reader.empty()) {
        std::vector<std::string> readers = ListReaders();
        if (readers.empty()) throw std::runtime_error("no reader");
        o.reader = readers[0];
    }
    // Needs the reader settled above, because the registration is looked up for the card in it.
    if (o.library.empty()) o.library = RegisteredLibrary(o.reader);
    // Declared before the session, so it is destroyed after the session that uses it.
    MinidriverLibrary lib(o.library);
    // Handled before the session below is opened, because Conformance opens and closes its own to
    // check for leaks.
    if (verb == "conformance") {
        Pin pin;
        ReadPin("PIN: ", o.pinStdin, &pin);
        return Conformance(lib, o.reader, pin);
    }
    CardSession s(lib, o.reader);
    if (verb == "show") return Show(s);
    if (verb == "read") {
        const std::string& dir = Arg(o, 1);
        WriteAll(Arg(o, 3), s.ReadFile(dir == "-" ? "" : dir, Arg(o, 2)));
        return 0;
    }
    return RunWithPin(s, o, verb, input);
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    // UsageError is caught ahead of std::exception, from which it derives; the other way round, a
    // mistyped command would exit with 1 and print no usage.
    try {
        return Run(o);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mdhost: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mdhost: %s\n", e.what());
        return 1;
    }
}
