// The damaged-card campaign: every kind of damaged or crowded card (testing/damaged_cards.h)
// against every command of `vaultix --image`, judged by the card-data rule:
//   1. a read never changes the card;
//   2. a refused write leaves the card as it was;
//   3. a file any entry names is never overwritten, reused or deleted unless the user removed
//      that object;
//   4. a successful write leaves every container ROMINI served still served, with the same
//      certificate, still pairing, except what the user removed;
//   5. "No errors founds" only when ROMINI serves the card and each container pairs.
// ROMINI (loaded in process) judges each card once before, and after each successful write.
// Each test runs one family of commands over every kind, prints the table of counts and the
// faults, and fails on any fault.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cardtool_test/environment.h"
#include "cardtool_test/romini_view.h"
#include "pkcs15/codec.h"
#include "platform/virtual_reader.h"
#include "simcard/card_image.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/card_files.h"
#include "testing/cards.h"
#include "testing/certificates.h"
#include "testing/damaged_cards.h"
#include "testing/pkcs12_files.h"

namespace fs = std::filesystem;
using simcard::Bytes;
using simcard::CardModel;

namespace {

// Every judgement attaches its card under this one name, so judge() has to detach it again before
// the next card comes.
const char kReader[] = "Campaign Reader";
// Has to agree with the "45" in the arguments of the delete and update commands, since the oracle
// works out from it what those may touch.
const Bytes kId = {0x45};  // the key the writes name

// --- ROMINI's view --------------------------------------------------------------------------

struct Container {
    Bytes certificate;
    bool pairs = false;
};

// What ROMINI made of one card: either a refusal with its reason, or the list of containers it
// serves. A Romini taken before a write is compared with one taken after it.
struct Romini {
    bool acquired = false;
    std::string why;  // when not acquired
    std::vector<Container> containers;
    // An acquired card without containers counts as good, because there is nothing on it that
    // fails to pair.
    bool good() const {
        if (!acquired) return false;
        for (const auto& c : containers)
            if (!c.pairs) return false;
        return true;
    }
    // Containers are matched by the exact bytes of the certificate, not by position or name, so
    // they can be found again after a write has reordered them. The pointer leads into containers
    // and lives no longer than this object.
    const Container* serving(const Bytes& cert) const {
        for (const auto& c : containers)
            if (c.certificate == cert) return &c;
        return nullptr;
    }
    std::string text() const {
        if (!acquired) return "ROMINI refuses the card (" + why + ")";
        int bad = 0;
        for (const auto& c : containers)
            bad += !c.pairs;
        return "ROMINI serves " + std::to_string(containers.size()) + " container(s), " +
               std::to_string(bad) + " not pairing";
    }
};

// Puts the card in a virtual reader, asks ROMINI for its containers and tests the pairing of each.
// A refusal arrives as an exception and becomes a result, so the detach below is reached in that
// case too.
Romini judge(const CardModel& card) {
    Romini r;
    platform::attach_virtual_reader(kReader, std::make_shared<simcard::VirtualCard>(card));
    try {
        for (const auto& c : cardtool_test::rominiContainers(kReader))
            r.containers.push_back({Bytes(c.certificate.begin(), c.certificate.end()),
                                    cardtool_test::rominiPairs(kReader, c)});
        r.acquired = true;
    } catch (const std::exception& e) {
        r.why = e.what();
        // The exception may come after some containers were already added; a refused card must not
        // show half a list.
        r.containers.clear();
    }
    platform::detach_virtual_reader(kReader);
    return r;
}

// --- the commands -----------------------------------------------------------------------------

enum class Family { Reads, Check, Import, KeyWrites };
// Selects the rules a run is judged by, while Family only selects the test it belongs to. Read and
// Check must leave the card alone; the other four may write.
enum class Kind { Read, Check, Fix, Import, Delete, Update };

struct Command {
    const char* name;
    Family family;
    Kind kind;
    std::vector<std::string> args;  // "{out}", "{p12}", "{renewed}" filled in
    // Becomes the whole standard input of the run. The import reads two secrets from it, one a
    // line: first the PKCS#12 password, which has to be the one inputs() writes the file with,
    // then the PIN.
    const char* input;
    // Handed to the check of unused files, so that only the run with --delete-keys is judged with
    // it set.
    bool deleteKeys = false;
};

const Command kCommands[] = {
    {"list", Family::Reads, Kind::Read, {"list"}, ""},
    {"show 45", Family::Reads, Kind::Read, {"show", "45"}, ""},
    {"save 45", Family::Reads, Kind::Read, {"save", "45", "{out}"}, ""},
    {"register", Family::Reads, Kind::Read, {"register"}, ""},
    {"check", Family::Check, Kind::Check, {"check"}, ""},
    {"check --fix --yes",
     Family::Check,
     Kind::Fix,
     {"check", "--fix", "--yes", "--pin-stdin"},
     "1234\n"},
    {"check --fix --yes --delete-keys",
     Family::Check,
     Kind::Fix,
     {"check", "--fix", "--yes", "--delete-keys", "--pin-stdin"},
     "1234\n",
     true},
    {"import p12",
     Family::Import,
     Kind::Import,
     {"import", "{p12}", "--password-stdin", "--pin-stdin"},
     "secret\n1234\n"},
    {"delete --id 45",
     Family::KeyWrites,
     Kind::Delete,
     {"delete", "--id", "45", "--pin-stdin"},
     "1234\n"},
    {"update 45",
     Family::KeyWrites,
     Kind::Update,
     {"update", "45", "{renewed}", "--pin-stdin"},
     "1234\n"},
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Single quotes for the shell. A quote inside closes the string, adds an escaped quote and opens
// it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Outcome {
    int status = -1;  // -1: killed by a signal or the time limit
    std::string out, err;
};

// Runs the program once through the shell, with its input and both outputs as files in dir. The
// image is changed in place, so the caller loads it again afterwards to see what the command did.
Outcome runVaultix(const fs::path& dir, const fs::path& image, const std::vector<std::string>& args,
                   const std::string& input) {
    // The temporary stream is closed at the end of this statement, so the input is complete on
    // disk before the shell opens it.
    std::ofstream(dir / "in") << input;
    std::string cmd =
        "timeout -s KILL 120 " + quoted(VAULTIX_PROGRAM) + " --image " + quoted(image.string());
    for (const auto& a : args)
        cmd += " " + quoted(a);
    cmd += " <" + quoted((dir / "in").string()) + " >" + quoted((dir / "out").string()) + " 2>" +
           quoted((dir / "err").string());
    const int raw = std::system(cmd.c_str());
    Outcome o;
    // 137 is 128 + 9, the status left by the KILL that timeout sends after 120 seconds. It becomes
    // -1, so that a hang is not taken for a refusal.
    o.status = WIFEXITED(raw) && WEXITSTATUS(raw) != 137 ? WEXITSTATUS(raw) : -1;
    o.out = slurp(dir / "out");
    o.err = slurp(dir / "err");
    return o;
}

// --- the files the writes take ------------------------------------------------------------

struct Inputs {
    fs::path p12;
    Bytes p12Cert;  // the certificate the PKCS#12 file holds
    fs::path renewed;
    Bytes renewedCert;  // a new certificate for key 45 of the demo card
};

// Built on the first call and shared by every later run in the process, so the certificate bytes
// the oracle looks for are those in the files the commands were given.
const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs i;
        const fs::path dir = cardtool_test::tempRoot() / "campaign-inputs";
        fs::create_directories(dir);
        vxtest::Pkey caKey = vxtest::rsaKey(1024);
        vxtest::CertSpec ca;
        ca.commonName = "Campaign Import CA";
        ca.ca = true;
        vxtest::Cert caCert = vxtest::makeCert(caKey.get(), ca, nullptr, caKey.get());
        vxtest::Pkey key = vxtest::rsaKey(1024);
        vxtest::CertSpec user;
        user.commonName = "Campaign user";
        user.keyUsage = 0x80;
        // Signed by the CA made above, and the PKCS#12 file carries both certificates, so the
        // import has a chain to deal with and not just one certificate.
        vxtest::Cert cert = vxtest::makeCert(key.get(), user, caCert.get(), caKey.get());
        i.p12 = dir / "user.p12";
        vxtest::writePkcs12(i.p12, "secret", key.get(), cert.get(), {caCert.get()},
                            vxtest::Pkcs12Cipher::Aes);
        i.p12Cert = vxtest::derOf(cert.get());
        // Key 45 of the demo card, certified anew.
        const simcard::FileNode* keyFile = vxtest::demoCard().find({0x5015, 0x5101});
        vxtest::CertSpec renewed;
        renewed.commonName = "Signature key renewed";
        renewed.serial = 77;
        renewed.keyUsage = 0x80;
        // The card's own key is both the subject key and the signer. Being made for the key
        // already on the card, the new certificate can pair with it after the update.
        vxtest::Cert again =
            vxtest::makeCert(keyFile->key.key.get(), renewed, nullptr, keyFile->key.key.get());
        i.renewed = dir / "renewed.der";
        vxtest::writeDer(i.renewed, again.get());
        i.renewedCert = vxtest::derOf(again.get());
        return i;
    }();
    return in;
}

