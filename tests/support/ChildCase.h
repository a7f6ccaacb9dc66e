// Runs another program, or one case of the test program itself, in a child
// process and waits for it within a time limit. A case that must meet a
// process-wide object at its first use runs in a child: the program's other
// cases share one process and may have made it already. Such a child case is
// declared DISABLED_ so that only this run, never the program's own, takes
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

inline std::string selfExe()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Starts args[0] (looked up on PATH) with the extra "NAME=value" entries in
// its environment and answers its pid; -1 when it could not start. The
// environment is made here and the child started by posix_spawn: a forked
// child of a program with threads may not safely change its environment
// before it runs the other program.
inline pid_t spawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    if (args.empty())
        return -1;
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A child that runs one case of this program is not one of the shards a
    // test run may have split the program into; an extra entry replaces the
    // variable of its name.
    auto replaced = [&env](const char* entry) {
        if (std::strncmp(entry, "GTEST_TOTAL_SHARDS=", 19) == 0 || std::strncmp(entry, "GTEST_SHARD_INDEX=", 18) == 0)
            return true;
        for (const auto& extra : env) {
            const size_t name = extra.find('=');
            if (name != std::string::npos && std::strncmp(entry, extra.c_str(), name + 1) == 0)
                return true;
        }
        return false;
    };
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry))
            envp.push_back(*entry);
    }
    for (const auto& extra : env)
        envp.push_back(const_cast<char*>(extra.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Runs args[0] as spawnProgram starts it and answers its exit status; -1 when
// it could not start, crashed or outlived `timeout` (it is killed then).
inline int runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    const pid_t pid = spawnProgram(args, env);
    if (pid < 0)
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

inline std::vector<std::string> childCaseArgs(const std::string& caseName)
{
    return {selfExe(), "--gtest_also_run_disabled_tests", "--gtest_filter=" + caseName};
}

// Starts the one case `caseName` of this program in a child and answers its
// pid, for a parent that kills it or waits for it itself.
inline pid_t spawnCaseInChild(const std::string& caseName, const std::vector<std::string>& env = {})
{
    return spawnProgram(childCaseArgs(caseName), env);
}

// Runs the one case `caseName` of this program in a child; 0 when it passed.
inline int runCaseInChild(const std::string& caseName, const std::vector<std::string>& env = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    return runProgram(childCaseArgs(caseName), env, timeout);
}

} // namespace test_support
