// A PIN taken out of a line edit for one operation, wiped when it goes.
#pragma once

#include <QtWidgets/QLineEdit>

#include <string>

class SecretText {
  public:
    explicit SecretText(const QLineEdit* edit) : text_(edit->text().toStdString()) {}
    ~SecretText() {
        volatile char* p = text_.data();
        for (size_t i = 0; i < text_.size(); ++i)
            p[i] = 0;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    const char* c_str() const { return text_.c_str(); }
    const std::string& str() const { return text_; }

  private:
    std::string text_;
};
