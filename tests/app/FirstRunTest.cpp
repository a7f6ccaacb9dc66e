// scripts/run.sh as its first run on a machine without the packages meets a
// user: one line a phase before the build, the package manager's own lines
// in a log file. The machine's packages stay as they are: a copy of the
// scripts runs with a fake dpkg-query (nothing installed), apt-get (as many
// lines as a real first install prints), sudo and cmake first on PATH. The
// fake cmake stops the run where the build would begin and counts the lines
// the terminal had by then.
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using test_support::readFile;

namespace {

namespace fs = std::filesystem;

// What a first real install printed: about 1,330 lines of dpkg's unpacking
// and setting up.
constexpr int kPackageManagerLines = 1330;
// The most a user should read before the build starts.
constexpr int kLinesBeforeBuild = 20;

void writeProgram(const fs::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

struct FirstRun {
    int exitCode = -1;
    std::string terminal;     // run.sh's standard output and error, as a user saw them
    int linesBeforeBuild = -1; // -1: the build never began
    std::string depsLog;
};

class FirstRunOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("velmora-first-run-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "bin");
        fs::create_directories(m_dir / "top");
        fs::copy(fs::path(VELMORA_SOURCE_DIR) / "scripts", m_dir / "top" / "scripts", fs::copy_options::recursive);
        writeProgram(m_dir / "bin" / "dpkg-query", "echo 'unknown ok not-installed'\n");
        writeProgram(m_dir / "bin" / "sudo", "exec \"$@\"\n");
        writeProgram(m_dir / "bin" / "cmake",
                     "wc -l < \"$FIRST_RUN_TERMINAL\" > \"$FIRST_RUN_DIR/lines-before-build\"\nexit 1\n");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // apt-get's install prints kPackageManagerLines and exits `installStatus`.
    FirstRun run(int installStatus)
    {
        writeProgram(m_dir / "bin" / "apt-get",
                     "case \" $* \" in\n"
                     "  *' update '*) echo 'Reading package lists...'; exit 0 ;;\n"
                     "esac\n"
                     "i=0\n"
                     "while [ $i -lt " + std::to_string(kPackageManagerLines / 2) + " ]; do\n"
                     "  echo \"Unpacking libfake$i (1.0) ...\"; echo \"Setting up libfake$i (1.0) ...\"; i=$((i+1))\n"
                     "done\n"
                     "exit " + std::to_string(installStatus) + "\n");
        const fs::path terminal = m_dir / "terminal";
        fs::remove(terminal);
        fs::remove(m_dir / "lines-before-build");
        const std::string command = "cd '" + m_dir.string() + "' && env -u VELMORA_PROGRAM -u VELMORA_SANDBOX PATH='"
            + (m_dir / "bin").string() + ":" + std::getenv("PATH") + "' FIRST_RUN_DIR='" + m_dir.string()
            + "' FIRST_RUN_TERMINAL='" + terminal.string() + "' DEPS_LOG='" + (m_dir / "deps.log").string()
            + "' timeout 60 top/scripts/run.sh </dev/null >'" + terminal.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        FirstRun result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.terminal = readFile(terminal);
        const std::string counted = readFile(m_dir / "lines-before-build");
        if (!counted.empty())
            result.linesBeforeBuild = std::stoi(counted);
        result.depsLog = readFile(m_dir / "deps.log");
        return result;
    }

    fs::path m_dir;
};

int lineCount(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST_F(FirstRunOutput, InstallingIsOneLineAndThePackageManagersLinesGoToItsLog)
{
    const FirstRun first = run(0);
    ASSERT_GE(first.linesBeforeBuild, 1) << "the build never began:\n" << first.terminal;
    EXPECT_LE(first.linesBeforeBuild, kLinesBeforeBuild) << first.terminal;
    EXPECT_NE(first.terminal.find("install-deps: installing "), std::string::npos) << first.terminal;
    EXPECT_NE(first.terminal.find(" packages (the package manager's log: "), std::string::npos) << first.terminal;
    EXPECT_EQ(first.terminal.find("Unpacking"), std::string::npos) << first.terminal;
    // Everything the package manager said is kept for whoever needs it.
    EXPECT_GE(lineCount(first.depsLog), kPackageManagerLines) << first.depsLog.substr(0, 400);
    EXPECT_NE(first.depsLog.find("Setting up libfake0"), std::string::npos);
    // The build's own phase line comes before the compiler's.
    EXPECT_NE(first.terminal.find("run.sh: building the client and the sandbox"), std::string::npos) << first.terminal;
}

TEST_F(FirstRunOutput, AFailedInstallStopsBeforeTheBuildWithTheLogsEnd)
{
    const FirstRun failed = run(100);
    EXPECT_EQ(failed.exitCode, 100) << failed.terminal;
    EXPECT_EQ(failed.linesBeforeBuild, -1) << "the build began after a failed install";
    EXPECT_LE(lineCount(failed.terminal), kLinesBeforeBuild + 5) << failed.terminal;
    EXPECT_NE(failed.terminal.find("install-deps: the install failed (status 100)"), std::string::npos)
        << failed.terminal;
    // The log's end says what went wrong.
    EXPECT_NE(failed.terminal.find("Setting up libfake"), std::string::npos) << failed.terminal;
}
