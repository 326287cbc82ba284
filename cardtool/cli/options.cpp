/*
 * Turns argv into an Options value in one pass from left to right. Each word is first matched
 * against two tables, options with a value and plain flags, and what neither claims becomes the
 * command or one of its arguments. A usage error stops the pass at once, with the fields set so
 * far left as they are.
 */
#include "options.h"

namespace vaultix {
namespace {

// Options that take a value, and where it goes.
struct ValueOption {
    const char* name;
    // Pointer to the member to fill, so a new option needs only a table row.
    std::string Options::*field;
};
constexpr ValueOption kValueOptions[] = {{"--reader", &Options::reader},
                                         {"--image", &Options::image},
                                         {"--report", &Options::report},
                                         {"--label", &Options::label},
                                         {"--id", &Options::id}};

struct FlagOption {
    const char* name;
    bool Options::*field;
};
constexpr FlagOption kFlagOptions[] = {{"--pin-stdin", &Options::pinStdin},
                                       {"--password-stdin", &Options::passwordStdin},
                                       {"--json", &Options::json},
                                       {"--fix", &Options::fix},
                                       {"--yes", &Options::yes},
                                       {"--delete-keys", &Options::deleteKeys},
                                       {"--help", &Options::help},
                                       {"-h", &Options::help}};

// 1 when arg was a known option (and *i moved past its value), 0 when it is not an option,
// -1 for a usage error.
int takeOption(int argc, char** argv, int* i, Options* o, std::string* error) {
    const std::string arg = argv[*i];
    for (const auto& opt : kValueOptions) {
        if (arg != opt.name) continue;
        if (*i + 1 >= argc) {
            *error = arg + " needs a value";
            return -1;
        }
        // The next word is taken whatever it looks like: "--label --json" sets the label to
        // "--json" and leaves the json flag alone.
        o->*opt.field = argv[++*i];
        return 1;
    }
    for (const auto& opt : kFlagOptions) {
        if (arg != opt.name) continue;
        o->*opt.field = true;
        return 1;
    }
    // A lone "-" is no option and passes through as an ordinary argument.
    if (arg.size() > 1 && arg[0] == '-') {
        *error = "unknown option " + arg;
        return -1;
    }
    return 0;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options* o, std::string* error) {
    bool onlyArgs = false;  // after "--"
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only the first "--" is dropped; after it, words with a leading dash are plain arguments,
        // a second "--" included.
        if (!onlyArgs && arg == "--") {
            onlyArgs = true;
            continue;
        }
        if (!onlyArgs) {
            const int r = takeOption(argc, argv, &i, o, error);
            if (r < 0) return false;
            if (r > 0) continue;
        }
        if (o->command.empty())
            o->command = arg;
        else
            o->args.push_back(arg);
    }
    return true;
}

}  // namespace vaultix
