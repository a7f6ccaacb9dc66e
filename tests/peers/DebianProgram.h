// A Debian program (tinyproxy, microsocks, danted, dumpcap, tshark) run by a
// test or the sandbox: started in its own scratch folder, as the unprivileged
// user "nobody" when the caller is root (capture tools keep the caller's
// rights), and stopped with SIGTERM (then SIGKILL) by stop() or destruction.
// One owner thread.
#pragma once

#include "peers/LoopbackServer.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace peers {

class DebianProgram {
public:
    enum class Rights { Nobody, Caller };

    DebianProgram() = default;
    ~DebianProgram() { stop(); }
    DebianProgram(const DebianProgram&) = delete;
    DebianProgram& operator=(const DebianProgram&) = delete;

    // Starts argv[0] (a path) with its output in outputPath; false when the
    // program is missing or fork fails.
    bool start(const std::vector<std::string>& argv, const std::string& outputPath, Rights rights = Rights::Nobody);
    // Polls until 127.0.0.1:port accepts a TCP connection, or the program
    // ended, bounded.
    bool waitForTcpPort(uint16_t port, Millis timeout = kPeerWait) const;
    // Polls the output file until it holds the text, bounded.
    bool waitForOutput(const std::string& text, Millis timeout = kPeerWait) const;
    // SIGTERM, up to 3 s for the exit, then SIGKILL. The exit status, or -1.
    int stop();
    bool running() const;
    std::string output() const;

    // A scratch folder every user may write into (removed by the caller's
    // fixture if it wishes; it lives under /tmp).
    static std::string makeScratchFolder(const std::string& prefix);
    // A TCP port on 127.0.0.1 that was free a moment ago.
    static uint16_t freeTcpPort();
    static bool writeFile(const std::string& path, const std::string& text);
    // Runs a program to its end (bounded) and returns its standard output.
    static std::string runToEnd(const std::vector<std::string>& argv, Millis timeout = kPeerWait);

private:
    pid_t m_pid = -1;
    std::string m_outputPath;
};

} // namespace peers
