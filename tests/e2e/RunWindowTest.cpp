// scripts/run.sh -w as a person uses it, in a virtual X server: xdotool's
// mouse and keyboard log in with the demo account, reach the home tab's
// rooms, enter one from its cell and say a line in it that the sandbox's
// room server hears; closing the window ends the client and the sandbox,
// both with status 0. The test finds where to
// click from the console's `screen` dump (the terminal still takes
// commands); every touch and key goes through the desktop window, and after
// each step the frame the window shows is held against a whole drawing of
// its tree (`frames`).
#include "support/DumpFrames.h"
#include "support/PollFiles.h"
#include "support/XWindowClose.h"
#include "support/XvfbServer.h"

#include "peers/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using test_support::XvfbServer;

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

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

class RunWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-run-w-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        if (m_commands >= 0)
            ::close(m_commands);
        run.stop(10s);
        if (std::getenv("VELMORA_KEEP_TEST_FILES") == nullptr) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }

    // run.sh with the programs of this build, its run folder in the test's.
    bool startRun(const std::string& environment, const std::string& input)
    {
        const std::string command = "exec env " + environment + " VELMORA_PROGRAM='" VELMORA_PROGRAM
                                    "' VELMORA_SANDBOX='" VELMORA_SANDBOX_PROGRAM "' VELMORA_RUN_DIR='"
                                    + (dir / "run").string() + "' '" VELMORA_SOURCE_DIR "/scripts/run.sh' -w <" + input;
        return run.start({"sh", "-c", command}, dir / "out.txt");
    }
    std::string out() const { return readFile(dir / "out.txt"); }
    std::string sandboxLog() const { return readFile(dir / "run" / "sandbox.log"); }

    // What the console printed for a command: a `wait 0` after it marks the
    // answer's end in the output. Empty when it does not answer.
    std::string ask(const std::string& command)
    {
        const std::string before = out();
        const size_t asked = count(before, "wait 0");
        const std::string commands = command + "\nwait 0\n";
        if (::write(m_commands, commands.data(), commands.size()) != ssize_t(commands.size()))
            return {};
        if (!test_support::pollUntil([&] { return count(out(), "wait 0") > asked; }, 30s))
            return {};
        return out().substr(before.size());
    }
    // The key window's dump, asked of the console.
    std::string screen()
    {
        const std::string after = ask("screen");
        std::string dump;
        std::istringstream lines(after);
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 22 && line.compare(13, 7, "screen ") == 0)
                dump += line.substr(22) + "\n";
        return dump;
    }
    // Polls the screen until its dump holds `text`; the dump, or empty.
    std::string screenWith(const std::string& text) { return screenWhere({text}); }
    // Polls the screen until one line of its dump holds all of `parts`; the
    // dump, or empty.
    std::string screenWhere(const std::vector<std::string>& parts, std::chrono::milliseconds limit = 60s)
    {
        std::string dump;
        const auto found = [&] {
            std::istringstream lines(dump = screen());
            for (std::string line; std::getline(lines, line);)
                if (std::all_of(parts.begin(), parts.end(), [&](const auto& p) { return line.find(p) != std::string::npos; }))
                    return true;
            return false;
        };
        return test_support::pollUntil(found, limit, 500ms) ? dump : std::string();
    }
    // The mouse's left button on the middle of the first view whose dump line
    // holds `part`.
    ::testing::AssertionResult click(const std::string& dump, const std::string& part)
    {
        const auto frame = test_support::dumpFrame(dump, [&](const std::string& l) { return l.find(part) != std::string::npos; });
        if (!frame)
            return ::testing::AssertionFailure() << part << " is not on the screen:\n" << dump;
        const int status = XvfbServer::run("xdotool mousemove --window " + window + " " + std::to_string(int(frame->midX()))
                                           + " " + std::to_string(int(frame->midY())) + " click 1");
        if (status != 0)
            return ::testing::AssertionFailure() << "xdotool failed (" << status << ")";
        return ::testing::AssertionSuccess();
    }
    // What `frames` says of the window's frame against a whole drawing of
    // its tree; empty when it does not answer.
    std::string frameVerdict()
    {
        const std::string after = ask("frames");
        const std::string against = "against a whole drawing: ";
        std::istringstream lines(after);
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 22 && line.compare(13, 7, "frames ") == 0 && line.find(against) != std::string::npos)
                return line.substr(line.find(against) + against.size());
        return {};
    }
    // The frame the window shows after a step equals a whole drawing of the
    // same tree, held once what it shows has come to rest (as the screen
    // programs hold theirs): no change is left undrawn on the desktop.
    ::testing::AssertionResult held(const std::string& step)
    {
        std::string verdict;
        const bool atRest = test_support::pollUntil(
            [&] { return !(verdict = frameVerdict()).empty() && verdict != "moving"; }, 30s, 250ms);
        if (atRest && verdict == "whole")
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "after " << step << " the window's frame against a whole drawing: "
                                             << (verdict.empty() ? "no answer" : verdict);
    }
    ::testing::AssertionResult typeKeys(const std::string& text)
    {
        const int status = XvfbServer::run("xdotool windowfocus --sync " + window + " type --delay 20 '" + text + "'");
        if (status != 0)
            return ::testing::AssertionFailure() << "xdotool failed (" << status << ")";
        return ::testing::AssertionSuccess();
    }

    std::filesystem::path dir;
    peers::ChildProcess run;
    std::string window;
    int m_commands = -1;
};

} // namespace

