// Reading the .reg text. Every length and count is checked against the registry's limits; any
// departure from the format makes the whole file corrupt rather than half-read.
#include <string_view>

#include "registry/reg_file.h"

namespace platform::reg {

const char kFileHeader[] = "Windows Registry Editor Version 5.00";

namespace {

// Compared as three raw bytes; parse_registry drops them before the header is compared.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to max_digits hex digits, all of s.
bool parse_hex_number(std::string_view s, size_t max_digits, DWORD& out) {
    // Callers pass at most 8 digits, which is 32 bits, so the shifts below cannot push a digit out
    // of the DWORD.
    if (s.empty() || s.size() > max_digits) return false;
    out = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0) return false;
        // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 0x1f.
        out = (out << 4) | static_cast<DWORD>(d);
    }
    return true;
}

// Lines of the text, without their line ends.
class Lines {
  public:
    // Only a view is kept, and the lines handed out point into it, so the text must outlive both
    // this object and those lines.
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        // pos_ can pass the end by one when the last line has no line end, hence >=. A text ending
        // in "\n" yields no extra empty line.
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = end + 1;
        return true;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// A quoted text at the start of s ("..." with \\ and \" escapes); rest is what follows it.
bool parse_quoted(std::string_view s, std::string& out, std::string_view& rest) {
    if (s.empty() || s[0] != '"') return false;
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\') {
            // A backslash may only precede a backslash or a quote. Any other escape, or a
            // backslash at the very end, fails the parse.
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
            // Steps over the backslash and takes the next character as it is, so an escaped quote
            // does not reach the closing-quote test above.
            c = s[++i];
        }
        out.push_back(c);
    }
    return false;  // no closing quote
}

