// A PIN or password taken out of a line edit for one operation, wiped when it goes.
#pragma once

#include <QtWidgets/QLineEdit>

#include <string_view>

#include "secret/secret.h"

class SecretText {
  public:
    // The text as UTF-8, encoded straight from the line edit's UTF-16 into a buffer sized once:
    // no byte array or reallocation leaves an unwiped copy behind (toStdString would).
    explicit SecretText(const QLineEdit* edit) {
        const QString text = edit->text();  // shares the line edit's data, copies nothing
        secret_.reserve(static_cast<size_t>(text.size()) * 3);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char32_t c = codePointAt(text, i);
            append(secret_, c);
        }
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    std::string_view text() const { return secret_.text(); }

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

    static void append(platform::Secret& out, char32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<uint8_t>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
            out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
            out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<uint8_t>(0xF0 | (c >> 18)));
            out.push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
    }

    platform::Secret secret_;
};
