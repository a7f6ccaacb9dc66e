// "velmora --window" under a virtual X server of the test's own: the app's
// window comes up, and closing it as a window manager would, or typing quit, ends the program
// with code 0.
#include "support/XWindowClose.h"
#include "support/XvfbServer.h"

#include "peers/ChildProcess.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using test_support::XvfbServer;

using test_support::readFile;

namespace {

// The output of a shell command line, without its last newline.
std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// velmora --window with the given script, every service host on a closed
// loopback port: the shell's start-up requests fail at once and nothing
// leaves the machine.
class VelmoraWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"Xvfb", "xdotool"})
            if (!XvfbServer::findProgram(program))
                GTEST_SKIP() << program << " is not installed (packages xvfb, xdotool): the window is not tested";
        x = std::make_unique<XvfbServer>(1024, 1400);
        ASSERT_FALSE(x->display().empty()) << "Xvfb did not start";
        home = std::filesystem::temp_directory_path() / ("velmora-window-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
    }
    void TearDown() override
    {
        if (!home.empty())
            std::filesystem::remove_all(home);
    }

    void start(const std::string& script)
    {
        const auto settings = home / "settings.json";
        nlohmann::json hosts;
        for (const char* key : {"VMWebHost", "VMSwitchHost", "VMLiveWebHost", "VMGiftListHost", "VMHongBaoHost",
                                "VMApiHost", "VMAppHost", "VMWechatHost", "VMListServiceHost", "VMTaskHost",
                                "VMAccountPortalHost"})
            hosts[key] = "http://127.0.0.1:9/";
        hosts["VMExternalHost"] = "127.0.0.1:9";
        hosts["VMStatisticsHost"] = "127.0.0.1:9";
        std::ofstream(settings) << hosts.dump();
        std::ofstream(home / "script.txt") << script;
        ASSERT_TRUE(velmora.start({VELMORA_PROGRAM, "--home", (home / "home").string(), "--settings",
                                   settings.string(), "--window", "--scale", "1", "--script",
                                   (home / "script.txt").string()},
                                  home / "log.txt"))
            << velmora.error();
        // xdotool waits, bounded, for the program's window to be shown.
        window = output("timeout 30 xdotool search --sync --onlyvisible --pid " + std::to_string(velmora.pid())
                        + " 2>/dev/null | head -1");
        ASSERT_FALSE(window.empty()) << "no window came up: " << readFile(home / "log.txt");
    }

    std::unique_ptr<XvfbServer> x;
    std::filesystem::path home;
    peers::ChildProcess velmora;
    std::string window;
};

} // namespace

TEST_F(VelmoraWindow, ClosingTheWindowEndsTheProgramWithZero)
{
    // The end of the commands does not end a windowed session.
    ASSERT_NO_FATAL_FAILURE(start(""));
    EXPECT_TRUE(velmora.running());
    ASSERT_TRUE(test_support::closeXWindow(std::stoul(window)));
    ASSERT_TRUE(velmora.wait(std::chrono::seconds(30))) << "the program did not end after its window closed";
    EXPECT_EQ(velmora.exitStatus(), 0) << readFile(home / "log.txt");
}

TEST_F(VelmoraWindow, QuitClosesTheWindowAndEndsTheProgramWithZero)
{
    // A person who types quit expects the window to go, not just a "bye".
    ASSERT_NO_FATAL_FAILURE(start("wait 2\nquit\n"));
    ASSERT_TRUE(velmora.wait(std::chrono::seconds(30))) << "quit left the window and the program running: "
                                                        << readFile(home / "log.txt");
    EXPECT_EQ(velmora.exitStatus(), 0) << readFile(home / "log.txt");
    EXPECT_NE(readFile(home / "log.txt").find("bye"), std::string::npos) << readFile(home / "log.txt");
}
