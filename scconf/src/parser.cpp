/*
 * Turns tokens into entries linked straight into the caller's tree. Text becomes a pending key
 * first, then section names or, after '=', values; three flags record how far the statement has
 * come, and ';' or an opened section clears them. Open sections form a stack of frames with the
 * root at the bottom, and new entries go to the end of the top one. A fatal error leaves the
 * entries linked so far in place and makes feed() ignore what follows.
 */
#include "parser.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tree.h"

namespace scconf::detail {

namespace {

// Must fold the same letters as equals_ignoring_case, or two keys that compare equal would hash
// apart and be stored as separate entries.
unsigned char fold(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

}  // namespace

size_t Parser::FoldedHash::operator()(std::string_view key) const {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the lower-case bytes
    for (char c : key)
        hash = (hash ^ fold(c)) * 1099511628211ull;
    return static_cast<size_t>(hash);
}

bool Parser::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    return equals_ignoring_case(a, b);
}

// Indexes the value entries the root already holds, so that further values for such a key join its
// entry. try_emplace keeps the first of several equal keys, the same one find_value_entry returns.
Parser::Parser(scconf_section* root) {
    push_frame(root);
    Frame& frame = frames_.back();
    frame.last_entry = last_entry(root);
    for (scconf_entry* entry = root->entries; entry != nullptr; entry = entry->next) {
        if (entry->kind == SCCONF_VALUE && entry->key != nullptr) {
            frame.values.try_emplace(entry->key,
                                     ValueSlot{entry, last_value(entry->payload.values)});
        }
    }
}

// Names still pending here were not handed to a section, as when the input ends or fails before
// the '{'.
Parser::~Parser() {
    scconf_value_list_free(pending_names_);
}

void Parser::feed(const Token& token) {
    if (fatal_) return;
    switch (token.kind) {
        case TokenKind::kLineEnd:
            ++line_;
            // Two line ends in a row are a blank line, kept as a comment entry without text. The
            // line end that closes a statement or comment follows another kind of token and adds
            // nothing.
            if (previous_ == TokenKind::kLineEnd) append_entry(new_comment_entry(nullptr));
            break;
        case TokenKind::kComment:
            append_entry(new_comment_entry(&token.text));
            break;
        case TokenKind::kQuoted:
        case TokenKind::kWord:
            on_text(token);
            break;
        case TokenKind::kPunctuation:
            on_punctuation(token.text[0]);
            break;
        case TokenKind::kControl:
            fatal_control(static_cast<unsigned char>(token.text[0]));
            break;
        case TokenKind::kNone:
            break;
    }
    previous_ = token.kind;
}

void Parser::on_text(const Token& token) {
    // Text after a complete value starts a new statement: in "a = 1 b = 2" the word b repairs the
    // missing ';' and becomes the next key.
    if (after_equals_ && value_seen_) {
        warn_missing(";");
        reset_pending();
    }
    std::string_view text = token.kind == TokenKind::kQuoted ? unquote(token.text) : token.text;
    if (!key_seen_ && !after_equals_) {
        pending_key_.assign(text);
        key_seen_ = true;
    } else if (key_seen_ && !value_seen_) {
        append_name(text);
    } else if (after_equals_ && !value_seen_) {
        append_value(text);
    } else {
        // A key and a name were seen with no comma between the name and this text, as at y in "key
        // x y {".
        fatal_unexpected(text);
    }
}

// No escapes exist: the text is what lies between the quotes.
std::string_view Parser::unquote(std::string_view token) {
    // The length check matters for a lone quote, whose only byte is the opening one; it counts as
    // unclosed and gives an empty text.
    if (token.size() >= 2 && token.back() == '"') return token.substr(1, token.size() - 2);
    warn_missing("\"");
    return token.substr(1);
}

void Parser::on_punctuation(char c) {
    switch (c) {
        case ',':
            if (!key_seen_ && !after_equals_) return fatal_unexpected(",");
            // Clearing the flag lets one more name or value follow, on a later line too, since
            // line ends do not touch it.
            value_seen_ = false;
            break;
        case '=':
            if (!key_seen_) return fatal_unexpected("=");
            start_value_entry();
            break;
        case '{':
            if (!key_seen_) return fatal_unexpected("{");
            start_section();
            break;
        case ';':
            reset_pending();
            break;
        case '}':
            on_close();
            break;
    }
}

void Parser::on_close() {
    if (key_seen_ || after_equals_ || value_seen_) {
        // Only a finished value may lack its ';' here. "a = }" and "a = 1, }" still wait for a
        // value and are fatal.
        if (!(after_equals_ && value_seen_)) return fatal_unexpected("}");
        warn_missing(";");
        reset_pending();
    }
    if (frames_.size() == 1) return fatal_text("missing matching '{'");
    frames_.pop_back();
    // The pointer may refer to a slot in the frame just removed.
    current_value_ = nullptr;
}

// A key given twice in one section ends as one entry holding the values of both.
void Parser::start_value_entry() {
    Frame& frame = frames_.back();
    auto found = frame.values.find(pending_key_);
    if (found == frame.values.end()) {
        scconf_entry* entry = new_value_entry(pending_key_);
        if (!append_entry(entry)) return;
        // The map's key is a view, so it must refer to the entry's own copy; pending_key_ is
        // overwritten by the next statement.
        found = frame.values.try_emplace(entry->key, ValueSlot{entry, nullptr}).first;
    }
    // Elements of an unordered_map stay where they are when it grows, so this pointer survives
    // later insertions.
    current_value_ = &found->second;
    key_seen_ = false;
    after_equals_ = true;
    value_seen_ = false;  // pending names stay until the next reset, unused
}

void Parser::start_section() {
    // The root's frame counts too: with 32 sections open the size is 33, and opening one more
    // fails.
    if (frames_.size() > kMaxDepth) return fatal_too_deep();
    if (pending_names_ == nullptr) append_name("");
    if (fatal_) return;
    scconf_entry* entry = new_section_entry(pending_key_, frames_.back().section, pending_names_);
    if (!append_entry(entry)) return;
    // The new section owns the names now. Without this, reset_pending() below would free them
    // while the tree still uses them.
    pending_names_ = last_pending_name_ = nullptr;
    push_frame(entry->payload.section);
    reset_pending();
}

void Parser::append_value(std::string_view text) {
    scconf_value_list* element = new_value(text);
    if (element == nullptr) return out_of_memory();
    ValueSlot& slot = *current_value_;
    (slot.last_value != nullptr ? slot.last_value->next : slot.entry->payload.values) = element;
    slot.last_value = element;
    value_seen_ = true;
}

void Parser::append_name(std::string_view text) {
    scconf_value_list* element = new_value(text);
    if (element == nullptr) return out_of_memory();
    (last_pending_name_ != nullptr ? last_pending_name_->next : pending_names_) = element;
    last_pending_name_ = element;
    value_seen_ = true;
}

// Takes the result of a new_..._entry call directly: null is reported here as out of memory. Once
// linked, the entry belongs to the tree.
bool Parser::append_entry(scconf_entry* entry) {
    if (entry == nullptr) {
        out_of_memory();
        return false;
    }
    Frame& frame = frames_.back();
    (frame.last_entry != nullptr ? frame.last_entry->next : frame.section->entries) = entry;
    frame.last_entry = entry;
    return true;
}

void Parser::push_frame(scconf_section* section) {
    frames_.push_back(Frame{section, nullptr, {}});
    current_value_ = nullptr;
}

void Parser::reset_pending() {
    pending_key_.clear();
    scconf_value_list_free(pending_names_);
    pending_names_ = last_pending_name_ = nullptr;
    key_seen_ = after_equals_ = value_seen_ = false;
}

void Parser::fatal_unexpected(std::string_view text) {
    std::snprintf(message_, sizeof message_, "Line %d: not expecting '%.*s'\n", line_,
                  static_cast<int>(std::min(text.size(), sizeof message_)), text.data());
    fatal_ = true;
}

void Parser::fatal_control(unsigned char byte) {
    std::snprintf(message_, sizeof message_, "Line %d: byte 0x%02X: not a text file\n", line_,
                  byte);
    fatal_ = true;
}

void Parser::fatal_too_deep() {
    std::snprintf(message_, sizeof message_, "Line %d: sections nested deeper than %zu levels\n",
                  line_, kMaxDepth);
    fatal_ = true;
}

void Parser::fatal_text(const char* text) {
    std::snprintf(message_, sizeof message_, "Line %d: %s\n", line_, text);
    fatal_ = true;
}

void Parser::out_of_memory() {
    fatal_text(std::strerror(ENOMEM));
}

// Shares message_ with the fatal errors, so a later one overwrites the warning. Parsing goes on,
// as fatal_ stays unset.
void Parser::warn_missing(const char* what) {
    std::snprintf(message_, sizeof message_, "Line %d: missing '%s', ignoring\n", line_, what);
    warning_ = true;
}

}  // namespace scconf::detail
