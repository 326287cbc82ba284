/*
 * Runs child programs and collects their standard output. run_program starts a program from an
 * argument vector, with this process's environment merged with the caller's overrides, reads its
 * output to the end through a pipe and then reaps it for the exit code. run_command hands one
 * command line to the shell through popen and reports failure through its status pointer instead
 * of throwing.
 */
#include "testing/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vxtest {

namespace {

std::vector<std::string> merged_environment(const Environment& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : overrides) {
            // The "=" in the prefix keeps a name from matching a longer one: overriding HOME drops
            // HOME=/root but keeps HOMEDIR=/x.
            replaced = replaced || text.rfind(name + "=", 0) == 0;
        }
        if (!replaced) result.push_back(text);
    }
    for (const auto& [name, value] : overrides)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged while it is used. The closing null marks the end of the list for posix_spawnp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Closes both ends of a pipe on every path.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        // Close-on-exec keeps these two descriptors out of the started program, which gets just
        // the copy that dup2 puts on descriptor 1.
        if (::pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        for (int f : fd) {
            if (f >= 0) ::close(f);
        }
    }
    void close_write() {
        ::close(fd[1]);
        fd[1] = -1;
    }
};

std::string read_all(int fd) {
    std::string text;
    char block[4096];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(block, static_cast<size_t>(n));
    }
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const Environment& overrides) {
    std::vector<std::string> args = argv;
    std::vector<std::string> env = merged_environment(overrides);
    std::vector<char*> arg_pointers = pointers(args);
    std::vector<char*> env_pointers = pointers(env);

    Pipe out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(),
                          env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    // While the parent still held a write end, read_all would never see end of file.
    out.close_write();

    RunResult result;
    // Reading comes before waitpid because a child that has filled the pipe blocks until it is
    // drained, and so would not exit.
    result.output = read_all(out.fd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

std::string without_cr(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a carriage return just before a line feed: "a\r\nb\rc" becomes "a\nb\rc".
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
    }
    return result;
}

std::string run_command(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) *status = -1;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int result = pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

}  // namespace vxtest
