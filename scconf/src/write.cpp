// scconf_write: the text goes to a temporary file beside the target, which then replaces the
// target in one step, so a failed write never leaves a half-written configuration.
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "scconf/scconf.h"
#include "scconf/scconf.hpp"
#include "scconf/scconf_file_ops.h"
#include "writer.h"

namespace {

// Gathers the text into blocks and writes each through the file operations; after the first
// failed write nothing more is written.
class FileSink : public scconf::detail::TextSink {
  public:
    FileSink(std::FILE* file, const scconf_file_ops& ops) : file_(file), ops_(ops) {
        pending_.reserve(kBlock);
    }

    void put(std::string_view text) override {
        if (error_ != 0) return;
        pending_ += text;
        if (pending_.size() >= kBlock) flush();
    }

    // Writes what is left; 0 or the errno of the first failure.
    int finish() {
        flush();
        return error_;
    }

  private:
    static constexpr size_t kBlock = 64 * 1024;

    void flush() {
        if (error_ == 0 && !pending_.empty())
            error_ = ops_.write(file_, pending_.data(), pending_.size());
        pending_.clear();
    }

    std::FILE* file_;
    const scconf_file_ops& ops_;
    std::string pending_;
    int error_ = 0;
};

int error_or(int fallback) {
    return errno != 0 ? errno : fallback;
}

// Writes the whole text into the open file and closes it; 0 or an errno.
int write_and_close(const scconf_config* config, std::FILE* file, const scconf_file_ops& ops) {
    int error = 0;
    try {
        FileSink sink(file, ops);
        scconf::detail::write_tree(config->root, sink);
        error = sink.finish();
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    if (error == 0) error = ops.commit(file);
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) error = error_or(EIO);
    return error;
}

}  // namespace

extern "C" int scconf_write(const scconf_config* config, const char* path) {
    if (config == nullptr || config->root == nullptr) return EINVAL;
    const char* target = path != nullptr ? path : config->path;
    if (target == nullptr) return EINVAL;
    const scconf_file_ops& ops = *scconf_file_ops_in_use();
    std::string temporary;
    try {
        temporary = std::string(target) + ".tmp";
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    errno = 0;
    std::FILE* file = ops.open(temporary.c_str(), "wb");
    if (file == nullptr) return error_or(EIO);
    int error = write_and_close(config, file, ops);
    if (error == 0) error = ops.replace(temporary.c_str(), target);
    if (error != 0) ops.remove(temporary.c_str());
    return error;
}

namespace scconf {

namespace {

class StringSink : public detail::TextSink {
  public:
    void put(std::string_view piece) override { text += piece; }
    std::string text;
};

}  // namespace

std::string to_text(const scconf_config& config) {
    StringSink sink;
    if (config.root != nullptr) detail::write_tree(config.root, sink);
    return std::move(sink.text);
}

}  // namespace scconf
