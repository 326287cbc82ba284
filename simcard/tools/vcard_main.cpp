// vcard: builds, shows and serves virtual CardOS card images.
#include <cstdio>
#include <exception>
#include <iostream>

#include "file_replace/file_replace.h"
#include "vcard.h"

namespace vcard {

// Reads args_[pos_] without a bounds check, so the caller tests done() first, as the option loops
// of the subcommands do. The returned text keeps its leading "--", which those loops compare
// against.
std::string ArgReader::option() {
    const std::string& a = args_[pos_++];
    if (a.rfind("--", 0) != 0) throw UsageError{"unexpected argument \"" + a + "\""};
    return a;
}

// Takes the next argument as it stands, even one that starts with "--"; optional_value() is the
// reader that stops there.
std::string ArgReader::value(const std::string& option) {
    if (done()) throw UsageError{option + " needs a value"};
    return args_[pos_++];
}

// Leaves pos_ alone when the next argument starts with "--", so the following option() call still
// finds it. The done() test has to come first because it guards the index.
std::string ArgReader::optional_value() {
    if (done() || args_[pos_].rfind("--", 0) == 0) return "";
    return args_[pos_++];
}

// Nine digits at most means 999999999 at most, which fits a 32-bit unsigned, so neither std::stoul
// nor the cast can overflow. The digit test also refuses signs and spaces, which std::stoul would
// accept.
unsigned to_number(const std::string& text, const std::string& option) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{option + " needs a whole number"};
    return static_cast<unsigned>(std::stoul(text));
}

}  // namespace vcard

namespace {

const char* const kUsage =
    "usage:\n"
    "  vcard create [options] --out IMAGE    build a personalised card image\n"
    "  vcard create --demo --out IMAGE       the demo card\n"
    "  vcard show --image IMAGE              print a card's contents\n"
    "  vcard serve --image IMAGE --vpcd [HOST:PORT] [--trace FILE]\n"
    "  vcard serve --image IMAGE --listen HOST:PORT [--trace FILE]\n"
    "See simcard/README.md for the create options and the image format.\n";

struct Subcommand {
    const char* name;
    int (*run)(const vcard::Args&);
};

constexpr Subcommand kSubcommands[] = {
    {"create", vcard::create_command},
    {"show", vcard::show_command},
    {"serve", vcard::serve_command},
};

}  // namespace

int main(int argc, char** argv) {
    file_replace::failWritesPastSizeLimit();
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // With no arguments after the subcommand, argv + 2 equals argv + argc and the list is empty.
    const vcard::Args args(argv + 2, argv + argc);
    for (const auto& sub : kSubcommands) {
        if (name != sub.name) continue;
        try {
            return sub.run(args);
        } catch (const vcard::UsageError& e) {
            // Command-line mistakes repeat the usage text and exit with 2; a failure during the
            // work exits with 1 and prints its reason alone.
            std::cerr << "vcard " << name << ": " << e.message << '\n' << kUsage;
            return 2;
        } catch (const std::exception& e) {
            std::cerr << "vcard " << name << ": " << e.what() << '\n';
            return 1;
        }
    }
    std::cerr << "vcard: unknown command \"" << name << "\"\n" << kUsage;
    return 2;
}
