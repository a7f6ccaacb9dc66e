/*
 * Runs a program as a child process, with its standard output coming back through a pipe until end
 * of file or the deadline, after which the child is reaped and its exit code taken. ffprobeJson()
 * only builds an argument list for the same path, with the default limit.
 */
#include "peers/MediaTools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peers {

ToolResult runTool(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    ToolResult result;
    if (argv.empty())
        return result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    std::string program = argv[0];
    if (program.find('/') == std::string::npos && access(("/usr/bin/" + program).c_str(), X_OK) == 0)
        program = "/usr/bin/" + program;
    // Built before the fork, so that the child has nothing to allocate; the pointers refer to the
    // caller's strings, which outlive the call.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (pid == 0) {
        // The copy made by dup2 does not inherit close-on-exec, so the program keeps its standard
        // output while both original pipe ends close at exec.
        dup2(pipeFds[1], STDOUT_FILENO);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvp(program.c_str(), args.data());
        // Reached only when exec failed. _exit skips the exit handlers and stdio buffers inherited
        // from the parent; the caller sees exit code 127.
        _exit(127);
    }
    // The parent must drop its write end, or read() would never report end of file after the child
    // exits.
    close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to stop.
        if (poll(&p, 1, int(left.count())) <= 0)
            continue;
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    // Output read before the limit is kept, but the exit code becomes -1.
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = (!timedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return result;
}

ToolResult ffprobeJson(const std::string& path, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv{"ffprobe", "-v", "error", "-print_format", "json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(path);
    return runTool(argv);
}

} // namespace peers
