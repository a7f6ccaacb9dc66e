/*
 * Starts a program by fork and exec with its output in a file, and watches it by polling: its TCP
 * port, its output file and its process state. The waits share one pattern, a steady-clock
 * deadline and short sleeps, so a program that never gets ready costs the timeout and no more.
 * Static helpers prepare what such a program needs, with permissions wide enough for an
 * unprivileged user, and run short commands through a pipe. The process id is set by start and
 * cleared by stop, which makes a second stop do nothing.
 */
#include "peers/DebianProgram.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace peers {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The pointers borrow from the strings, so argv must outlive the result. It is built before fork,
// which spares the child any allocation.
std::vector<char*> argvOf(const std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (const auto& arg : argv)
        out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

// True means that the fork worked: if exec then fails, the child ends with status 127, or with 126
// when it could not give up its rights.
bool DebianProgram::start(const std::vector<std::string>& argv, const std::string& outputPath, Rights rights)
{
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0)
        return false;
    m_outputPath = outputPath;
    auto args = argvOf(argv);
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Opened before the rights are dropped, so the file may lie where only the caller can
        // write.
        int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        if (rights == Rights::Nobody && ::getuid() == 0) {
            // The order counts: once setuid has given up root, the groups could no longer be
            // changed.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
                ::_exit(126);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    m_pid = pid;
    return true;
}

bool DebianProgram::running() const
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    return ::waitpid(m_pid, &status, WNOHANG) == 0;
}

bool DebianProgram::waitForTcpPort(uint16_t port, Millis timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try takes a new socket, because one whose connect failed cannot be relied on for
        // another.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (ok)
            return true;
        if (!running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Does not look at whether the program still runs: if it ended without writing the text, the whole
// timeout passes.
bool DebianProgram::waitForOutput(const std::string& text, Millis timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int DebianProgram::stop()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    pid_t done = 0;
    // WNOHANG gives 0 while the child still runs; any other result ends the loop.
    while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    // A program ended by a signal has no exit status, so one that had to be killed yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the whole file anew on each call; a file that cannot be opened gives an empty string.
std::string DebianProgram::output() const
{
    std::ifstream file(m_outputPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string DebianProgram::makeScratchFolder(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the name it chose into the string and creates the folder with mode 0700,
    // hence the chmod that lets "nobody" in.
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    ::chmod(pattern.c_str(), 0777);
    return pattern;
}

// The socket is closed again so that the program can bind the port, which leaves a gap in which
// another process may take it.
uint16_t DebianProgram::freeTcpPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool DebianProgram::writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    // Closed before the result is read, so that an error in the final flush counts too.
    file.close();
    ::chmod(path.c_str(), 0644);
    return static_cast<bool>(file);
}

// Runs with the caller's rights and throws standard error away. When time runs out, the output
// read so far is returned and the program is killed.
std::string DebianProgram::runToEnd(const std::vector<std::string>& argv, Millis timeout)
{
    int pipeFds[2];
    // Both ends close on exec, but the dup2 copy on descriptor 1 does not carry that flag and
    // stays open. The parent closes its own write end too, since otherwise the read would never
    // see the end of the output.
    if (argv.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    auto args = argvOf(argv);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd poller{pipeFds[0], POLLIN, 0};
        if (::poll(&poller, 1, static_cast<int>(left)) <= 0)
            break;
        ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        out.append(buffer, static_cast<size_t>(count));
    }
    ::close(pipeFds[0]);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return out;
}

} // namespace peers
