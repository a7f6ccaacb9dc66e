// The room's commands as the velmora program runs them against the sandbox:
// every command answers, and one that is refused leaves the room as it found
// it, so that the next command (leave, enter again) still works.
#include "SandboxFixture.h"

#include "support/ConsoleLines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace {

using Line = test_support::ConsoleLine;

// What followed each command line up to the next, by the command's place
// in the output (0 the first).
std::vector<std::vector<Line>> answers(const std::string& output)
{
    std::vector<std::vector<Line>> out;
    for (auto& line : test_support::consoleLines(output)) {
        if (line.kind == "command")
            out.emplace_back();
        else if (!out.empty())
            out.back().push_back(std::move(line));
    }
    return out;
}

struct Step {
    const char* command;
    // The answer it must give among its lines: a kind and the start of a text.
    const char* kind;
    const char* text;
};

// Runs the steps as one script and checks each answer in turn, then what
// the sandbox printed of the run.
void runSteps(const std::vector<Step>& steps, const std::function<void(const SandboxFixture&)>& sandboxSaw = {})
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    std::string script;
    for (const auto& step : steps)
        script += std::string(step.command) + "\n";
    const auto file = sandbox.folder() / "room.txt";
    std::ofstream(file) << script;
    const auto run = sandbox.runClient({"--script", file.string()}, std::chrono::milliseconds(200000));
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const auto all = answers(run.output);
    ASSERT_EQ(all.size(), steps.size()) << run.output;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].command);
        bool found = false;
        for (const auto& line : all[i])
            found = found || (line.kind == steps[i].kind && line.text.rfind(steps[i].text, 0) == 0);
        EXPECT_TRUE(found) << "no \"" << steps[i].kind << " " << steps[i].text << "\" line after it:\n" << run.output;
    }
    if (sandboxSaw)
        sandboxSaw(sandbox);
}

} // namespace

TEST(RoomCommands, ARefusedGiftLeavesTheRoomAsItFoundIt)
{
    runSteps({
        {"accountlogin 13800000000 any-password", "login", "logged in"},
        {"enter 80001", "enter", "in the room 80001"},
        // 7 is no count the panel steps to: refused, and the panel put away.
        {"gift 1 7", "error", "gift: the gift panel offers no count of 7"},
        // The panel opens again from the bar for the next gift.
        {"gift 1 66", "gift", "sent"},
        // Refused while the panel is still up from the gift before.
        {"gift 1 3", "error", "gift: the gift panel offers no count of 3"},
        {"gift 1 11", "gift", "sent"},
        // The close button is in sight again: leave and enter work.
        {"leave", "leave", "left room 80001"},
        {"enter 80001", "enter", "in the room 80001"},
        {"leave", "leave", "left room 80001"},
        {"quit", "quit", "bye"},
    });
}

TEST(RoomCommands, AGuestsSayAnswers)
{
    runSteps({
        {"enter 80001", "enter", "in the room 80001"},
        {"say Hello from a guest", "error", "say: guests may not talk here (log in first)"},
        {"leave", "leave", "left room 80001"},
        {"quit", "quit", "bye"},
    });
}

// The console's back closes the room screen as the window's Escape does,
// and the screen's end leaves the room: the room server hears it once, and
// a gift asked for after it is sent nowhere (nor charged).
TEST(RoomCommands, BackFromARoomLeavesItOnce)
{
    runSteps(
        {
            {"accountlogin 13800000000 any-password", "login", "logged in"},
            {"enter 80001", "enter", "in the room 80001"},
            {"back", "back", "closed "},
            {"gift 1 1", "error", "gift: "},
            {"quit", "quit", "bye"},
        },
        [](const SandboxFixture& sandbox) {
            // The room server notices a connection gone on its next turn.
            EXPECT_TRUE(sandbox.sandboxSays({"left room 80001"})) << sandbox.sandboxOutput();
            const std::string saw = sandbox.sandboxOutput();
            EXPECT_EQ(linesWith(saw, {"left room 80001"}).size(), 1u) << saw;
            EXPECT_TRUE(linesWith(saw, {" gave "}).empty()) << saw;
        });
}
