#include "cardtool/output.h"

namespace cardtool {

void Output::show(int mode, const std::string& text) {
    if (mode == 1) {
        replace = true;
        paragraphs.clear();
        if (!text.empty()) paragraphs.push_back(text);
        return;
    }
    paragraphs.push_back(text);
}

void Output::add(const Output& later) {
    if (later.replace) {
        replace = true;
        paragraphs.clear();
    }
    paragraphs.insert(paragraphs.end(), later.paragraphs.begin(), later.paragraphs.end());
}

std::string Output::text() const {
    std::string out;
    for (const auto& p : paragraphs) {
        out += p;
        if (out.empty() || out.back() != '\n') out += '\n';
    }
    return out;
}

}  // namespace cardtool