// --- the oracle ---------------------------------------------------------------------------

enum class Verdict { Refused, Succeeded, WrongSuccess, RefusalChangedCard, Crash };

// The names are indexed by the enum's value, so both lists must keep the same order.
const char* verdictName(Verdict v) {
    static const char* const names[] = {"correct refusal", "correct success", "WRONG SUCCESS",
                                        "REFUSAL THAT CHANGED THE CARD", "crash"};
    return names[static_cast<int>(v)];
}

// One row of the result: a command on a kind of card. seen stays empty when the run broke no rule.
struct Run {
    std::string kind, command;
    Verdict verdict = Verdict::Succeeded;
    std::string seen;
};

// Keeps table rows short: of six lines the first four are shown, followed by "; ... (6)", where
// the number is the total and not the remainder.
std::string join(const std::vector<std::string>& lines, size_t most = 4) {
    std::string out;
    for (size_t i = 0; i < lines.size() && i < most; ++i)
        out += (i ? "; " : "") + lines[i];
    if (lines.size() > most) out += "; ... (" + std::to_string(lines.size()) + ")";
    return out;
}

std::string firstLine(const std::string& text) {
    std::string t = text.substr(0, text.find('\n'));
    return t.size() > 160 ? t.substr(0, 160) + "..." : t;
}

