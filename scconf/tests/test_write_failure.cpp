// A write that fails at any step leaves the previous file exactly as it was, leaves no
// temporary file behind and reports the system error number.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "scconf/scconf.h"
#include "scconf/scconf_file_ops.h"
#include "testing/temp_dir.h"

using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// Fails one chosen step with a chosen errno; every other step is the stdio one.
struct Fault {
    // With kNone each operation goes straight to the default one.
    enum Step { kNone, kOpen, kWrite, kCommit, kReplace } step = kNone;
    int error = 0;
    size_t writes_before_failure = 0;  // for kWrite
};
Fault fault;
// Counts write calls, the failing one included, but only while kWrite is selected, because the
// check in faulty_write short-circuits.
size_t writes_done = 0;

// Only modes starting with 'w' fail, so reading still works. Unlike the other steps, which return
// the error number, open reports it through errno and a null result.
FILE* faulty_open(const char* path, const char* mode) {
    if (fault.step == Fault::kOpen && mode[0] == 'w') {
        errno = fault.error;
        return nullptr;
    }
    return scconf_default_file_ops()->open(path, mode);
}

int faulty_write(FILE* file, const void* data, size_t size) {
    // With writes_before_failure 2, the calls see 0, 1 and 2: the first two pass and the third
    // fails.
    if (fault.step == Fault::kWrite && writes_done++ >= fault.writes_before_failure) {
        // Part of the block reaches the disk, as when it fills up.
        std::fwrite(data, 1, size / 2, file);
        return fault.error;
    }
    return scconf_default_file_ops()->write(file, data, size);
}

int faulty_commit(FILE* file) {
    if (fault.step == Fault::kCommit) return fault.error;
    return scconf_default_file_ops()->commit(file);
}

int faulty_replace(const char* from, const char* to) {
    if (fault.step == Fault::kReplace) return fault.error;
    return scconf_default_file_ops()->replace(from, to);
}

// remove stays the default one, so the cleanup of a temporary file really happens and the tests
// can check for leftovers.
const scconf_file_ops kFaultyOps = {faulty_open, faulty_write, faulty_commit, faulty_replace,
                                    scconf_default_file_ops()->remove};

// A configuration big enough to need several blocks of output.
std::string big_configuration() {
    // The 20000 lines make about 349 KB.
    std::string text = "# original\napp default {\n\tprofile_dir = /old;\n}\n";
    for (int i = 0; i < 20000; ++i)
        text += "key" + std::to_string(i) + " = value;\n";
    return text;
}

class WriteFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        // The previous operations are kept for TearDown, as the setting outlives the fixture and
        // would otherwise reach later tests.
        previous_ = scconf_set_file_ops(&kFaultyOps);
        fault = Fault{};
        writes_done = 0;
        original_ = big_configuration();
        write_file(path_, original_);
        config_ = scconf_new(path_.c_str());
        ASSERT_EQ(scconf_parse(config_), 1);
        // Makes the tree differ from the file on disk, so an unwanted replacement would show in
        // the comparison.
        scconf_put_value(config_->root, "added", "new");
    }
    void TearDown() override {
        scconf_release(config_);
        scconf_set_file_ops(previous_);
    }

    void expect_original_untouched() {
        EXPECT_EQ(read_file(path_), original_);
        size_t files = 0;
        // A leftover temporary file fails both the name check and the count; a lost original gives
        // a count of 0.
        for (const auto& item : std::filesystem::directory_iterator(dir_.path())) {
            EXPECT_EQ(item.path().filename(), "opensc.conf");
            ++files;
        }
        EXPECT_EQ(files, 1u);
    }

    TempDir dir_;
    // Initialised from dir_, which must therefore stay declared before it.
    std::string path_ = dir_.file("opensc.conf");
    std::string original_;
    scconf_config* config_ = nullptr;
    const scconf_file_ops* previous_ = nullptr;
};

TEST_F(WriteFailure, EachStepFailingKeepsOriginal) {
    struct Case {
        Fault fault;
        const char* what;
    };
    const Case cases[] = {
        {{Fault::kOpen, EACCES, 0}, "temporary file cannot be created"},
        {{Fault::kWrite, ENOSPC, 0}, "first block fails"},
        {{Fault::kWrite, ENOSPC, 2}, "a later block fails"},
        {{Fault::kCommit, EIO, 0}, "flush to disk fails"},
        {{Fault::kReplace, EACCES, 0}, "replacing the target fails"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fault = c.fault;
        // Without this reset the count from the "first block" case would carry over, and the
        // "later block" case would fail a call too early.
        writes_done = 0;
        // A null file name writes to the path given to scconf_new. The same tree serves every
        // case, so a failed write must leave it usable.
        EXPECT_EQ(scconf_write(config_, nullptr), c.fault.error);
        expect_original_untouched();
    }
}

TEST_F(WriteFailure, StopsWritingAfterFirstFailure) {
    fault = {Fault::kWrite, ENOSPC, 1};
    EXPECT_EQ(scconf_write(config_, nullptr), ENOSPC);
    // One successful call and one failing call; a higher count would mean writing went on after
    // the error.
    EXPECT_EQ(writes_done, 2u);
}

TEST_F(WriteFailure, MissingFolderReportsSystemError) {
    // No fault is set here: the error comes from the real open, in a folder that does not exist.
    EXPECT_EQ(scconf_write(config_, dir_.file("absent/opensc.conf").c_str()), ENOENT);
    expect_original_untouched();
}

TEST_F(WriteFailure, SuccessReplacesWholeFile) {
    ASSERT_EQ(scconf_write(config_, nullptr), 0);
    std::string written = read_file(path_);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // this way.
    EXPECT_EQ(written.rfind("# original\r\napp default {\r\n\tprofile_dir = /old;\r\n}\r\n", 0),
              0u);
    // The expected ending is 14 characters long, counting CR and LF; the added key comes last
    // because new entries go at the end.
    EXPECT_EQ(written.substr(written.size() - 14), "added = new;\r\n");
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

}  // namespace
