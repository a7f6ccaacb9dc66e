// Runs a piece of a test in a forked child, so that a crash, a stack overflow
// or a runaway allocation fails the case instead of the program, and hands
// back the few numbers the child reported. Call from the test's thread.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// The child's numbers, or nothing when it died, exited with a failure or
// never reported.
template <size_t N>
std::optional<std::array<long, N>> reportFromChild(const std::function<std::array<long, N>()>& work)
{
    int ends[2];
    if (pipe(ends) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(ends[0]);
        const std::array<long, N> report = work();
        (void)!write(ends[1], report.data(), sizeof(long) * N);
        _exit(0);
    }
    close(ends[1]);
    std::array<long, N> report{};
    const bool read_ = read(ends[0], report.data(), sizeof(long) * N) == ssize_t(sizeof(long) * N);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return report;
}

} // namespace test_support