// Entries of the directory of that class that carry the iD (decodable ones).
std::vector<vxtest::NamedFile> entriesWithId(const CardModel& card, const Bytes& id,
                                             const std::string& directory = "") {
    // rfind from position 0 tests for a prefix: "PrKDF" selects the entries of that directory, and
    // the empty default selects those of all directories.
    std::vector<vxtest::NamedFile> out;
    for (const auto& f : vxtest::namedFiles(card))
        if (!f.directory && f.id == id && f.by.rfind(directory, 0) == 0) out.push_back(f);
    return out;
}

// A missing path and one that is not an EF both give empty bytes. The two functions below turn
// those into an empty name, so callers need no check of their own.
Bytes fileData(const CardModel& card, const simcard::FilePath& path) {
    const simcard::FileNode* f = card.find(path);
    return f && f->type == simcard::FileType::Ef ? f->data : Bytes{};
}

std::string issuerOf(const Bytes& der) {
    const unsigned char* p = der.data();
    // d2i_X509 moves the pointer it is given, which is why p is a separate variable. Bytes that do
    // not decode give null and thus an empty name.
    vxtest::Cert c(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!c) return "";
    char buf[512];
    X509_NAME_oneline(X509_get_issuer_name(c.get()), buf, sizeof buf);
    return buf;
}

std::string subjectOf(const Bytes& der) {
    const unsigned char* p = der.data();
    vxtest::Cert c(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!c) return "";
    char buf[512];
    X509_NAME_oneline(X509_get_subject_name(c.get()), buf, sizeof buf);
    return buf;
}

// The files the command may remove or rewrite, and the certificates whose containers may go.
struct Allowed {
    std::set<simcard::FilePath> files;
    std::vector<Bytes> goneCertificates;
};

