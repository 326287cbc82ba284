// What an operation writes into a window's output, as data: the front end shows it.
#pragma once

#include <string>
#include <vector>

namespace cardtool {

// How a text reaches a window's output (the windows' showString modes 1 and 0).
enum class Show {
    Append,   // a new paragraph after what is there
    Replace,  // everything replaced by the text (an empty text: an empty output)
};

// The output area after an operation. When `replace` is set the front end first empties its
// output; it then appends each paragraph in order. Texts are the system's own, unchanged
// (trailing line ends included).
struct Output {
    bool replace = false;
    std::vector<std::string> paragraphs;

    // showString: the text in the given way.
    void show(Show mode, const std::string& text);
    // Another operation's output after this one, with the same rules.
    void add(const Output& later);
    // The paragraphs exactly as written, one line end between two of them and nothing added
    // after the last: a paragraph's own trailing line end, or its absence, stays visible.
    std::string text() const;
};

}  // namespace cardtool