// "01,ab,..." (possibly empty) into bytes.
bool parse_byte_list(std::string_view list, std::vector<BYTE>& out) {
    out.clear();
    list = trim(list);
    if (list.empty()) return true;
    while (true) {
        size_t comma = list.find(',');
        // Without a comma the count is npos and the item is the rest of the list. An empty item,
        // as in "01,,02" or after a closing comma, is refused by parse_hex_number.
        std::string_view item = trim(list.substr(0, comma));
        DWORD byte = 0;
        // The size is tested before the byte is added, so a list of exactly kMaxValueSize bytes is
        // accepted.
        if (!parse_hex_number(item, 2, byte) || out.size() >= kMaxValueSize) return false;
        out.push_back(static_cast<BYTE>(byte));
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

// Reads the text in one pass. A key line sets current_, and the value lines after it go into that
// key until the next key line. Keys and values enter the tree as they are read, so a failure
// further down leaves the earlier ones in it.
class Parser {
  public:
    Parser(std::string_view text, Tree& tree) : lines_(text), tree_(tree) {}

    bool run() {
        std::string_view line;
        if (!lines_.next(line)) return true;
        // The header has to be the first line; even a comment or blank line before it makes the
        // file corrupt.
        if (trim(line) != kFileHeader) return false;
        while (lines_.next(line)) {
            if (!parse_line(trim(line))) return false;
        }
        return true;
    }

  private:
    bool parse_line(std::string_view line) {
        // Blank lines and comments are skipped here, but not within a continued hex list, which
        // takes its lines from lines_ directly.
        if (line.empty() || line[0] == ';') return true;
        if (line[0] == '[') return parse_key_line(line);
        if (line[0] == '"' || line[0] == '@') return parse_value_line(line);
        return false;
    }

    // [HIVE\name\name] -- deletion entries ("[-...]") do not belong in a stored registry.
    bool parse_key_line(std::string_view line) {
        if (line.size() < 2 || line.back() != ']') return false;
        std::string_view inner = line.substr(1, line.size() - 2);
        KeyPath path;
        size_t sep = inner.find('\\');
        // With no backslash, as in "[HKEY_USERS]", sep is npos and the whole inner text is the
        // hive name. A leading "-" makes the name unknown and is refused here.
        if (!hive_from_name(std::string(inner.substr(0, sep)), path.hive)) return false;
        while (sep != std::string_view::npos) {
            // Drops the part just read and its separator. A closing backslash, as in
            // "[HKEY_USERS\A\]", leaves an empty name, which is refused.
            inner.remove_prefix(sep + 1);
            sep = inner.find('\\');
            std::string name(inner.substr(0, sep));
            if (!valid_key_name(name) || path.names.size() >= kMaxKeyDepth) return false;
            path.names.push_back(std::move(name));
        }
        bool created = false;
        // The key is created even if no values follow, and a repeated section returns to the same
        // key. The pointer stays good while more keys are added, because subkeys are held by
        // unique_ptr and the roots sit in a fixed array.
        current_ = &tree_.create(path, created);
        return true;
    }

    bool parse_value_line(std::string_view line) {
        if (current_ == nullptr) return false;  // a value needs a key above it
        std::string name;
        std::string_view rest;
        if (line[0] == '@') {
            // name stays empty, which is how the default value is stored.
            rest = line.substr(1);
        } else if (!parse_quoted(line, name, rest) || !valid_value_name(name)) {
            return false;
        }
        // The "=" must follow the name directly; a space between them is refused.
        if (rest.empty() || rest[0] != '=') return false;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        if (!parse_data(rest.substr(1), type, data)) return false;
        // A name that occurs twice in a key keeps its first position and takes the later type and
        // data.
        current_->set_value(name, type, std::move(data));
        return true;
    }

    bool parse_data(std::string_view s, DWORD& type, std::vector<BYTE>& data) {
        if (!s.empty() && s[0] == '"') return parse_string_data(s, type, data);
        // The prefixes match in lower case only. substr shortens its count at the end of the text,
        // so a short s simply fails to match.
        if (s.substr(0, 6) == "dword:") return parse_dword_data(s.substr(6), type, data);
        if (s.substr(0, 4) == "hex:") {
            type = REG_BINARY;
            return parse_hex_data(s.substr(4), data);
        }
        if (s.substr(0, 4) == "hex(") {
            size_t close = s.find("):");
            if (close == std::string_view::npos ||
                !parse_hex_number(s.substr(4, close - 4), 8, type)) {
                return false;
            }
            return parse_hex_data(s.substr(close + 2), data);
        }
        return false;
    }

    static bool parse_string_data(std::string_view s, DWORD& type, std::vector<BYTE>& data) {
        std::string text;
        std::string_view rest;
        // Nothing may follow the closing quote. The size test uses >= because the terminator added
        // below counts as one more byte of the value.
        if (!parse_quoted(s, text, rest) || !rest.empty() || text.size() >= kMaxValueSize) {
            return false;
        }
        type = REG_SZ;
        data.assign(text.begin(), text.end());
        data.push_back(0);
        return true;
    }

    static bool parse_dword_data(std::string_view s, DWORD& type, std::vector<BYTE>& data) {
        DWORD value = 0;
        if (!parse_hex_number(s, 8, value)) return false;
        type = REG_DWORD;
        // Stored lowest byte first: "dword:0000000a" becomes 0a 00 00 00, the order append_value
        // reads it back in.
        data = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
        return true;
    }

    // The byte list, joined with its continuation lines first.
    bool parse_hex_data(std::string_view first, std::vector<BYTE>& data) {
        // A copy is needed because the pieces of a continued list do not lie next to each other in
        // the text.
        std::string list(first);
        while (!list.empty() && list.back() == '\\') {
            // The backslash goes and the next line is added without its indent: "01,\" followed by
            // "  02" becomes "01,02". The loop then looks at the new end, so a list can span many
            // lines.
            list.pop_back();
            std::string_view more;
            // A backslash on the last line of the file promises a line that is not there, so the
            // file is corrupt.
            if (!lines_.next(more)) return false;
            // A byte takes three characters with its comma, so a list without padding that is
            // longer than this exceeds kMaxValueSize. Testing before each append stops the joined
            // text from growing without end.
            if (list.size() > 3 * kMaxValueSize) return false;
            list.append(trim(more));
        }
        return parse_byte_list(list, data);
    }

    Lines lines_;
    Tree& tree_;
    Key* current_ = nullptr;
};

}  // namespace

LONG parse_registry(const std::string& text, Tree& tree) {
    std::string_view view(text);
    if (view.substr(0, kUtf8Bom.size()) == kUtf8Bom) view.remove_prefix(kUtf8Bom.size());
    // The parser works on views into text, which stays alive for the whole call. On
    // ERROR_REGISTRY_CORRUPT the tree may be partly filled, so the caller should not use it.
    return Parser(view, tree).run() ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

}  // namespace platform::reg
