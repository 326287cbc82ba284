// The vcard program: create (demo and options), show, serve --listen with the vpcd framing,
// the trace, and a kill in the middle of PIN changes that must leave a valid image.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "card_fixture.h"
#include "simcard/card_image.h"
#include "trace.h"

namespace simcard::test {
namespace {

// Runs the built vcard program as a process of its own and judges it by its exit status, its
// output and the files it leaves. Short commands go through run; for serve, Server starts the
// process and learns its port from the log, and Link then exchanges length-prefixed messages with
// it over TCP. The image file is the state that program and tests share: tests write or create it,
// and read it back with load_image or VirtualCard::open. A Link is made only after the Server's
// port was found to be nonzero.
const std::string kVcard = VCARD_PROGRAM;

// A file that doesn't exist yet reads as an empty string, which lets Server poll the log before
// the child has created it.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A vcard serve process with --listen on a free port; killed (SIGKILL) when dropped.
class Server {
  public:
    // Port 0 makes the system pick a free port, so the real one has to be read from the log. When
    // it doesn't appear, port() stays 0, and the tests check for that before they connect.
    Server(const std::filesystem::path& image, const std::filesystem::path& log,
           const std::string& extra = "") {
        pid_ = ::fork();
        if (pid_ == 0) {
            // With exec the shell is replaced by vcard, so pid_ is the program itself and a signal
            // sent to it doesn't stop at the shell.
            const std::string cmd = "exec " + kVcard + " serve --image " + image.string() +
                                    " --listen 127.0.0.1:0 " + extra + " 2>" + log.string();
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // 100 rounds of 20 ms give the program about two seconds to start.
        for (int i = 0; i < 100 && port_ == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string text = read_text(log);
            // The line is written in pieces (stderr is unbuffered): wait for its end.
            const auto at = text.find("listening on 127.0.0.1:");
            // The searched text is 23 characters long, so at + 23 is the first digit of the port;
            // stoi stops at the first character that is no digit.
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                port_ = std::stoi(text.substr(at + 23));
        }
    }
    // Does nothing after an explicit kill, because that has already set pid_ to -1.
    ~Server() { kill(SIGKILL); }
    uint16_t port() const { return static_cast<uint16_t>(port_); }
    // Sends the signal and waits; the exit status, or -signal.
    int kill(int sig) {
        // The guard matters beyond saving a call: pid_ is -1 after a failed fork or an earlier
        // kill, and ::kill with -1 would signal every process this user may signal.
        if (pid_ <= 0) return 0;
        ::kill(pid_, sig);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A program that handles SIGTERM and returns normally gives 0, while one ended by SIGKILL
        // gives -9, so the two can't be confused.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The reader side of the framing, as vpcd speaks it.
class Link {
  public:
    // A failed connect is only recorded; connected() tells it to the test. Port and address go
    // into the structure in network byte order.
    explicit Link(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Link() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Puts a two-byte length, high byte first, before the payload: 5 bytes are sent as 00 05 and
    // then the data. The payload may have at most 65535 bytes. MSG_NOSIGNAL turns a connection the
    // server has dropped into an error return; without it SIGPIPE would end the whole test
    // program.
    void send(const Bytes& payload) {
        Bytes frame = {static_cast<uint8_t>(payload.size() >> 8),
                       static_cast<uint8_t>(payload.size())};
        frame.insert(frame.end(), payload.begin(), payload.end());
        ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    // Returns nullopt when the connection ends or fails before a whole message has arrived. A head
    // of 00 02 means two more bytes, such as the status 9000; a length of zero gives an empty
    // message.
    std::optional<Bytes> receive() {
        uint8_t head[2];
        if (!read_exact(head, 2)) return std::nullopt;
        Bytes body(static_cast<size_t>(head[0] << 8 | head[1]));
        if (!read_exact(body.data(), body.size())) return std::nullopt;
        return body;
    }
    // Sends one command and waits for its answer as hex. "closed" can't equal a status word, so a
    // lost connection fails the comparison in the test or ends the client's loop. The hex must be
    // valid, since value() throws otherwise.
    std::string apdu(const std::string& hex) {
        send(from_hex(hex).value());
        auto r = receive();
        return r ? to_hex(*r) : "closed";
    }

  private:
    // recv may return fewer bytes than asked for, as TCP keeps no message borders, so it is
    // repeated until n bytes are there. Zero means the other side closed and a negative number is
    // an error; both end the read.
    bool read_exact(uint8_t* out, size_t n) {
        while (n > 0) {
            const ssize_t got = ::recv(fd_, out, n, 0);
            if (got <= 0) return false;
            out += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    int fd_;
    bool connected_ = false;
};

TEST(VcardProgram, DemoCardHasTwo2048BitKeysPinAndUnblockingCode) {
    TempDir dir;
    std::string out;
    // The time is printed for information and has no limit to fail against.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(kVcard + " create --demo --out " + (dir / "demo.json").string(), &out), 0) << out;
    std::printf("vcard create --demo took %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    auto card = VirtualCard::open(dir / "demo.json");
    const CardModel model = card->snapshot();
    const FileNode* app = model.find(layout::kApp);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->key_file(1)->key.key.bits(), 2048u);
    EXPECT_EQ(app->key_file(1)->key.usage, key_use::kSign);
    EXPECT_EQ(app->key_file(2)->key.key.bits(), 2048u);
    EXPECT_EQ(app->key_file(2)->key.usage, key_use::kDecipher);
    EXPECT_EQ(card->atr(), atrs::kCardOs12);
    run_steps(*card, {
                         {"select", "00A4080C025015", "9000"},
                         {"PIN 1234", "002000810431323334", "9000"},
                         {"unblocking code 12345678", "002000820831323334353637 38", "9000"},
                     });
    ASSERT_EQ(run(kVcard + " show --image " + (dir / "demo.json").string(), &out), 0) << out;
    for (const char* expected :
         {"3BD21802C10A31FE58C80D51", "\"Signature key\"", "\"Encryption key\"", "CA certificate",
          "\"User PIN\"", "RSA 2048", "3 of 3 tries"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
    EXPECT_EQ(out.find("BEGIN"), std::string::npos);  // no key material
    // These digits are the unblocking code 12345678 in ASCII hex; show must not print it.
    EXPECT_EQ(out.find("3132333435363738"), std::string::npos);
}

TEST(VcardProgram, CreateOptionsAndKeyFiles) {
    TempDir dir;
    const auto p12 = dir / "user.p12";
    std::string out;
    // Makes one key with a self-signed certificate and packs the same pair into user.p12, so the
    // two --key options below import one key by two routes.
    ASSERT_EQ(run("cd " + dir.path().string() +
                      " && openssl req -x509 -newkey rsa:1024 -nodes -keyout k.pem -out c.pem"
                      " -subj /CN=imported -days 2 >/dev/null 2>&1"
                      " && openssl pkcs12 -export -inkey k.pem -in c.pem -out user.p12"
                      " -passout pass:secret",
                  &out),
              0)
        << out;
    const std::string image = (dir / "card.json").string();
    ASSERT_EQ(run(kVcard +
                      " create --atr setcos --serial A1A2A3A4A5A6 --pin 4321 --pin-pad FF"
                      " --ca 0 --key p12=" +
                      p12.string() +
                      ",pass=secret,use=both,id=4501"
                      " --key key=" +
                      (dir / "k.pem").string() + ",cert=" + (dir / "c.pem").string() +
                      ",use=sign --out " + image,
                  &out),
              0)
        << out;
    const CardModel model = load_image(image);
    EXPECT_EQ(model.atr, atrs::kSetCos);
    EXPECT_EQ(to_hex(model.serial), "A1A2A3A4A5A6");
    const FileNode* app = model.find(layout::kApp);
    EXPECT_EQ(app->key_file(1)->key.key.bits(), 1024u);
    EXPECT_EQ(app->key_file(1)->key.usage, key_use::kSign | key_use::kDecipher);
    // Both entries come from k.pem, once through the PKCS#12 file and once directly, so their
    // public halves must be equal.
    EXPECT_EQ(app->key_file(2)->key.key.public_der(), app->key_file(1)->key.key.public_der());
    // The PIN 4321 is 34 33 32 31 in ASCII, filled up with the pad byte FF to eight bytes.
    EXPECT_TRUE(app->pin(1)->value.equals(from_hex("34333231FFFFFFFF").value()));

    // Status 2 stands for a command line that can't be used, status 1 for a well-formed one that
    // fails on a file.
    const std::pair<const char*, int> bad[] = {
        {" create --out", 2},
        {" create --key bits=2048,colour=red --out x.json", 2},
        {" create --atr 3G --out x.json", 2},
        {" create --demo", 2},
        {" create --key p12=/nonexistent.p12 --out x.json", 1},
        {" show --image /nonexistent.json", 1},
        {" serve --image x.json", 2},
        {" frobnicate", 2},
    };
    for (const auto& [args, status] : bad)
        EXPECT_EQ(run(kVcard + args, &out), status) << args << ": " << out;
}

// An image nested far too deep (the reader once wiped it recursively and ran out of stack) is
// refused like any damaged image, by show and by serve, and left as it is.
TEST(VcardProgram, DeeplyNestedImageIsRefusedAsDamaged) {
    TempDir dir;
    const auto image = dir / "deep.json";
    // 40000 open brackets are far beyond the limit of 64 levels, and none is ever closed.
    const std::string deep(40000, '[');
    std::ofstream(image, std::ios::binary) << deep;
    for (const char* command : {" show --image ", " serve --listen 127.0.0.1:0 --image "}) {
        std::string out;
        EXPECT_EQ(run(kVcard + command + image.string(), &out), 1) << command << out;
        EXPECT_NE(
            out.find("card image " + image.string() + " is damaged: nested deeper than 64 levels"),
            std::string::npos)
            << command << out;
    }
    EXPECT_EQ(read_text(image), deep);
}

// What is not a regular file of at most 4 MB is refused at once, naming the file and why: a
// FIFO once blocked every program for good, /dev/zero was read without end. `timeout` turns a
// hang into a failure.
TEST(VcardProgram, AnImageThatIsNoRegularFileOrTooLargeIsRefused) {
    TempDir dir;
    const struct {
        const char* name;
        // make returns void because ASSERT_EQ, used in the fifo case, leaves its function with a
        // plain return.
        void (*make)(const std::filesystem::path& image);
        const char* reason;
    } cases[] = {
        {"fifo", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"folder", [](const auto& p) { std::filesystem::create_directory(p); },
         "not a regular file"},
        {"large",
         [](const auto& p) {
             std::ofstream(p) << "{";
             // This is 4194305 bytes, one more than the limit, so the case sits right at the
             // border.
             std::filesystem::resize_file(p, 4 * 1024 * 1024 + 1);
         },
         "larger than 4 MB"},
    };
    for (const auto& c : cases) {
        const auto image = dir / (std::string(c.name) + ".json");
        c.make(image);
        for (const char* command : {" show --image ", " serve --listen 127.0.0.1:0 --image "}) {
            std::string out;
            // timeout exits with 124 when it has to stop the program, which differs from the
            // expected 1.
            EXPECT_EQ(run("timeout 20 " + kVcard + command + image.string(), &out), 1)
                << c.name << command << out;
            EXPECT_NE(out.find(image.string() + ": " + c.reason), std::string::npos)
                << c.name << command << out;
        }
    }
}

TEST(VcardProgram, ServesOverTheVpcdFramingAndTraces) {
    TempDir dir;
    save_image(vxtest::demoCard(), dir / "card.json");
    Server server(dir / "card.json", dir / "serve.log", "--trace " + (dir / "trace.txt").string());
    ASSERT_NE(server.port(), 0) << read_text(dir / "serve.log");
    {
        // The block limits the life of this link: its socket is closed before the second client
        // connects.
        Link link(server.port());
        ASSERT_TRUE(link.connected());
        link.send({0x04});  // get ATR
        EXPECT_EQ(link.receive(), vxtest::demoCard().atr);
        link.send({0x01});  // power on: nothing comes back
        // Had power on been answered after all, that message would be received here in place of
        // the answer to SELECT, and the comparison would fail.
        EXPECT_EQ(link.apdu("00A4080C025015"), "9000");
        EXPECT_EQ(link.apdu("002000810431323334"), "9000");
        link.send({0x02});  // reset clears the PIN
        EXPECT_EQ(link.apdu("00A4080C025015"), "9000");
        // VERIFY without data asks for the state of the PIN. 63C3 means it is not verified and has
        // three tries left; a PIN still verified would give 9000.
        EXPECT_EQ(link.apdu("00200081"), "63C3");
    }
    {
        Link again(server.port());  // the next client is served after the first left
        // Skips the first ten bytes of the answer (20 hex digits) and compares the six bytes after
        // them.
        EXPECT_EQ(again.apdu("00CA018100").substr(20, 12), "010203040506");
    }
    // The server has to handle SIGTERM and exit with 0; death by the signal would give -15. The
    // log and the trace are read only after it has ended.
    EXPECT_EQ(server.kill(SIGTERM), 0);
    EXPECT_NE(read_text(dir / "serve.log").find("stopped"), std::string::npos);
    const std::string trace = read_text(dir / "trace.txt");
    EXPECT_NE(trace.find("> 0020008104******** < 9000 VERIFY"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("31323334"), std::string::npos);
    EXPECT_NE(trace.find("> 00A4080C025015 < 9000 SELECT"), std::string::npos);
}

TEST(VcardProgram, KillDuringPinChangesLeavesAnImageWithTheOldOrNewPin) {
    TempDir dir;
    const auto image = dir / "card.json";
    save_image(vxtest::demoCard(), image);
    // The fixed seed gives the same waiting times in each run, between 20 and 99 ms.
    std::mt19937 random(12345);
    const char* pins[] = {"31323334", "35353535"};
    int current = 0;  // index of the PIN the image held when the last round began
    for (int round = 0; round < 6; ++round) {
        Server server(image, dir / "serve.log");
        ASSERT_NE(server.port(), 0);
        std::atomic<bool> done{false};
        std::thread client([&] {
            Link link(server.port());
            link.apdu("00A4080C025015");
            // Starts at the PIN the image holds, then swaps back and forth. With current = 1 the
            // first command changes 35353535 to 31323334 and the next one changes it back. The
            // command's length byte 08 covers the two four-byte PINs, old before new.
            for (int i = current; !done; ++i) {
                const std::string old_pin = pins[i % 2], new_pin = pins[(i + 1) % 2];
                if (link.apdu("0024008108" + old_pin + new_pin) != "9000") break;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
        // The kill comes before done is set, so that it can hit a change in progress. It also
        // breaks the connection, which frees a client waiting in receive; only then can join
        // return.
        server.kill(SIGKILL);
        done = true;
        client.join();
        // The image is whole, and exactly one of the two PINs is the card's.
        auto card = VirtualCard::open(image);
        tx(*card, "00A4080C025015");
        const CardModel model = card->snapshot();
        const PinObject& pin = *model.find(layout::kApp)->pin(1);
        EXPECT_EQ(pin.tries_left, 3);
        const bool first = pin.value.equals(from_hex(pins[0]).value());
        const bool second = pin.value.equals(from_hex(pins[1]).value());
        // Unequal bools mean exactly one match. A damaged value, matching neither PIN, fails here.
        EXPECT_TRUE(first != second);
        // The file decides where the next round starts: a change may have been saved although its
        // answer never reached the client.
        current = first ? 0 : 1;
    }
}

}  // namespace
}  // namespace simcard::test
