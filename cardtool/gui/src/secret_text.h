// A PIN or password taken out of a line edit for one operation, wiped when it goes.
#pragma once

#include <QtWidgets/QLineEdit>

#include <string>

#include "cardtool/secret.h"

class SecretText {
  public:
    // The text as UTF-8, encoded straight from the line edit's UTF-16 into a buffer sized once:
    // no byte array or reallocation leaves an unwiped copy behind (toStdString would).
    explicit SecretText(const QLineEdit* edit) {
        const QString text = edit->text();  // shares the line edit's data, copies nothing
        std::string& out = secret_.value();
        out.reserve(static_cast<size_t>(text.size()) * 3 + 1);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char32_t c = codePointAt(text, i);
            append(out, c);
        }
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    const char* c_str() const { return secret_.value().c_str(); }
    const std::string& str() const { return secret_.value(); }

  private:
    // The code point at i; a surrogate pair moves i to its second half. A lone surrogate
    // becomes U+FFFD.
    static char32_t codePointAt(const QString& text, qsizetype& i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode()))
            return QChar::surrogateToUcs4(c, text.at(++i).unicode());
        return QChar::isSurrogate(c) ? 0xFFFD : c;
    }

    static void append(std::string& out, char32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    cardtool::Secret secret_;  // wipes the whole buffer when the text goes
};
