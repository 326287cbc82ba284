// Builds the tree from tokens. Tolerant of a missing ';' or closing quote (a warning that is
// never reported), strict about an unexpected token, a control byte and sections nested too
// deep (a fatal error that ends the parse).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lexer.h"
#include "scconf/scconf.h"

namespace scconf::detail {

class Parser {
  public:
    // Sections nest at most this deep. Real files nest a handful of levels; the bound keeps
    // the written file (one TAB per level on every line) in proportion to the one read.
    static constexpr size_t kMaxDepth = 32;

    // Appends what it reads to the entries already in `root`.
    explicit Parser(scconf_section* root);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void feed(const Token& token);
    // True once a fatal error was met; later tokens are ignored.
    bool failed() const { return fatal_; }
    // True when something was repaired (a missing ';' or closing quote).
    bool warned() const { return warning_; }
    // The last error or warning, "Line %d: ...\n".
    const char* message() const { return message_; }

  private:
    // A value entry and the last of its values, so that appending stays cheap.
    struct ValueSlot {
        scconf_entry* entry;
        scconf_value_list* last_value;
    };
    struct FoldedHash {
        size_t operator()(std::string_view key) const;
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    // A section being read: where the next entry goes and its value entries by folded key.
    struct Frame {
        scconf_section* section;
        scconf_entry* last_entry;
        std::unordered_map<std::string_view, ValueSlot, FoldedHash, FoldedEqual> values;
    };

    void on_text(const Token& token);
    void on_punctuation(char c);
    void on_close();
    std::string_view unquote(std::string_view token);
    void start_value_entry();
    void start_section();
    void append_value(std::string_view text);
    void append_name(std::string_view text);
    bool append_entry(scconf_entry* entry);
    void push_frame(scconf_section* section);
    void reset_pending();

    void fatal_unexpected(std::string_view text);
    void fatal_text(const char* text);
    void fatal_control(unsigned char byte);
    void fatal_too_deep();
    void out_of_memory();
    void warn_missing(const char* what);

    std::vector<Frame> frames_;
    ValueSlot* current_value_ = nullptr;
    std::string pending_key_;
    scconf_value_list* pending_names_ = nullptr;
    scconf_value_list* last_pending_name_ = nullptr;
    bool key_seen_ = false;
    bool after_equals_ = false;
    bool value_seen_ = false;
    TokenKind previous_ = TokenKind::kNone;
    int line_ = 1;
    bool fatal_ = false;
    bool warning_ = false;
    char message_[256] = {};
};

}  // namespace scconf::detail