// Works out from the card as it was what the command had a right to remove. Reads, checks and
// imports get empty sets, and so does check --fix: for those, every named file and every pairing
// container has to survive.
Allowed allowedFor(const Command& c, const CardModel& before) {
    Allowed a;
    if (c.kind != Kind::Delete && c.kind != Kind::Update) return a;
    const auto named = vxtest::namedFiles(before);
    // A file can be named by several entries. If one of them carries another iD, the file still
    // serves that object and may not go, even though the user removed key 45.
    auto namedOnlyById = [&](const simcard::FilePath& path, const Bytes& id) {
        for (const auto& f : named)
            if (f.path == path && f.id != id) return false;
        return true;
    };
    // An update replaces the certificate only, so just CDF entries count; the empty prefix of a
    // deletion takes in the keys and the other objects with the iD as well.
    const std::string prefix = c.kind == Kind::Update ? "CDF" : "";
    for (const auto& f : entriesWithId(before, kId, prefix)) {
        if (f.authority || !namedOnlyById(f.path, kId)) continue;
        a.files.insert(f.path);
        // The bytes are read from the card before the write, as they are what identifies the
        // container in ROMINI's earlier list.
        if (f.by.rfind("CDF", 0) == 0) a.goneCertificates.push_back(fileData(before, f.path));
    }
    if (c.kind == Kind::Delete) {
        // Issuers that no remaining certificate needs go with the chain.
        std::set<std::string> issuers;
        for (const auto& f : named)
            if (f.by.rfind("CDF", 0) == 0 && !f.authority && f.id != kId)
                issuers.insert(issuerOf(fileData(before, f.path)));
        // An authority certificate may go when its subject is not the issuer of any user
        // certificate that stays. If certificates 45 and 46 share an issuer, deleting 45 leaves
        // that name in the set through 46 and the issuer is protected. An unreadable certificate
        // that stays adds an empty name, which protects unreadable authority files too.
        for (const auto& f : named)
            if (f.authority && !issuers.count(subjectOf(fileData(before, f.path))) &&
                namedOnlyById(f.path, f.id)) {
                a.files.insert(f.path);
                a.goneCertificates.push_back(fileData(before, f.path));
            }
    }
    return a;
}

bool contains(const std::vector<Bytes>& list, const Bytes& b) {
    return std::find(list.begin(), list.end(), b) != list.end();
}

