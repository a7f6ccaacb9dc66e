// A program the peers start and own: nginx, ffmpeg and the like, run with
// their output in a log file and ended with the owner (also when the owner
// dies, through the parent-death signal). start, stop and the queries may come
// from any one thread at a time, but start from a thread that outlives the
// child: the parent-death signal follows the starting thread, not the process.
// stop is bounded and never leaves a zombie.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace peers {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] (looked up in PATH) with standard input from /dev/null and
    // standard output and error appended to `log`. False when it could not be
    // started (the reason is in error()).
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& log);
    // SIGTERM, then SIGKILL after `grace`; waits for the end.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    // False once it has ended (its exit status is then in exitStatus()).
    bool running();
    // Waits, bounded, for the program to end of itself; true when it has.
    bool wait(std::chrono::milliseconds timeout);
    int exitStatus() const { return m_status; }
    pid_t pid() const { return m_pid; }
    const std::string& error() const { return m_error; }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_error;
};

// Whether `program` is an executable found in PATH.
bool programInPath(const std::string& program);

} // namespace peers
