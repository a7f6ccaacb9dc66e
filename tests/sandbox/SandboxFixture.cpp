/*
 * Runs the sandbox and the client as child processes around one temporary folder that holds the
 * settings, the client's home and the output files. The constructor starts the sandbox and polls
 * until its settings file exists; a failure is left in m_error, not thrown, so a test checks
 * error() first. Later calls learn what the programs did by rereading their output files. The
 * destructor stops the sandbox, reports trapped requests and removes the folder.
 */
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

SandboxFixture::SandboxFixture(const std::vector<std::string>& sandboxArgs)
{
    if (!m_trap.ok()) {
        m_error = "no listener for requests that would leave the machine";
        return;
    }
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-sandbox-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        m_error = "no temporary folder";
        return;
    }
    // Stays empty until the folder exists, which is how the destructor knows whether there is one
    // to remove.
    m_folder = pattern;
    std::vector<std::string> argv = {VELMORA_SANDBOX_PROGRAM, "--settings", settings().string()};
    argv.insert(argv.end(), sandboxArgs.begin(), sandboxArgs.end());
    if (!m_sandbox.start(argv, m_folder / "sandbox.out")) {
        m_error = "the sandbox did not start: " + m_sandbox.error();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The settings file is the sign of readiness; a sandbox that has died is noticed at the next
    // 20 ms pass instead of after the full 30 s.
    while (!std::filesystem::exists(settings())) {
        if (!m_sandbox.running()) {
            m_error = "the sandbox stopped: " + sandboxOutput();
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            m_error = "the sandbox was not ready within 30 s: " + sandboxOutput();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SandboxFixture::~SandboxFixture()
{
    // Time for the sandbox to stop nginx and ffmpeg itself.
    m_sandbox.stop(std::chrono::seconds(15));
    // The main job runs where nothing outside the machine answers: every
    // host the client asks must be one of the sandbox's.
    for (const auto& request : m_trap.requests())
        ADD_FAILURE() << "a request left for a host outside the machine: " << request;
    // Setting the variable, even to an empty value, keeps the folder for a look at the output; the
    // error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_folder.empty() && std::getenv("VELMORA_KEEP_TEST_FILES") == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::string SandboxFixture::readFile(const std::filesystem::path& file)
{
    // A file that can't be opened reads as an empty string, so callers may poll before it exists.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string SandboxFixture::sandboxOutput() const
{
    return readFile(m_folder / "sandbox.out");
}

bool SandboxFixture::sandboxSays(const std::vector<std::string>& words, std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The output is reread whole on each pass and checked before the clock, so even a zero limit
    // gets one look.
    while (linesWith(sandboxOutput(), words).empty()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string SandboxFixture::demoStreamUrl() const
{
    const std::string out = sandboxOutput();
    const std::string mark = "(demo stream ";
    const auto at = out.find(mark);
    if (at == std::string::npos)
        return {};
    // With "(demo stream abc)" at 0, start is 13 and end is 16, which gives "abc"; a missing
    // bracket, as in a half-written line, gives an empty string.
    const auto start = at + mark.size();
    const auto end = out.find(')', start);
    return end == std::string::npos ? std::string() : out.substr(start, end - start);
}

void SandboxFixture::startClient(peers::ChildProcess& client, const std::vector<std::string>& args,
                                 const std::filesystem::path& log)
{
    std::vector<std::string> argv = {VELMORA_PROGRAM, "--home", (m_folder / "home").string(), "--settings",
                                     settings().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    client.start(argv, log);
}

SandboxFixture::Run SandboxFixture::runClient(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    // Shared by all fixtures in the process, so each run gets its own log name: client-1.out, then
    // client-2.out.
    static int s_runs = 0;
    const auto log = m_folder / ("client-" + std::to_string(++s_runs) + ".out");
    peers::ChildProcess client;
    startClient(client, args, log);
    Run run;
    // The answer of the wait is kept before stop(), so a client that ran past the timeout still
    // shows as not ended; the log is read last to include what it printed up to then.
    run.ended = client.wait(timeout);
    client.stop();
    run.status = client.exitStatus();
    run.output = readFile(log);
    return run;
}

std::vector<std::string> linesWith(const std::string& output, const std::vector<std::string>& parts)
{
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // The parts may stand in any order within the line, and an empty list of parts matches
        // every line.
        bool all = true;
        for (const auto& part : parts)
            all = all && line.find(part) != std::string::npos;
        if (all)
            found.push_back(line);
    }
    return found;
}
