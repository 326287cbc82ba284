#include "lexer.h"

namespace scconf::detail {

namespace {

// Character classes, as bits: which characters end a comment, a word, a quoted string.
constexpr unsigned char kEndsComment = 1;  // CR, LF
constexpr unsigned char kEndsWord = 2;     // ; , space TAB CR LF
constexpr unsigned char kEndsQuoted = 4;   // " CR LF (the quote is kept)
constexpr unsigned char kControl = 8;      // bytes no text holds: ends every token

struct ClassTable {
    unsigned char bits[256] = {};
    constexpr ClassTable() {
        for (unsigned char c : {'\r', '\n'})
            bits[c] = kEndsComment | kEndsWord | kEndsQuoted;
        for (unsigned char c : {';', ',', ' ', '\t'})
            bits[c] = kEndsWord;
        bits[static_cast<unsigned char>('"')] = kEndsQuoted;
        for (int c = 0; c < 0x20; ++c)
            if (c != '\t' && c != '\r' && c != '\n')
                bits[c] = kEndsComment | kEndsWord | kEndsQuoted | kControl;
        bits[0x7F] = kEndsComment | kEndsWord | kEndsQuoted | kControl;
    }
};
constexpr ClassTable kClasses;

bool is_punctuation(int c) {
    return c == ',' || c == ';' || c == '=' || c == '{' || c == '}';
}

}  // namespace

// Takes whole runs of the block read ahead at a time.
void Lexer::take_until(unsigned char stops) {
    for (std::string_view ahead = source_.ahead(); !ahead.empty(); ahead = source_.ahead()) {
        const char* data = ahead.data();
        size_t n = 0;
        while (n < ahead.size() &&
               (kClasses.bits[static_cast<unsigned char>(data[n])] & stops) == 0) {
            ++n;
        }
        buffer_.append(data, n);
        source_.skip(n);
        if (n < ahead.size()) return;
    }
}

// A quoted string ends at the closing quote, which it keeps. An unclosed one ends before the
// line end, so the line end still counts and no CR or LF ends up inside a value.
void Lexer::take_quoted() {
    take_until(kEndsQuoted);
    std::string_view ahead = source_.ahead();
    if (!ahead.empty() && ahead[0] == '"') {
        buffer_.push_back('"');
        source_.skip(1);
    }
}

bool Lexer::next(Token& token) {
    buffer_.clear();
    int c = source_.get();
    while (c == ' ' || c == '\t' || c == '\r')
        c = source_.get();
    if (c == ByteSource::kEnd) return false;
    buffer_.push_back(static_cast<char>(c));
    if (c == '\n') {
        token.kind = TokenKind::kLineEnd;
    } else if (kClasses.bits[c] & kControl) {
        token.kind = TokenKind::kControl;
    } else if (c == '#') {
        token.kind = TokenKind::kComment;
        take_until(kEndsComment);
    } else if (c == '"') {
        token.kind = TokenKind::kQuoted;
        take_quoted();
    } else if (is_punctuation(c)) {
        token.kind = TokenKind::kPunctuation;
    } else {
        token.kind = TokenKind::kWord;
        take_until(kEndsWord);
    }
    token.text = buffer_;
    return true;
}

}  // namespace scconf::detail
