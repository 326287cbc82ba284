// Splits the configuration syntax into tokens: line ends, comments, quoted strings, words and
// the punctuation , ; = { }. A control byte (other than TAB, CR, LF) is a token of its own, so
// that it ends whatever it would otherwise be part of.
#pragma once

#include <string>
#include <string_view>

#include "byte_source.h"

namespace scconf::detail {

// kControl: one control byte other than TAB, CR and LF, which no text file holds.
enum class TokenKind { kNone, kLineEnd, kComment, kQuoted, kWord, kPunctuation, kControl };

struct Token {
    TokenKind kind = TokenKind::kNone;
    // The token's bytes (a quoted string keeps its quotes); valid until the next token.
    std::string_view text;
};

class Lexer {
  public:
    explicit Lexer(ByteSource& source) : source_(source) { buffer_.reserve(256); }

    // The next token, or false at the end of the input.
    bool next(Token& token);

  private:
    // Takes bytes up to, not including, the first whose class has a bit of `stops`.
    void take_until(unsigned char stops);
    void take_quoted();

    ByteSource& source_;
    std::string buffer_;
};

}  // namespace scconf::detail
