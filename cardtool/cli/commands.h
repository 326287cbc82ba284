// vaultix's commands: each opens what it needs of the card session and returns the exit
// status (0 success, 1 card or file failure, 2 usage error).
#pragma once

#include <string>

#include "cardtool/card_session.h"
#include "options.h"

namespace vaultix {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// What a command works with: the options, the session with its context established, and the
// reader chosen (the default, --reader, or the image's reader).
struct Run {
    const Options& options;
    cardtool::CardSession& session;
    int reader = 0;
};

struct Command {
    const char* name;
    const char* synopsis;  // arguments after the name
    const char* summary;   // one line for "vaultix --help"
    const char* help;      // what it does, for "vaultix COMMAND --help"
    int argCount;
    bool takesId;    // the first argument is a certificate ID in hex
    bool needsCard;  // connect and list the card before running
    bool json;       // accepts --json
    bool pins;       // reads PINs (accepts --pin-stdin)
    int (*run)(Run& run, const cardtool::CardListing& listing);
};

// The command table, ending with a null name.
const Command* commands();
const Command* findCommand(const std::string& name);
// The ID's bytes from hex ("45", "a1b2"): an even number of hex digits, 1 to 255 bytes.
bool parseId(const std::string& hex, sc_pkcs15_id_t* id);

int runReaders(Run& run, const cardtool::CardListing& listing);
int runList(Run& run, const cardtool::CardListing& listing);
int runShow(Run& run, const cardtool::CardListing& listing);
int runSave(Run& run, const cardtool::CardListing& listing);
int runChangePin(Run& run, const cardtool::CardListing& listing);
int runUnblockPin(Run& run, const cardtool::CardListing& listing);
int runRegister(Run& run, const cardtool::CardListing& listing);
int runCheck(Run& run, const cardtool::CardListing& listing);
int runImport(Run& run, const cardtool::CardListing& listing);
int runUpdate(Run& run, const cardtool::CardListing& listing);
int runDelete(Run& run, const cardtool::CardListing& listing);

}  // namespace vaultix
