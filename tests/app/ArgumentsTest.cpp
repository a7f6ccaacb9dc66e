// The program answers --help and --version, and stops with one line and exit
// code 2 on anything it does not understand, before it touches a home folder.
#include "support/Numbered.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

using test_support::readFile;

namespace {

// Runs the real program through a shell and judges it from outside, by its exit code, its two
// output streams and what it leaves on disk. runVelmora builds the command, waits for it and
// returns all three results in an Outcome; the fixture supplies a home path that does not exist
// yet. A test can therefore tell from that path alone whether the program got as far as making a
// home.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `environment`: more of env's own arguments ("-u NAME", "NAME=VALUE").
Outcome runVelmora(const std::string& arguments, const std::filesystem::path& home, const std::string& tag = {},
                   const std::string& environment = {})
{
    // The process ID is the same for all runs of one test program, so runs at the same time need
    // different tags; otherwise they would overwrite and delete each other's output.
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-args-" + std::to_string(::getpid()) + tag);
    std::filesystem::create_directories(dir);
    // env accepts options such as -u only before the first NAME=VALUE, so the extra environment
    // stands ahead of XDG_DATA_HOME. The arguments are left to the shell to split, and an empty
    // value needs its own quotes. A program that hangs is stopped after 60 s, and timeout then
    // exits with 124, which no test expects.
    const std::string command = "env -u VELMORA_HOME " + environment + " XDG_DATA_HOME='" + home.string()
        + "' timeout 60 '" VELMORA_PROGRAM "' " + arguments + " </dev/null >'" + (dir / "out").string() + "' 2>'"
        + (dir / "err").string() + "'";
    const int status = std::system(command.c_str());
    Outcome run;
    // system returns a wait status, not the exit code. If the shell did not end normally there is
    // no code to take, and -1 matches no expected value.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(dir / "out");
    run.err = readFile(dir / "err");
    std::filesystem::remove_all(dir);
    return run;
}

class VelmoraArguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::filesystem::temp_directory_path() / ("velmora-args-home-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same ID may have left, as the tests read an
        // existing folder as the program's work.
        std::filesystem::remove_all(m_home);
    }
    void TearDown() override { std::filesystem::remove_all(m_home); }
    std::filesystem::path m_home;
};

} // namespace

TEST_F(VelmoraArguments, HelpAndVersionExitZeroWithoutMakingAHome)
{
    const Outcome help = runVelmora("--help", m_home);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--script FILE"), std::string::npos) << help.out;
    const Outcome version = runVelmora("--version", m_home);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("velmora ", 0), 0u) << version.out;
    EXPECT_FALSE(std::filesystem::exists(m_home));
}

TEST_F(VelmoraArguments, BadArgumentsStopWithOneLineAndExitTwo)
{
    // The cases run side by side: each start of a sanitized build takes a
    // while on a loaded machine, and the case's time limit is for all of them.
    const std::vector<std::string> cases = {"--bogus", "--script", "--script a -i", "--settings", "--home ''", "extra",
                                             "--scale 0", "--scale 2x", "--window --snapshot d"};
    std::vector<std::future<Outcome>> runs;
    // The index is copied into each task because the loop goes on changing it. The list and the
    // home are only referred to; they outlive the tasks, since a future from std::async waits for
    // its task when it is destroyed.
    for (size_t i = 0; i < cases.size(); ++i)
        runs.push_back(std::async(std::launch::async, [&, i] {
            // The index in the tag gives each of these parallel runs an output folder of its own.
            return runVelmora(cases[i], m_home, test_support::numbered("-", int64_t(i)));
        }));
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string& arguments = cases[i];
        SCOPED_TRACE(arguments);
        const Outcome run = runs[i].get();
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("velmora: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(VelmoraArguments, AHomeThatIsAFileIsAnError)
{
    // The inner braces on the next line close the file at once, so its content is on disk before
    // the program starts.
    std::filesystem::create_directories(m_home);
    { std::ofstream(m_home / "file") << "x"; }
    const Outcome run = runVelmora("--script /dev/null --home '" + (m_home / "file").string() + "'", m_home);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is not a folder"), std::string::npos) << run.err;

    // The same command with a path not yet taken succeeds and creates the folder with its
    // Documents, so the error above comes from the file in the way.
    const Outcome good = runVelmora("--script /dev/null --home '" + (m_home / "home").string() + "'", m_home);
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_TRUE(std::filesystem::is_directory(m_home / "home" / "Documents"));
}

TEST_F(VelmoraArguments, AWindowWithoutADesktopStopsWithOneLineAndExitTwo)
{
    // Empty counts as unset: a desktop session's variables cleared by hand.
    for (const std::string environment : {"-u DISPLAY -u WAYLAND_DISPLAY", "DISPLAY= WAYLAND_DISPLAY="}) {
        SCOPED_TRACE(environment);
        // The tag can stay empty here, as the runs follow one another and each removes its output
        // folder at the end.
        const Outcome run = runVelmora("--window --script /dev/null", m_home, {}, environment);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "velmora: --window needs a desktop, and neither DISPLAY nor WAYLAND_DISPLAY is set\n");
        EXPECT_FALSE(std::filesystem::exists(m_home)) << "the app launched";
    }
}
