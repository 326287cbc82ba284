// The vcard subcommands and their shared argument reading.
#pragma once

#include <string>
#include <vector>

namespace vcard {

using Args = std::vector<std::string>;

// Each returns the exit status; errors are printed to stderr.
int create_command(const Args& args);
int show_command(const Args& args);
int serve_command(const Args& args);

// Thrown for a bad command line; main prints it with the usage hint.
struct UsageError {
    std::string message;
};

// Walks "--name value" and "--flag" arguments.
class ArgReader {
  public:
    explicit ArgReader(const Args& args) : args_(args) {}
    bool done() const { return pos_ >= args_.size(); }
    // The next option name ("--out"); throws UsageError for a stray word.
    std::string option();
    // The value of the option just read; throws UsageError when it is missing.
    std::string value(const std::string& option);
    // An optional value: the next word when it is not itself an option.
    std::string optional_value();

  private:
    const Args& args_;
    size_t pos_ = 0;
};

unsigned to_number(const std::string& text, const std::string& option);

}  // namespace vcard
