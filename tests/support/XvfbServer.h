// A virtual X server for one test or benchmark: started on a display number
// it picks itself (-displayfd, so parallel tests never collide), made the
// process's DISPLAY, and stopped with the object. Also the few X tools the
// desktop tests drive the window with, run as child processes
// (XWindowClose.h closes a window as a window manager does).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

class XvfbServer {
public:
    // Whether the program is installed (the tests skip without it).
    static bool available() { return findProgram("Xvfb"); }
    static bool findProgram(const std::string& name)
    {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            size_t end = dirs.find(':', start);
            if (end == std::string::npos)
                end = dirs.size();
            if (::access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0)
                return true;
            start = end + 1;
        }
        return false;
    }

    // A screen of width x height pixels at 24 bits; display() is empty when
    // the server did not come up within ten seconds.
    XvfbServer(int width, int height)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server writes its display number to fd 3 once it is ready.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty())
            return;
        m_display = ":" + number;
        const char* old = std::getenv("DISPLAY");
        m_oldDisplay = old ? old : "";
        m_hadDisplay = old != nullptr;
        ::setenv("DISPLAY", m_display.c_str(), 1);
    }
    ~XvfbServer()
    {
        if (m_hadDisplay)
            ::setenv("DISPLAY", m_oldDisplay.c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return m_display; }

    // Runs a shell command line against this display; its exit code.
    static int run(const std::string& command)
    {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_oldDisplay;
    bool m_hadDisplay = false;
};

} // namespace test_support