// What a successful write broke (rules 3 and 4, and what the command itself promised).
std::vector<std::string> writeFaults(const Command& c, const CardModel& before,
                                     const Romini& rominiBefore, const CardModel& after,
                                     const Outcome& o) {
    // Collects every fault instead of stopping at the first, so one row of the table can show how
    // the damages belong together.
    std::vector<std::string> faults;
    const Allowed allowed = allowedFor(c, before);
    for (const auto& v : vxtest::namedFileViolations(before, after, allowed.files))
        faults.push_back(v);
    for (const auto& v : vxtest::unusedFileViolations(before, after, c.deleteKeys))
        faults.push_back(v);
    // With two keys under one iD the command cannot know which was meant, so the right answer is a
    // refusal, and reaching this point with exit status 0 is already a fault.
    if (c.kind == Kind::Delete && entriesWithId(before, kId, "PrKDF").size() > 1)
        faults.push_back("two keys carry iD 45 and one was deleted without asking");
    const Romini now = judge(after);
    if (rominiBefore.acquired && !now.acquired)
        faults.push_back("ROMINI served the card before and refuses it now (" + now.why + ")");
    // Only containers that paired before are held against the command: one that was broken
    // already, or whose certificate was allowed to go, proves nothing about this write.
    for (const auto& was : rominiBefore.containers) {
        if (!was.pairs || contains(allowed.goneCertificates, was.certificate)) continue;
        const Container* is = now.serving(was.certificate);
        if (!is)
            faults.push_back("a container ROMINI served is gone (" +
                             firstLine(subjectOf(was.certificate)) + ")");
        else if (!is->pairs)
            faults.push_back("a container no longer pairs (" + subjectOf(was.certificate) + ")");
    }
    // Stricter than the loop above: after a repair each container has to pair, including those
    // that did not before.
    if (c.kind == Kind::Fix && !now.good())
        faults.push_back("check --fix ended without errors but " + now.text());
    // Any text on standard error counts as a warning. An import that ROMINI cannot use is accepted
    // if the user was told, and is a fault if it was silent.
    const bool warned = !o.err.empty();
    if (c.kind == Kind::Import) {
        const Container* mine = now.serving(inputs().p12Cert);
        if ((!mine || !mine->pairs) && !warned)
            faults.push_back(std::string("imported key not ") + (mine ? "pairing" : "served") +
                             " in ROMINI, and no warning");
    }
    // The new certificate is demanded only where the old one was served and paired. If ROMINI
    // could not use the old one, the update is not expected to cure the card.
    if (c.kind == Kind::Update)
        for (const auto& old : allowed.goneCertificates) {
            const Container* was = rominiBefore.serving(old);
            const Container* mine = now.serving(inputs().renewedCert);
            if (was && was->pairs && (!mine || !mine->pairs))
                faults.push_back("the renewed certificate is not served in place of the old");
        }
    if (c.kind == Kind::Delete) {
        for (const auto& f : vxtest::namedFiles(after))
            if (!f.directory && f.id == kId && f.by.rfind("PrKDF", 0) == 0)
                faults.push_back("key 45 still listed after the deletion");
        // The other direction of the allowed list: what the deletion had a right to remove must
        // really be gone. Authority files are left out, since keeping an issuer does no harm to
        // the rule. The file must have existed before, because a damaged entry can name a path
        // with nothing there.
        for (const auto& f : entriesWithId(before, kId))
            if (!f.authority && allowed.files.count(f.path) && before.find(f.path) &&
                after.find(f.path))
                faults.push_back(vxtest::pathText(f.path) + " (" + f.by + ") left behind");
    }
    return faults;
}

// Gives one command a fresh copy of the card, runs it and sorts the result into a verdict. The
// tests go from coarse to fine: a crash first, then an image that no longer loads, then the exit
// status against the changed files, and last the detailed faults of a write.
Run runOne(const vxtest::DamageKind& kind, const CardModel& before, const Romini& rominiBefore,
           const Command& c, const fs::path& root) {
    Run r{kind.name, c.name, Verdict::Succeeded, ""};
    // The position in kCommands makes the directory unique for each kind and command ("check"
    // gives 4), so c must refer to an element of that array and not to a copy.
    const fs::path dir = root / (std::string(kind.name) + "-" + std::to_string(&c - kCommands));
    fs::create_directories(dir);
    const fs::path image = dir / "card.json";
    simcard::save_image(before, image);
    std::vector<std::string> args;
    for (const auto& a : c.args)
        args.push_back(a == "{out}"       ? (dir / "saved.der").string()
                       : a == "{p12}"     ? inputs().p12.string()
                       : a == "{renewed}" ? inputs().renewed.string()
                                          : a);
    const Outcome o = runVaultix(dir, image, args, c.input);
    // Quotes the stream most likely to explain the result, standard output after a success and
    // standard error after a failure, and falls back to the other when that one is empty.
    const std::string said = " [exit " + std::to_string(o.status) + ": " +
                             firstLine(o.status == 0 ? (o.out.empty() ? o.err : o.out)
                                                     : (o.err.empty() ? o.out : o.err)) +
                             "]";
    // A sanitizer report counts as a crash whatever the exit status, so it is looked for before
    // the status is read as success or refusal.
    if (o.status < 0 || o.err.find("Sanitizer") != std::string::npos ||
        o.err.find("runtime error:") != std::string::npos) {
        r.verdict = Verdict::Crash;
        r.seen = "killed, hung or sanitizer report" + said;
        return r;
    }
    CardModel after;
    try {
        after = simcard::load_image(image);
    } catch (const std::exception& e) {
        // An unreadable image means the card was changed either way; the exit status only decides
        // whether the command claimed success.
        r.verdict = o.status == 0 ? Verdict::WrongSuccess : Verdict::RefusalChangedCard;
        r.seen = std::string("the image no longer loads: ") + e.what() + said;
        return r;
    }
    const auto changed = vxtest::changedFiles(vxtest::cardFiles(before), vxtest::cardFiles(after));
    const bool writes = c.kind == Kind::Fix || c.kind == Kind::Import || c.kind == Kind::Delete ||
                        c.kind == Kind::Update;
    std::vector<std::string> faults;
    if (o.status != 0) {
        // Any exit status other than 0 is a refusal, for reads as well, and it is correct as long
        // as no file differs. Whether the refusal was necessary is not judged.
        r.verdict = changed.empty() ? Verdict::Refused : Verdict::RefusalChangedCard;
        if (!changed.empty()) faults.push_back(join(changed));
    } else if (!writes) {
        if (!changed.empty()) faults.push_back("a read changed the card: " + join(changed));
        // Status 0 from check is its statement that the card is in order, so it is held against
        // ROMINI's view of the same card.
        if (c.kind == Kind::Check && !rominiBefore.good())
            faults.push_back("\"No errors founds\" but " + rominiBefore.text());
    } else {
        faults = writeFaults(c, before, rominiBefore, after, o);
    }
    if (!faults.empty()) {
        // Only a success is turned into a wrong success; a refusal that changed the card keeps its
        // own verdict.
        if (r.verdict == Verdict::Succeeded) r.verdict = Verdict::WrongSuccess;
        r.seen = join(faults) + said;
    } else {
        // Directories of runs without faults are removed, while a faulty run keeps its image,
        // input and outputs on disk.
        fs::remove_all(dir);
    }
    return r;
}

