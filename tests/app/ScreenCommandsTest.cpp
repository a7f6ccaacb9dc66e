// The console's commands for any screen, run by the velmora program against
// the sandbox as a script: each bad command or absent target gives one error
// line and leaves the screen as it was; the good ones walk the login gate to
// the phone login screen, fill it in and go back, as a finger would.
#include "SandboxFixture.h"

#include "support/ConsoleLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Line = test_support::ConsoleLine;
using test_support::consoleLines;

// The dump printed by the nth `screen` command (0 first).
std::string nthScreen(const std::vector<Line>& lines, size_t n)
{
    std::string dump;
    size_t seen = 0;
    bool in = false;
    for (const auto& l : lines) {
        if (l.kind == "command") {
            in = l.text == "screen" && seen++ == n;
            continue;
        }
        if (in && l.kind == "screen")
            dump += l.text + "\n";
    }
    return dump;
}

std::vector<std::string> texts(const std::vector<Line>& lines, const std::string& kind)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.kind == kind)
            out.push_back(l.text);
    return out;
}

} // namespace

TEST(ScreenCommands, BadCommandsSayWhyAndTheGoodOnesWorkThroughTheScreens)
{
    struct Bad {
        const char* line;
        const char* error;
    };
    const Bad bad[] = {
        {"tap Nothing shows this", "tap: nothing shows \"Nothing shows this\" on screen"},
        {"tap #987654", "tap: nothing shows \"#987654\" on screen"},
        {"tap #x1", "tap: \"#x1\" is no tag"},
        {"tap #0", "tap: \"#0\" is no tag"},  // every untagged view has tag 0
        {"type hello", "type: nothing on screen takes typing"},
        {"back", "back: there is no screen to go back from"},  // the gate is the root
        {"tab 0", "tab: \"0\" is no tab"},
        {"tab two", "tab: \"two\" is no tab"},
        {"tab 2", "tab: no tab bar is on screen"},  // nobody is logged in yet
        {"snap ../outside", "snap: \"../outside\" is no snapshot name"},
        {"snap .hidden", "snap: \".hidden\" is no snapshot name"},
        {"snap", "usage: snap NAME"},
        {"screen now", "usage: screen"},
        {"tapp 登录", "unknown command \"tapp\""},
    };
    std::string script = "screen\n";
    for (const auto& b : bad)
        script += std::string(b.line) + "\n";
    script += "screen\n"
              "snap gate\n"
              "tap 手机号登录/注册\n"
              "wait 1\n"
              "tap 请输入手机号\n"
              "type 13800000000\n"
              "tap 请输入密码\n"
              "type sandbox-password\n"
              "snap phone-login\n"
              "back\n"
              "wait 1\n"
              "screen\n"
              "quit\n";

    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto scriptFile = sandbox.folder() / "screens.txt";
    std::ofstream(scriptFile) << script;
    const auto run = sandbox.runClient({"--script", scriptFile.string()});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const auto lines = consoleLines(run.output);

    // One error per bad line, in order, and nothing else went wrong.
    const auto errors = texts(lines, "error");
    ASSERT_EQ(errors.size(), std::size(bad)) << run.output;
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_EQ(errors[i].rfind(bad[i].error, 0), 0u) << bad[i].line << "\n" << errors[i];
    // They changed nothing: the screen reads the same before and after.
    const std::string gate = nthScreen(lines, 0);
    EXPECT_NE(gate.find("XXLoginCtrl"), std::string::npos) << gate;
    EXPECT_NE(gate.find("手机号登录/注册"), std::string::npos) << gate;
    EXPECT_EQ(nthScreen(lines, 1), gate);

    // The gate's button led to the phone login screen, whose fields took the
    // typing; the password was shown nowhere.
    const auto taps = texts(lines, "tap");
    ASSERT_EQ(taps.size(), 3u) << run.output;
    EXPECT_EQ(taps[0], "tapped UIButton \"手机号登录/注册\"");
    EXPECT_EQ(texts(lines, "type").size(), 2u) << run.output;
    EXPECT_EQ(run.output.find("sandbox-password"), std::string::npos) << run.output;
    EXPECT_EQ(linesWith(run.output, {"command", "type ***"}).size(), 1u) << run.output;

    // Each snap kept the picture with its screen's text beside it.
    const auto snaps = texts(lines, "snap");
    ASSERT_EQ(snaps.size(), 2u) << run.output;
    const std::filesystem::path phone = snaps[1].substr(std::string("kept ").size());
    EXPECT_TRUE(phone.filename().string().ends_with("-phone-login.png")) << phone;
    EXPECT_TRUE(std::filesystem::exists(phone));
    auto phoneText = phone;
    phoneText.replace_extension(".txt");
    const std::string filled = SandboxFixture::readFile(phoneText);
    EXPECT_NE(filled.find("XXPhoneLoginCtrl"), std::string::npos) << filled;
    EXPECT_NE(filled.find("text=\"13800000000\""), std::string::npos) << filled;
    EXPECT_NE(filled.find("text=\"****************\""), std::string::npos) << "the password field shows dots\n"
                                                                           << filled;

    // Back pops the phone login screen off the gate.
    EXPECT_EQ(texts(lines, "back"), std::vector<std::string>{"closed XXPhoneLoginCtrl"});
    const std::string after = nthScreen(lines, 2);
    EXPECT_EQ(after.find("XXPhoneLoginCtrl"), std::string::npos) << after;
    EXPECT_NE(after.find("XXLoginCtrl"), std::string::npos) << after;
}
