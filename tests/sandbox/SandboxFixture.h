// The sandbox program and the client program as the end-to-end tests run
// them: the sandbox started with a settings file in a fresh folder and
// waited for (bounded), velmora run against it with its own app home, each
// with its output kept in a file the test reads. Neither may reach a host
// outside the machine: a request for one is trapped, and the fixture fails
// the test that made it when it ends. Test thread only.
#pragma once

#include "OutsideHostTrap.h"
#include "peers/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

class SandboxFixture {
public:
    // `sandboxArgs` go to the sandbox after its settings file (its own
    // settings, such as "--store-review").
    explicit SandboxFixture(const std::vector<std::string>& sandboxArgs = {});
    ~SandboxFixture();

    // Empty when the sandbox is up and has written its settings.
    const std::string& error() const { return m_error; }
    std::filesystem::path settings() const { return m_folder / "settings.json"; }
    std::filesystem::path folder() const { return m_folder; }
    // What the sandbox has printed so far.
    std::string sandboxOutput() const;
    // Whether the sandbox prints a line holding every one of the words, by now
    // or within the limit: it prints what it heard once it has handled it,
    // which a busy machine puts after the client's own line, even after its end.
    bool sandboxSays(const std::vector<std::string>& words,
                     std::chrono::milliseconds limit = kSandboxLagLimit) const;
    static constexpr std::chrono::milliseconds kSandboxLagLimit{20000};
    // The demo stream's URL as the sandbox printed it; empty without one.
    std::string demoStreamUrl() const;

    struct Run {
        bool ended = false;  // within the time allowed
        int status = -1;
        std::string output;
    };
    // velmora with these arguments after "--home <folder>/home --settings <settings>".
    Run runClient(const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));
    // The same, started and left running (for a test that acts meanwhile).
    void startClient(peers::ChildProcess& client, const std::vector<std::string>& args,
                     const std::filesystem::path& log);

    static std::string readFile(const std::filesystem::path& file);
    // The sandbox program's pid, for a test that freezes it.
    pid_t sandboxPid() const { return m_sandbox.pid(); }

    // The requests for hosts outside the machine so far (their first lines).
    std::vector<std::string> outsideRequests() const { return m_trap.requests(); }

private:
    // First: the programs started below inherit its proxy settings, and it
    // outlives them.
    OutsideHostTrap m_trap;
    std::filesystem::path m_folder;
    std::string m_error;
    peers::ChildProcess m_sandbox;
};

// Lines of `output` in which all of `parts` appear, in order of the output.
std::vector<std::string> linesWith(const std::string& output, const std::vector<std::string>& parts);
