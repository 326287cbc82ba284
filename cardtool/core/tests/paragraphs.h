// Comparing an operation's output exactly: a window shows each paragraph as written, so a
// missing or extra line end is a different text.
#pragma once

#include <string>

#include "cardtool/output.h"

namespace cardtool_test {

// The one paragraph of an output, unchanged. None or several give a text naming them, so that
// a comparison with a single expected paragraph fails.
inline std::string para(const cardtool::Output& o) {
    return o.paragraphs.size() == 1
               ? o.paragraphs[0]
               : std::to_string(o.paragraphs.size()) + " paragraphs: " + o.text();
}

}  // namespace cardtool_test