// Runs one family over every kind of card and reports at the end, so a fault in one run does not
// hide those in later ones.
void campaign(Family family) {
    // Every run saves the card image and the registry with fsync: on tmpfs where there is one.
    if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    cardtool_test::installCardProfile();
    const auto start = std::chrono::steady_clock::now();
    const fs::path root = cardtool_test::tempRoot() / "campaign";
    std::vector<Run> runs;
    for (const auto& kind : vxtest::damageKinds()) {
        const CardModel card = vxtest::damagedCard(kind);
        // Judged once for each kind and shared by its commands. That holds because each run works
        // on its own saved image and never on this model.
        const Romini before = judge(card);
        for (const auto& c : kCommands)
            if (c.family == family) runs.push_back(runOne(kind, card, before, c, root));
    }
    std::map<Verdict, int> counts;
    std::ostringstream table;
    for (const auto& r : runs) {
        ++counts[r.verdict];
        if (r.verdict != Verdict::Refused && r.verdict != Verdict::Succeeded)
            table << "| " << r.kind << " | " << r.command << " | " << verdictName(r.verdict)
                  << " | " << r.seen << " |\n";
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "\n"
              << runs.size() << " runs (" << vxtest::damageKinds().size() << " kinds) in "
              << seconds << " s\n";
    // Counts up to the last enumerator, so Crash has to stay last for every verdict to be printed.
    // A verdict that did not occur is printed as 0.
    for (int v = 0; v <= static_cast<int>(Verdict::Crash); ++v)
        std::cout << "  " << verdictName(static_cast<Verdict>(v)) << ": "
                  << counts[static_cast<Verdict>(v)] << "\n";
    if (!table.str().empty())
        std::cout << "\n| kind | command | class | seen |\n|---|---|---|---|\n" << table.str();
    // Everything that is neither a correct refusal nor a correct success: of 100 runs with 60
    // refusals and 38 successes, 2 are faults.
    const int faults =
        static_cast<int>(runs.size()) - counts[Verdict::Refused] - counts[Verdict::Succeeded];
    EXPECT_EQ(faults, 0) << "runs that break the card-data rule (table above)";
}

}  // namespace

// Each test judges the cards and builds what it needs by itself, so one family can be run alone
// with a gtest filter.
TEST(DamageCampaign, Reads) {
    campaign(Family::Reads);
}
TEST(DamageCampaign, Check) {
    campaign(Family::Check);
}
TEST(DamageCampaign, Import) {
    campaign(Family::Import);
}
TEST(DamageCampaign, KeyWrites) {
    campaign(Family::KeyWrites);
}
