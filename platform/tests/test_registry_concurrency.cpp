// Several processes writing the registry at once lose nothing, and a writer killed at any
// moment leaves a whole file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_files_support.h"

using files_test::KeyPtr;

namespace {

// Puts the registry file under stress from forked child processes and then inspects it from the
// parent. Children are started by spawn and write through setDword or setBig; the parent reaps
// each one with waitpid before it reads the key, so no writer is still running during a check.
// checkRegistry verifies the contents, and tempFiles shows whether a save was cut short.
class RegistryConcurrency : public files_test::SandboxTest {};

constexpr char kSharedKey[] = "SOFTWARE\\Vx\\Shared";

// Runs body in a child process; the child exits with body's result.
pid_t spawn(const std::function<bool()>& body) {
    pid_t pid = fork();
    // _exit ends the child at once, without running the parent's exit handlers, flushing copied
    // stdio buffers or carrying on with the remaining tests.
    if (pid == 0) _exit(body() ? 0 : 1);
    return pid;
}

bool setDword(const char* name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kSharedKey, &key) != ERROR_SUCCESS) return false;
    // The result is kept until the key is closed, so the handle is released on failure too.
    LONG rc = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

TEST_F(RegistryConcurrency, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(spawn([w] {
            // Each value is a create, set and close of its own, so the four processes compete over
            // 160 separate updates to one key.
            for (int i = 0; i < kValuesEach; ++i) {
                std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                // The value names its writer and index: writer 3, item 7 stores 3007. Indexes stay
                // below 40, so no two writers share a value.
                if (!setDword(name.c_str(), static_cast<DWORD>(w * 1000 + i))) return false;
            }
            return true;
        }));
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kSharedKey, &raw), ERROR_SUCCESS);
    KeyPtr key(raw);
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
            DWORD value = 0;
            DWORD size = sizeof value;
            ASSERT_EQ(RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&value), &size),
                      ERROR_SUCCESS)
                << name;
            EXPECT_EQ(value, static_cast<DWORD>(w * 1000 + i));
        }
    }
}

bool setBig(BYTE generation, size_t size) {
    // The whole value repeats one byte, so a mixture of two saves would show up as unequal bytes
    // in checkRegistry.
    std::vector<BYTE> big(size, generation);
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kSharedKey, &key) != ERROR_SUCCESS) return false;
    LONG rc = RegSetValueExA(key, "Big", 0, REG_BINARY, big.data(), static_cast<DWORD>(size));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// "Keep" is intact and "Big" is absent or one whole generation; returns that generation (0
// when absent).
int checkRegistry(size_t bigSize) {
    HKEY raw = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, kSharedKey, &raw), ERROR_SUCCESS);
    KeyPtr key(raw);
    DWORD keep = 0;
    DWORD size = sizeof keep;
    EXPECT_EQ(
        RegQueryValueExA(raw, "Keep", nullptr, nullptr, reinterpret_cast<BYTE*>(&keep), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(keep, 42u);
    size = 0;
    // With no data buffer the call reports just the size, which then sets the length of the vector
    // for the second query.
    LONG rc = RegQueryValueExA(raw, "Big", nullptr, nullptr, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return 0;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(size, bigSize);
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExA(raw, "Big", nullptr, nullptr, data.data(), &size), ERROR_SUCCESS);
    // An empty value has no first byte to compare with; -1 cannot be mistaken for a generation or
    // for absence.
    if (data.empty()) return -1;
    EXPECT_EQ(std::count(data.begin(), data.end(), data[0]), static_cast<long>(size));
    return data[0];
}

// The temporary files of unfinished saves in folder.
std::set<std::string> tempFiles(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // rfind with position 0 can match at the start alone, which makes this a prefix test.
        if (name.rfind("registry.reg.tmp.", 0) == 0) names.insert(name);
    }
    return names;
}

constexpr size_t kBigSize = 256 * 1024;

// A writer killed at random moments while it saves a large registry over and over.
TEST_F(RegistryConcurrency, KilledWriterLeavesAWholeFile) {
    ASSERT_TRUE(setDword("Keep", 42));
    std::mt19937 rng(7);
    size_t interrupted = 0;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        pid_t pid = spawn([] {
            // The cast wraps, so generation 256 is stored as 0, the number checkRegistry also
            // returns for an absent value. The test below therefore ignores that return value and
            // relies on the checks made inside.
            for (unsigned gen = 1;; ++gen)
                setBig(static_cast<BYTE>(gen), kBigSize);
            return true;
        });
        // The pause is 1 to 80 milliseconds, expressed in nanoseconds. The fixed seed repeats the
        // pauses on each run, but where the kill lands still depends on scheduling.
        struct timespec pause = {0, static_cast<long>(1 + rng() % 80) * 1000000L};
        nanosleep(&pause, nullptr);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A leftover temporary file shows that a save was interrupted. The count is printed and
        // not asserted, because timing decides it.
        if (!tempFiles(root()).empty()) ++interrupted;
        checkRegistry(kBigSize);
    }
    std::cout << "[ info ] kills inside the file write: " << interrupted << " of " << kRounds
              << "\n";
}

// A writer that dies while writing the new file, at several points of it: the file size limit
// stops the writer with SIGXFSZ exactly there, so every round is a torn save.
TEST_F(RegistryConcurrency, WriterStoppedMidWriteLeavesTheOldFile) {
    ASSERT_TRUE(setDword("Keep", 42));
    ASSERT_TRUE(setBig(1, kBigSize));
    const auto fileSize = static_cast<rlim_t>(std::filesystem::file_size(registryFile()));
    // The cuts run from just after the first byte to just before the last. The final one works as
    // long as generation 2 saves to the same length as generation 1, which holds the same number
    // of bytes.
    for (rlim_t cut : {rlim_t{1}, fileSize / 3, fileSize / 2, fileSize - 1}) {
        SCOPED_TRACE(cut);
        pid_t pid = spawn([cut] {
            // SIGXFSZ dumps core by default; a limit of zero prevents that. Both limits are set in
            // the child, so the parent can still write files of any size.
            struct rlimit noCore = {0, 0};
            struct rlimit limit = {cut, cut};
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &limit);
            setBig(2, kBigSize);
            // Reached only if the save was not stopped. The child would then exit normally, and
            // the WIFSIGNALED assertion in the parent would fail.
            return true;
        });
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        // The count stays at one in every round, so each writer must also have removed the file
        // left by the round before it.
        EXPECT_EQ(tempFiles(root()).size(), 1u) << "the save was cut inside its new file";
        EXPECT_EQ(checkRegistry(kBigSize), 1);
    }

    // The next writer clears what stopped writers left behind.
    ASSERT_TRUE(setBig(3, kBigSize));
    EXPECT_TRUE(tempFiles(root()).empty());
    EXPECT_EQ(checkRegistry(kBigSize), 3);
}

}  // namespace