TEST_F(RunWindow, WithoutADisplayItSaysSoInOneLineAndExitsWith2)
{
    ASSERT_TRUE(startRun("-u DISPLAY -u WAYLAND_DISPLAY", "/dev/null")) << run.error();
    ASSERT_TRUE(run.wait(30s));
    EXPECT_EQ(run.exitStatus(), 2);
    EXPECT_EQ(out(), "run.sh: -w needs a desktop, and neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "run")) << "nothing was started";
}

TEST_F(RunWindow, APersonLogsInEntersARoomChatsAndClosesTheWindow)
{
    for (const char* program : {"Xvfb", "xdotool"})
        if (!XvfbServer::findProgram(program))
            GTEST_SKIP() << program << " is not installed (packages xvfb, xdotool)";
    XvfbServer x(1024, 1400);
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // The console's input stays open (a reader of a FIFO opened for both
    // reading and writing never sees its end), as a terminal would.
    const auto fifo = dir / "commands";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    m_commands = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(m_commands, 0);
    ASSERT_TRUE(startRun("", "'" + fifo.string() + "'")) << run.error();

    window = output("timeout 90 xdotool search --sync --onlyvisible --name '^Velmora$' 2>/dev/null | head -1");
    ASSERT_FALSE(window.empty()) << "no window came up:\n" << out() << readFile(dir / "run" / "velmora.log");

    // The login gate, then the phone login screen.
    std::string dump = screenWith("XXLoginCtrl");
    EXPECT_TRUE(held("the login gate"));
    ASSERT_TRUE(click(dump, "title=\"手机号登录/注册\""));
    // A person types once the screen has slid in: the phone field is then
    // being edited. A click or key while it still slides touches nothing.
    dump = screenWhere({"placeholder=\"请输入手机号\"", "editing"});
    ASSERT_FALSE(dump.empty()) << "the phone login screen did not come to rest";
    EXPECT_TRUE(held("the phone login's click"));
    ASSERT_TRUE(typeKeys("13800000000"));
    dump = screenWhere({"text=\"13800000000\"", "placeholder=\"请输入手机号\""});
    ASSERT_FALSE(dump.empty()) << "the phone number did not reach its field";
    EXPECT_TRUE(held("the phone number typed"));
    ASSERT_TRUE(click(dump, "placeholder=\"请输入密码\""));
    dump = screenWhere({"placeholder=\"请输入密码\"", "editing"});
    ASSERT_FALSE(dump.empty()) << "the password field did not take the click";
    EXPECT_TRUE(held("the password field's click"));
    ASSERT_TRUE(typeKeys("sandbox-password"));
    dump = screenWith("text=\"****************\"");
    ASSERT_FALSE(dump.empty()) << "the password did not reach its field";
    EXPECT_TRUE(held("the password typed"));
    ASSERT_TRUE(click(dump, "title=\"登录\""));

    // The home tab lists the demo rooms, with their pictures and counts.
    dump = screenWith("Evening songs");
    ASSERT_NE(dump.find("人在看"), std::string::npos) << dump;
    EXPECT_TRUE(held("the login's click"));

    // The room from its cell: the room screen with the demo stream playing.
    // A list still settling (its refresh, the tab bar's arrival) lets a click
    // pass by, as it would a person's, who clicks again.
    ASSERT_TRUE(test_support::pollUntil(
        [&] {
            dump = screen();
            if (dump.find("VMDirectSeedingCtrl") != std::string::npos)
                return true;
            // On the room's cover: the title's middle lies where the tab
            // bar's raised live button may cover it, which opens the
            // anchor's screen instead.
            click(dump, "_720*720.jpg");
            return !screenWhere({"VMDirectSeedingCtrl"}, 10s).empty();
        },
        90s))
        << "the room screen did not open from its cell:\n" << dump;
    // A person waits for the picture to move: on a busy machine the stream
    // takes its time to connect and decode its first frame.
    dump = screenWhere({"MediaPlayerView", "picture="}, 150s);
    ASSERT_FALSE(dump.empty()) << "the room screen did not come up with its player:\n" << screen();
    ASSERT_TRUE(test_support::pollUntil([&] { return sandboxLog().find("entered room 80001") != std::string::npos; },
                                        30s))
        << sandboxLog();
    EXPECT_TRUE(held("the room's cell clicked"));
    // A first visit's guide lies over the room until a click takes it away.
    ASSERT_TRUE(test_support::pollUntil(
        [&] {
            dump = screen();
            if (dump.find("tag=101010 ") == std::string::npos)
                return dump.find("image=room_chat_off") != std::string::npos;
            click(dump, "tag=101010 ");
            return false;
        },
        60s, 1s))
        << dump;

    EXPECT_TRUE(held("the guide clicked away"));
    // A chat line through the room's chat input, which the room server hears.
    ASSERT_TRUE(click(dump, "image=room_chat_off"));
    dump = screenWhere({"placeholder=\"说点什么吧", "editing"});
    ASSERT_FALSE(dump.empty()) << "the chat input did not open";
    EXPECT_TRUE(held("the chat button's click"));
    ASSERT_TRUE(typeKeys("Hello from the window"));
    dump = screenWith("text=\"Hello from the window\"");
    ASSERT_FALSE(dump.empty()) << "the line did not reach the chat input";
    EXPECT_TRUE(held("the chat line typed"));
    ASSERT_EQ(XvfbServer::run("xdotool windowfocus --sync " + window + " key Return"), 0);
    EXPECT_TRUE(test_support::pollUntil(
        [&] { return sandboxLog().find("said \"Hello from the window\"") != std::string::npos; }, 30s))
        << sandboxLog();
    EXPECT_TRUE(held("Return in the chat input"));

    // Closing the window ends velmora, and run.sh then the sandbox.
    ASSERT_TRUE(test_support::closeXWindow(std::stoul(window)));
    ASSERT_TRUE(run.wait(60s)) << "run.sh did not end after its window closed";
    EXPECT_EQ(run.exitStatus(), 0) << out();
    EXPECT_NE(sandboxLog().find("stopping (Terminated)"), std::string::npos) << sandboxLog();
    // The room was left as the window closed, before the sandbox stopped.
    EXPECT_LT(sandboxLog().find("left room 80001"), sandboxLog().find("stopping (Terminated)")) << sandboxLog();
    EXPECT_EQ(out().find("the sandbox ended with status"), std::string::npos) << out();
}
