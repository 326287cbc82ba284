// A PIN or password taken out of a line edit for one operation, wiped when it goes.
#pragma once

#include <QtWidgets/QLineEdit>

#include <string>

class SecretText {
  public:
    // The text as UTF-8, encoded straight from the line edit's UTF-16 into a buffer sized once:
    // no byte array or reallocation leaves an unwiped copy behind (toStdString would).
    explicit SecretText(const QLineEdit* edit) {
        const QString text = edit->text();  // shares the line edit's data, copies nothing
        text_.reserve(static_cast<size_t>(text.size()) * 3 + 1);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char32_t c = codePointAt(text, i);
            append(c);
        }
    }
    ~SecretText() {
        volatile char* p = text_.data();
        for (size_t i = 0; i < text_.capacity(); ++i)
            p[i] = 0;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    const char* c_str() const { return text_.c_str(); }
    const std::string& str() const { return text_; }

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

    void append(char32_t c) {
        if (c < 0x80) {
            text_.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            text_.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            text_.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            text_.push_back(static_cast<char>(0xF0 | (c >> 18)));
            text_.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            text_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    std::string text_;
};
