// The console and the window have one user: a login made on the screens is
// the console's, and the commands that need a login act for him. Ctrl-C or
// SIGTERM end a session as `quit` does, the room left and the settings
// written.
#include "SandboxFixture.h"

#include "peers/ChildProcess.h"
#include "support/ConsoleLines.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

using namespace std::chrono_literals;

namespace {

// The phone login form, filled and sent as a person does.
const char* const kScreensLogin = "tap 手机号登录/注册\n"
                                  "wait 1\n"
                                  "tap 请输入手机号\n"
                                  "type 13800000000\n"
                                  "tap 请输入密码\n"
                                  "type sandbox-password\n"
                                  "tap 登录\n"
                                  "wait 3\n";

} // namespace

TEST(ConsoleUser, ALoginOnTheScreensIsTheConsolesLogin)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = sandbox.folder() / "screens-login.txt";
    std::ofstream(script) << kScreensLogin << "balance\nfollow 2001\nquit\n";
    const auto run = sandbox.runClient({"--script", script.string()}, 120s);
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(linesWith(run.output, {"not logged in"}).empty()) << run.output;
    // The balance is the account's, as the screen shows it.
    EXPECT_EQ(linesWith(run.output, {" balance ", "1000 coins"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {" follow ", "following 2001"}).size(), 1u) << run.output;
}

// SIGINT and SIGTERM in a room, its gift panel up: the room is left (the
// room server sees it), the session says goodbye and the program exits 0.
TEST(ConsoleUser, ASignalLeavesTheRoomAndEndsAsQuitDoes)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        SandboxFixture sandbox;
        ASSERT_EQ(sandbox.error(), "");
        const auto script = sandbox.folder() / "signal.txt";
        // The gift panel is up over the room's close button.
        std::ofstream(script) << "accountlogin 13800000000 sandbox-password\nenter 80001\ntap room_gift_off\nwait 60\n";
        const auto log = sandbox.folder() / "signal.out";
        peers::ChildProcess client;
        sandbox.startClient(client, {"--script", script.string()}, log);
        ASSERT_TRUE(test_support::pollUntil(
            [&] { return !linesWith(SandboxFixture::readFile(log), {" command ", "wait 60"}).empty(); }, 60s))
            << SandboxFixture::readFile(log);
        ASSERT_TRUE(client.running());
        ::kill(client.pid(), signal);
        ASSERT_TRUE(client.wait(20s)) << "the signal did not end it\n" << SandboxFixture::readFile(log);
        EXPECT_EQ(client.exitStatus(), 0) << SandboxFixture::readFile(log);
        const std::string out = SandboxFixture::readFile(log);
        EXPECT_EQ(linesWith(out, {" leave ", "80001"}).size(), 1u) << out;
        EXPECT_EQ(linesWith(out, {" quit ", "bye"}).size(), 1u) << out;
        EXPECT_TRUE(linesWith(out, {" error "}).empty()) << out;
        EXPECT_TRUE(test_support::pollUntil(
            [&] { return !linesWith(sandbox.sandboxOutput(), {"left room 80001"}).empty(); }, 20s))
            << sandbox.sandboxOutput();
    }
}

// `quit` with the gift panel over the close button leaves the room all the same.
TEST(ConsoleUser, QuitWithTheGiftPanelUpLeavesTheRoom)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = sandbox.folder() / "quit.txt";
    std::ofstream(script) << "accountlogin 13800000000 sandbox-password\nenter 80001\ntap room_gift_off\nwait 1\nquit\n";
    const auto run = sandbox.runClient({"--script", script.string()}, 120s);
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(linesWith(run.output, {" error "}).empty()) << run.output;
    EXPECT_EQ(linesWith(run.output, {" leave ", "left room 80001"}).size(), 1u) << run.output;
    EXPECT_TRUE(test_support::pollUntil(
        [&] { return !linesWith(sandbox.sandboxOutput(), {"left room 80001"}).empty(); }, 20s))
        << sandbox.sandboxOutput();
}
