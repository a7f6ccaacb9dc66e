// "velmora --window" under a virtual X server of the test's own: the app's
// window comes up, and closing it as a window manager would ends the program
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

} // namespace

TEST(VelmoraWindow, ClosingTheWindowEndsTheProgramWithZero)
{
    for (const char* program : {"Xvfb", "xdotool"})
        if (!XvfbServer::findProgram(program))
            GTEST_SKIP() << program << " is not installed (packages xvfb, xdotool): the window is not tested";
    XvfbServer x(1024, 1400);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const auto home = std::filesystem::temp_directory_path() / ("velmora-window-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);

    // Every service host on a closed loopback port: the shell's start-up
    // requests fail at once and nothing leaves the machine. The commands come
    // from an empty script, whose end does not end a windowed session.
    const auto settings = home / "settings.json";
    {
        nlohmann::json hosts;
        for (const char* key : {"VMWebHost", "VMSwitchHost", "VMLiveWebHost", "VMGiftListHost", "VMHongBaoHost",
                                "VMApiHost", "VMAppHost", "VMWechatHost", "VMListServiceHost", "VMTaskHost",
                                "VMAccountPortalHost"})
            hosts[key] = "http://127.0.0.1:9/";
        hosts["VMExternalHost"] = "127.0.0.1:9";
        hosts["VMStatisticsHost"] = "127.0.0.1:9";
        std::ofstream(settings) << hosts.dump();
        std::ofstream(home / "empty.txt");
    }
    peers::ChildProcess velmora;
    ASSERT_TRUE(velmora.start({VELMORA_PROGRAM, "--home", (home / "home").string(), "--settings", settings.string(),
                               "--window", "--scale", "1", "--script", (home / "empty.txt").string()},
                              home / "log.txt"))
        << velmora.error();

    // xdotool waits, bounded, for the program's window to be shown.
    const std::string window = output("timeout 30 xdotool search --sync --onlyvisible --pid " +
                                      std::to_string(velmora.pid()) + " 2>/dev/null | head -1");
    ASSERT_FALSE(window.empty()) << "no window came up: " << readFile(home / "log.txt");
    // Still running once the script is done, until the window is closed.
    EXPECT_TRUE(velmora.running());
    ASSERT_TRUE(test_support::closeXWindow(std::stoul(window)));
    ASSERT_TRUE(velmora.wait(std::chrono::seconds(30))) << "the program did not end after its window closed";
    EXPECT_EQ(velmora.exitStatus(), 0) << readFile(home / "log.txt");
    std::filesystem::remove_all(home);
}
