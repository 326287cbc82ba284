/*
 * Collects message paragraphs and joins them with newlines. The replace flag outlives merging:
 * adding a replacing output discards what was collected before it.
 */
#include "cardtool/output.h"

namespace cardtool {

void Output::show(Show mode, const std::string& text) {
    if (mode == Show::Replace) {
        replace = true;
        paragraphs.clear();
        if (!text.empty()) paragraphs.push_back(text);
        return;
    }
    // Unlike replacing, appending keeps an empty text, which comes out as a blank line.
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
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) out += '\n';
        out += paragraphs[i];
    }
    return out;
}

}  // namespace cardtool
