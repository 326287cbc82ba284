/*
 * Turns a configuration tree into text and hands it piece by piece to a TextSink, without holding
 * the whole output itself. The walk keeps its own stack of open sections; value lines and section
 * heads are built in one reused string, then passed to a line helper that adds indentation and the
 * line end. A section pushes its children, which are written before its closing brace and its next
 * sibling. Sink failures are not seen here, so the walk goes on to the end.
 */
#include "writer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace scconf::detail {

namespace {

bool is_bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '.' || c == '/';
}

bool needs_quotes(std::string_view text) {
    for (char c : text) {
        if (!is_bare(c)) return true;
    }
    return false;
}

// Texts joined with ", "; a text with anything but letters, digits, '!', '.' and '/' goes
// between double quotes (quotes inside are not escaped), an empty one is left out.
void append_joined(std::string& line, const scconf_value_list* list) {
    for (const scconf_value_list* item = list; item != nullptr; item = item->next) {
        // The comma depends on the position, not on the text: the list "a", "", "b" gives a, , b.
        if (item != list) line += ", ";
        std::string_view text = item->text != nullptr ? item->text : "";
        if (text.empty()) continue;
        if (needs_quotes(text)) {
            line += '"';
            line += text;
            line += '"';
        } else {
            line += text;
        }
    }
}

class LineWriter {
  public:
    explicit LineWriter(TextSink& sink) : sink_(sink) {}

    // The indentation only when the text is not empty, the text, a line end.
    void line(int level, std::string_view text) {
        static constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        // A level above the length of kTabs goes out in several pieces; an empty text skips the
        // loop, so blank lines carry no TABs.
        for (size_t left = text.empty() ? 0 : static_cast<size_t>(level); left > 0;) {
            size_t n = std::min(left, kTabs.size());
            sink_.put(kTabs.substr(0, n));
            left -= n;
        }
        sink_.put(text);
        sink_.put("\r\n");
    }

  private:
    TextSink& sink_;
};

std::string_view text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// Iterative, so that deeply nested input cannot exhaust the stack.
void write_tree(const scconf_section* root, TextSink& sink) {
    struct Level {
        const scconf_entry* next;
    };
    std::vector<Level> open{{root->entries}};
    LineWriter out(sink);
    std::string line;
    while (!open.empty()) {
        const int level = static_cast<int>(open.size()) - 1;
        const scconf_entry* entry = open.back().next;
        if (entry == nullptr) {
            open.pop_back();
            // The brace belongs to the line that opened the section, one level up; the root is
            // popped last and has none.
            if (!open.empty()) out.line(level - 1, "}");
            continue;
        }
        // Step on before the switch: push_back may move the vector's elements, and the next
        // sibling must be in place when the child section is done.
        open.back().next = entry->next;
        switch (entry->kind) {
            case SCCONF_COMMENT:
                out.line(level, text_or_empty(entry->payload.comment));
                break;
            case SCCONF_VALUE:
                line.assign(text_or_empty(entry->key));
                line += " = ";
                append_joined(line, entry->payload.values);
                line += ';';
                out.line(level, line);
                break;
            case SCCONF_SECTION:
                if (entry->payload.section == nullptr) {
                    std::fputs("scconf_write_items: Skipping invalid block!\n", stderr);
                    break;
                }
                line.assign(text_or_empty(entry->key));
                line += ' ';
                append_joined(line, entry->payload.section->names);
                line += " {";
                out.line(level, line);
                open.push_back({entry->payload.section->entries});
                break;
        }
    }
}

}  // namespace scconf::detail
