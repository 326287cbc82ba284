// Lays the tree out as text: one entry per line, one TAB per level, CR LF line ends.
#pragma once

#include <string>
#include <string_view>

#include "scconf/scconf.h"

namespace scconf::detail {

// Receives the text in pieces; stops taking them after its first failure.
class TextSink {
  public:
    virtual ~TextSink() = default;
    virtual void put(std::string_view text) = 0;
};

// Writes the entries of `root` and everything below them to `sink`.
void write_tree(const scconf_section* root, TextSink& sink);

}  // namespace scconf::detail
