// scconf_parse and scconf_parse_string: run the lexer and parser over a file or a text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "byte_source.h"
#include "lexer.h"
#include "parser.h"
#include "scconf/scconf.h"
#include "scconf/scconf.hpp"
#include "scconf/scconf_file_ops.h"

namespace {

using scconf::detail::ByteSource;

// Shared by all configurations: the error text stays valid until the next parse.
char error_buffer[256];

const char* set_error(const char* format, const char* path, int error) {
    std::snprintf(error_buffer, sizeof error_buffer, format, path, std::strerror(error));
    return error_buffer;
}

const char* set_error(const char* message) {
    std::snprintf(error_buffer, sizeof error_buffer, "%s", message);
    return error_buffer;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Runs the parser to the end of the source; the syntax error message on failure, else null.
// Running out of memory counts as a syntax error that names the cause.
const char* run(scconf_section* root, ByteSource& source) {
    try {
        scconf::detail::Lexer lexer(source);
        scconf::detail::Parser parser(root);
        scconf::detail::Token token;
        while (!parser.failed() && lexer.next(token))
            parser.feed(token);
        return parser.failed() ? set_error(parser.message()) : nullptr;
    } catch (const std::bad_alloc&) {
        return set_error(std::strerror(ENOMEM));
    }
}

}  // namespace

extern "C" int scconf_parse(scconf_config* config) {
    if (config == nullptr || config->root == nullptr) return -1;
    config->error_text = nullptr;
    const char* path = config->path != nullptr ? config->path : "";
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(
        config->path != nullptr ? scconf_file_ops_in_use()->open(path, "rb") : nullptr);
    if (!file) {
        config->error_text = set_error("Unable to open \"%s\": %s", path, errno ? errno : ENOENT);
        return -1;
    }
    ByteSource source(file.get());
    const char* syntax_error = run(config->root, source);
    if (source.read_error() != 0) {
        // A file read only in part must not pass for the whole file.
        config->error_text = set_error("Unable to read \"%s\": %s", path, source.read_error());
        return -1;
    }
    if (syntax_error != nullptr) {
        config->error_text = syntax_error;
        return 0;
    }
    return 1;
}

extern "C" int scconf_parse_string(scconf_config* config, const char* text) {
    if (config == nullptr || config->root == nullptr || text == nullptr) return -1;
    config->error_text = nullptr;
    ByteSource source{std::string_view(text)};
    if (run(config->root, source) != nullptr) {
        config->error_text = set_error("Failed to parse configuration string");
        return 0;
    }
    return 1;
}

namespace scconf {

int parse_text(scconf_config& config, std::string_view text) {
    if (config.root == nullptr) return -1;
    ByteSource source(text);
    config.error_text = run(config.root, source);
    return config.error_text == nullptr ? 1 : 0;
}

Loaded load(const std::string& path) {
    Loaded loaded;
    loaded.config.reset(scconf_new(path.c_str()));
    if (!loaded.config) {
        loaded.error = std::strerror(ENOMEM);
        return loaded;
    }
    loaded.status = scconf_parse(loaded.config.get());
    if (loaded.status != 1 && loaded.config->error_text != nullptr) {
        loaded.error = loaded.config->error_text;
    }
    return loaded;
}

}  // namespace scconf
