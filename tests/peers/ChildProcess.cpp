/*
 * Runs one child program at a time, with its output appended to a log file, and reports how it
 * ended. start first stops any earlier child, then forks and learns through a pipe whether exec
 * worked. running reaps the child once it has ended and records its status; wait polls running,
 * and stop builds on both to end the child. m_pid is the shared state: above zero it names a child
 * not yet reaped.
 */
#include "peers/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace peers {

bool ChildProcess::start(const std::vector<std::string>& argv, const std::filesystem::path& log)
{
    stop();
    m_error.clear();
    m_status = -1;
    if (argv.empty()) {
        m_error = "no program";
        return false;
    }
    // Everything the child needs is prepared before the fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string logPath = log.string();
    const pid_t parent = getpid();
    int ready[2];
    // Close-on-exec makes the pipe report the outcome: a successful exec closes the write end and
    // the parent reads end-of-file, while a failed one leaves it open for the errno.
    if (pipe2(ready, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        // The text is made before the closes, which could change errno.
        m_error = std::string("fork: ") + std::strerror(errno);
        close(ready[0]);
        close(ready[1]);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, the death signal would never come; a
        // changed parent id reveals that.
        if (getppid() != parent)
            _exit(127);
        setpgid(0, 0);  // a terminal's Ctrl-C reaches the owner, which ends us
        // Blocked and ignored signals survive exec: the program gets the
        // defaults, or it could neither be stopped nor see a closed pipe.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
            signal(sig, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execvp(args[0], args.data());
        const int e = errno;
        (void)!write(ready[1], &e, sizeof e);
        _exit(127);
    }
    // With the parent's own copy open, the read below would never see end-of-file.
    close(ready[1]);
    int childErrno = 0;
    ssize_t n;
    do {
        n = read(ready[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(ready[0]);
    // Set before the failure check, so that stop can reap the child whose exec failed.
    m_pid = pid;
    if (n == sizeof childErrno) {
        m_error = argv[0] + ": " + std::strerror(childErrno);
        stop();
        return false;
    }
    return true;
}

bool ChildProcess::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        // Follows the shell's convention: exit code 3 gives 3, death by SIGTERM (15) gives 143.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return false;
    }
    return r == 0;
}

bool ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child is checked before the clock, so a zero timeout still notices one that has ended.
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // A child has no descriptor to wait on here; a short nap bounded by
        // the deadline is the simplest honest wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (!running())
        return;
    kill(m_pid, SIGTERM);
    if (wait(grace))
        return;
    // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows does return.
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_status = 128 + SIGKILL;
    m_pid = -1;
}

bool programInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string all = path;
    size_t start = 0;
    // For "/bin:/usr/bin" start goes 0, 5, 14 and the loop ends past length 13. Empty entries are
    // skipped.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace peers
