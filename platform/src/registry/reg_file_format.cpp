// Writing the .reg text, in the layout regedit exports: the header, then every key with its
// values, a blank line after each.
#include <stdio.h>

#include "registry/reg_file.h"

namespace platform::reg {

namespace {

// Hex lists break after this many columns, as regedit does.
constexpr size_t kHexLineWidth = 76;

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// A REG_SZ the quoted form gives back byte for byte: one terminator, no inner NUL or line end.
bool fits_quoted(const std::vector<BYTE>& data) {
    if (data.empty() || data.back() != 0) return false;
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == 0 || data[i] == '\r' || data[i] == '\n') return false;
    }
    return true;
}

void append_hex_list(std::string& out, size_t line_start, const std::vector<BYTE>& data) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xF]);
        if (i + 1 == data.size()) break;
        out.push_back(',');
        if (out.size() - line_start >= kHexLineWidth) {
            out += "\\\n  ";
            line_start = out.size() - 2;
        }
    }
}

void append_value(std::string& out, const Value& v) {
    const size_t line_start = out.size();
    out += v.name.empty() ? std::string("@") : quoted(v.name);
    out.push_back('=');
    if (v.type == REG_SZ && fits_quoted(v.data)) {
        out += quoted(std::string(v.data.begin(), v.data.end() - 1));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        char text[16];
        DWORD value = static_cast<DWORD>(v.data[0]) | static_cast<DWORD>(v.data[1]) << 8 |
                      static_cast<DWORD>(v.data[2]) << 16 | static_cast<DWORD>(v.data[3]) << 24;
        snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(value));
        out += text;
    } else {
        char prefix[24];
        if (v.type == REG_BINARY) {
            snprintf(prefix, sizeof prefix, "hex:");
        } else {
            snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(v.type));
        }
        out += prefix;
        append_hex_list(out, line_start, v.data);
    }
    out.push_back('\n');
}

// A key's section and those of its subkeys. A hive root gets a section only for its values.
void append_key(std::string& out, const Key& key, const std::string& path, bool is_root) {
    if (!is_root || !key.values().empty()) {
        out += "[" + path + "]\n";
        if (!key.value_lines.ready) {
            key.value_lines.text.clear();
            for (const Value& v : key.values())
                append_value(key.value_lines.text, v);
            key.value_lines.ready = true;
        }
        out += key.value_lines.text;
        out.push_back('\n');
    }
    for (const auto& [folded, child] : key.subkeys) {
        append_key(out, *child, path + "\\" + child->name, false);
    }
}

}  // namespace

std::string format_registry(const Tree& tree) {
    std::string out;
    format_registry(tree, out);
    return out;
}

void format_registry(const Tree& tree, std::string& out) {
    out = kFileHeader;
    out += "\n\n";
    for (size_t i = 0; i < kHiveCount; ++i) {
        Hive hive = static_cast<Hive>(i);
        append_key(out, tree.root(hive), hive_name(hive), true);
    }
}

}  // namespace platform::reg
