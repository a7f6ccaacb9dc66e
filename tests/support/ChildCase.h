// Runs one case of the test program itself in a child process, for a case
// that must meet a process-wide object at its first use: the program's other
// cases share one process and may have made it already. The child case is
// declared DISABLED_ so that only such a run, never the program's own, takes
// it; its output goes to the parent's.
#pragma once

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace test_support {

// The child's exit status (0: its case passed); -1 when it could not start,
// crashed or outlived `timeout` (it is killed then).
inline int runCaseInChild(const std::string& caseName,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + caseName};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The child runs its one case whole: it is not one of the shards a test
    // run may have split this program into.
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "GTEST_TOTAL_SHARDS=", 19) != 0 && std::strncmp(*entry, "GTEST_SHARD_INDEX=", 18) != 0)
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace test_support
