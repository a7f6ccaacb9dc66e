// The console and the window have one user: a login made on the screens is
// the console's, and the commands that need a login act for him. Ctrl-C or
// SIGTERM end a session as `quit` does, the room left and the settings
// written.
#include "SandboxFixture.h"

#include "peers/ChildProcess.h"
#include "peers/ServiceWorld.h"
#include "support/ConsoleLines.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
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

// The figure a screen shows under `caption` (the me page's 粉丝, the finish
// panel's 新增粉丝数): the first label after it in the tree, as the `screen`
// lines and a kept picture's tree give it; -1 when there is none. With
// `last`, the caption's last showing.
long long figureUnder(const std::string& tree, const std::string& caption, bool last = false)
{
    const std::string mark = "text=\"" + caption + "\"";
    const auto at = last ? tree.rfind(mark) : tree.find(mark);
    if (at == std::string::npos)
        return -1;
    const std::string lead = "text=\"";
    const auto figure = tree.find(lead, at + mark.size());
    if (figure == std::string::npos)
        return -1;
    const std::string text = tree.substr(figure + lead.size(), tree.find('"', figure + lead.size()) - figure - lead.size());
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos ? std::stoll(text) : -1;
}

// The tree kept beside the session's picture of this name; empty when none.
std::string keptTree(const SandboxFixture& sandbox, const std::string& name)
{
    std::error_code ignored;
    for (const auto& session : std::filesystem::directory_iterator(sandbox.folder() / "home" / "snapshots", ignored))
        for (const auto& file : std::filesystem::directory_iterator(session.path(), ignored))
            if (file.path().extension() == ".txt" && file.path().stem().string().ends_with("-" + name))
                return SandboxFixture::readFile(file.path());
    return {};
}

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

// The phone form's login, then `golive`: the broadcast is that user's.
TEST(ConsoleUser, ALoginOnTheScreensGoesLiveFromTheConsole)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = sandbox.folder() / "screens-golive.txt";
    std::ofstream(script) << kScreensLogin << "golive\nleave\nquit\n";
    const auto run = sandbox.runClient({"--script", script.string()}, 180s);
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(linesWith(run.output, {" error "}).empty()) << run.output;
    EXPECT_EQ(linesWith(run.output, {" live ", "pushing H.264"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {" leave ", "left room 91001"}).size(), 1u) << run.output;
    const std::string served = sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(served, {"anchor 1001 logged in to own room 91001"}).size(), 1u) << served;
}

// A danmaku costs what its input says a line costs (the price service's
// price), once: the input's placeholder, the room server's charge and the
// gift panel's balance agree.
TEST(ConsoleUser, ADanmakuCostsThePriceItsInputShows)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = sandbox.folder() / "danmaku.txt";
    std::ofstream(script) << "accountlogin 13800000000 sandbox-password\nenter 80001\n"
                             "tap room_chat_off\nwait 1\ntap 弹\nwait 1\nscreen\n"
                             "type 弹幕你好\ntap 发送\nwait 2\nbalance\nquit\n";
    const auto run = sandbox.runClient({"--script", script.string()}, 120s);
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const auto price = peers::ServiceWorld::kDanmakuPrice;
    EXPECT_FALSE(linesWith(run.output, {" screen ", "UITextField", std::to_string(price) + "K点/条"}).empty())
        << run.output;
    const std::string served = sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(served, {"user 1001 sent the danmaku \"弹幕你好\" for " + std::to_string(price)}).size(), 1u)
        << served;
    EXPECT_TRUE(linesWith(served, {"said \"弹幕你好\""}).empty()) << served;
    EXPECT_EQ(linesWith(run.output, {" balance ", std::to_string(1000 - price) + " coins (the gift panel)"}).size(), 1u)
        << run.output;
}

// The finish panel's 新增粉丝数 is the followers the broadcast added: a
// viewer who follows the anchor while he is live is one, and the me page's
// fans count (the fans service's list) grows by as many; the viewers whose
// gifts came in, fans of his already, are none.
TEST(ConsoleUser, TheFinishPanelsNewFansAreTheFollowersTheBroadcastAdded)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = sandbox.folder() / "new-fans.txt";
    std::ofstream(script) << "accountlogin 13800000000 sandbox-password\ntab 3\nwait 2\nscreen\ntab 1\n"
                             "golive\nwait 8\nleave\ntab 3\nwait 2\nscreen\nquit\n";
    const auto run = sandbox.runClient({"--script", script.string()}, 180s);
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    // Gifts came in while live, from fans.
    EXPECT_FALSE(linesWith(run.output, {" gift ", "Bo"}).empty()) << run.output;
    const long long before = figureUnder(run.output, "粉丝");
    const long long after = figureUnder(run.output, "粉丝", true);
    ASSERT_GE(before, 0) << run.output;
    const long long newFans = figureUnder(keptTree(sandbox, "finish"), "新增粉丝数");
    EXPECT_EQ(newFans, 1) << keptTree(sandbox, "finish");
    EXPECT_EQ(after - before, newFans) << run.output;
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
        EXPECT_TRUE(sandbox.sandboxSays({"left room 80001"}))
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
    EXPECT_TRUE(sandbox.sandboxSays({"left room 80001"}))
        << sandbox.sandboxOutput();
}
