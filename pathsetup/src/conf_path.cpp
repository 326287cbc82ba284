#include "conf_path.h"

#include <cstdio>
#include <cstring>

namespace pathsetup {

InstallDir make_install_dir(const char* argument) {
    InstallDir dir{};
    std::snprintf(dir.text, sizeof dir.text, "%s", argument);
    size_t length = std::strlen(dir.text);
    // An empty argument has no last character to look at.
    if (length > 0 && dir.text[length - 1] == '\\') dir.text[length - 1] = '\0';
    return dir;
}

namespace {

// A double quote or a control character: no Windows path holds one, and opensc.conf has no
// way to write it inside a value (its quotes have no escapes).
bool holds_impossible_character(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || static_cast<unsigned char>(*c) < 0x20) return true;
    }
    return false;
}

}  // namespace

bool make_conf_path(const InstallDir& dir, ConfPath& path) {
    if (dir.text[0] == '\0') {
        std::printf("\nError: no directory given for opensc.conf\n");
        return false;
    }
    if (holds_impossible_character(dir.text)) {
        std::printf(
            "\nError: the directory %s holds a double quote or a control character, "
            "which a Windows path cannot hold\n",
            dir.text);
        return false;
    }
    int length = std::snprintf(path.text, sizeof path.text, "%s\\opensc.conf", dir.text);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path.text) {
        std::printf("\nError: the path of opensc.conf in %s is longer than %d characters\n",
                    dir.text, static_cast<int>(sizeof path.text) - 1);
        return false;
    }
    return true;
}

}  // namespace pathsetup
