// Each console command answers with its own line, at once (within a second,
// or the bounded wait of a screen's toast), with what happened or why not
// in the words the screen showed; the sandbox saw what the console says,
// and the next command finds the room as the one before left it.
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct AnsweredStep {
    std::string line;     // what is typed
    const char* kind;     // the kind of its answer line (none: a step that prints nothing, as a wait)
    const char* answer;   // what the answer line holds
    int withinMs = 1000;  // from the command's line to the answer
};

struct Printed {
    int64_t ms;  // since midnight
    std::string kind;
    std::string text;
};

std::vector<Printed> printedLines(const std::string& output)
{
    std::vector<Printed> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 14 || line[2] != ':' || line[5] != ':' || line[8] != '.' || line[12] != ' ')
            continue;
        const int64_t ms = ((std::stoll(line.substr(0, 2)) * 60 + std::stoll(line.substr(3, 2))) * 60
                            + std::stoll(line.substr(6, 2))) * 1000 + std::stoll(line.substr(9, 3));
        const std::string rest = line.substr(13);
        out.push_back({ms, rest.substr(0, rest.find(' ')), rest.size() > 9 ? rest.substr(9) : std::string()});
    }
    return out;
}

// Runs the steps as one script and checks each one's answer: the first line
// of its kind holding its answer after the command's own line, before the
// next command's, within its bound.
std::string runSteps(SandboxFixture& sandbox, const std::vector<AnsweredStep>& steps)
{
    std::string script;
    for (const auto& step : steps)
        script += step.line + "\n";
    script += "quit\n";
    const auto file = sandbox.folder() / "answers.txt";
    std::ofstream(file) << script;
    const auto run = sandbox.runClient({"--script", file.string()}, 180s);
    EXPECT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const auto lines = printedLines(run.output);
    size_t at = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        while (at < lines.size() && !(lines[at].kind == "command" && step.line.rfind(lines[at].text.substr(0, 20), 0) == 0))
            ++at;
        if (at == lines.size()) {
            ADD_FAILURE() << "the command never ran\n" << run.output;
            return run.output;
        }
        const int64_t started = lines[at].ms;
        if (!step.kind) {
            ++at;
            continue;
        }
        bool answered = false;
        for (++at; at < lines.size() && lines[at].kind != "command"; ++at)
            if (!answered && lines[at].kind == step.kind && lines[at].text.find(step.answer) != std::string::npos) {
                answered = true;
                EXPECT_LE(lines[at].ms - started, step.withinMs) << lines[at].text;
            }
        EXPECT_TRUE(answered) << "no \"" << step.kind << "\" line with \"" << step.answer << "\"\n" << run.output;
    }
    return run.output;
}

} // namespace

TEST(ConsoleAnswers, EachCommandAnswersAtOnceAndLeavesTheNextOneAWorkingRoom)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const std::string longLine(141, 'x');
    const std::string output = runSteps(sandbox, {
        {"accountlogin 13800000000 sandbox-password", "login", "logged in", 10000},
        {"enter 80001", "enter", "in the room 80001", 30000},
        // In a room already: at once, not after the home tab's wait.
        {"enter 80002", "error", "enter: in room 80001 already (leave first)"},
        // Over the chat's 140 characters: the screen's toast, and the next
        // line goes out alone.
        {"say " + longLine, "error", "say: the room did not send the line: 文字字数超出限制", 6000},
        {"say Hello there", "say", "sent", 3000},
        // A count the gift panel does not give: refused before the panel opens.
        {"gift 1 7", "error", "gift: the gift panel offers no count of 7"},
        {"gift 1 11", "gift", "sent", 15000},
        // The leave is the console's own, not a lost room quoting the chat's toast.
        {"leave", "leave", "left room 80001", 10000},
        // A theme over 12 characters: the pre-live panel's toast, the panel put away.
        {"golive 一二三四五六七八九十一二三", "error", "golive: the pre-live panel did not start: 直播主题只要12个字", 8000},
        {"balance", "balance", "989 coins", 10000},
    });
    EXPECT_TRUE(linesWith(output, {"lost room"}).empty()) << output;
    // The sandbox saw what the console said it did, and nothing else.
    const std::string served = sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(served, {"said \"Hello there\""}).size(), 1u) << served;
    EXPECT_TRUE(linesWith(served, {longLine}).empty()) << served;
    EXPECT_EQ(linesWith(served, {"gave 11 x Rose"}).size(), 1u) << served;
    EXPECT_TRUE(linesWith(served, {"gave 7 x"}).empty()) << served;
    EXPECT_TRUE(linesWith(served, {"logged in to own room"}).empty()) << "the refused theme went live\n" << served;
}

// A guest's gift goes through the room service, with the panel's counts all
// the same: the sandbox debits only the one sent.
TEST(ConsoleAnswers, AGuestsGiftCountIsOneTheGiftPanelGives)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    runSteps(sandbox, {
        {"enter 80001", "enter", "in the room 80001", 30000},
        {"gift 1 7", "error", "gift: the gift panel offers no count of 7"},
        {"gift 1 3", "error", "gift: the gift panel offers no count of 3"},
    });
    const std::string served = sandbox.sandboxOutput();
    EXPECT_TRUE(linesWith(served, {" gave "}).empty()) << served;
}

// While live, the room commands act for the anchor in his own room: its chat,
// its audience, his balance (the room screen shows none: the pay service's);
// a follow from a viewer's card puts the card away again as a finger does, so
// that the leave after it ends the broadcast and the next golive goes live.
TEST(ConsoleAnswers, WhileLiveTheRoomCommandsActForTheAnchor)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const std::string output = runSteps(sandbox, {
        {"accountlogin 13800000000 sandbox-password", "login", "logged in", 10000},
        {"golive", "live", "pushing H.264", 90000},
        {"say Hello from the anchor", "say", "sent", 3000},
        {"audience", "audience", " in the room: "},
        {"balance", "balance", "1000 coins", 10000},
        {"gift 1 1", "error", "gift: you are live in room 91001"},
        {"follow 3001", "follow", "following 3001", 15000},
        {"leave", "leave", "left room 91001", 20000},
        {"golive", "live", "pushing H.264", 90000},
        {"leave", "leave", "left room 91001", 20000},
    });
    EXPECT_TRUE(linesWith(output, {" error ", "closeButton"}).empty()) << output;
    EXPECT_TRUE(linesWith(output, {" error ", "not in a room"}).empty()) << output;
    const std::string served = sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(served, {"user 1001 said \"Hello from the anchor\""}).size(), 1u) << served;
    EXPECT_TRUE(linesWith(served, {"user 1001 gave"}).empty()) << served;
    EXPECT_EQ(linesWith(served, {"anchor 1001 logged in to own room 91001"}).size(), 2u) << served;
}

// `back` on a room screen leaves the room as `leave` does, and on the live
// anchor's screen ends the broadcast (the finish panel up, a second `back`
// closes it): the console says no room was lost, and the next commands find
// no room and go live again.
TEST(ConsoleAnswers, BackFromARoomScreenIsALeave)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const std::string output = runSteps(sandbox, {
        {"accountlogin 13800000000 sandbox-password", "login", "logged in", 10000},
        {"enter 80001", "enter", "in the room 80001", 30000},
        {"back", "back", "closed "},
        {"say Hello", "error", "say: not in a room"},
        {"golive", "live", "pushing H.264", 90000},
        {"back", "live", "stopped after "},
        {"back", "back", "closed "},
        {"leave", "error", "leave: not in a room"},
        {"golive", "live", "pushing H.264", 90000},
        {"leave", "leave", "left room 91001", 20000},
    });
    EXPECT_TRUE(linesWith(output, {"lost room"}).empty()) << output;
    const std::string served = sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(served, {"user 1001 left room 80001"}).size(), 1u) << served;
    EXPECT_EQ(linesWith(served, {"anchor 1001 logged in to own room 91001"}).size(), 2u) << served;
}

// A live anchor's back is the close button (the push stopped, the figures
// asked, the finish panel); a second back closes whatever is up by then.
// However soon the second back comes, the broadcast ends and the next go-live
// opens its pre-live panel and goes live again.
TEST(ConsoleAnswers, TwoBacksOnALiveScreenLeaveTheNextGoLiveItsPanel)
{
    struct Row {
        const char* name;
        std::vector<AnsweredStep> between;  // after the first back, before the second
    };
    const Row rows[] = {
        {"at once", {}},
        {"after the finish panel showed", {{"wait 2", nullptr, ""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SandboxFixture sandbox;
        ASSERT_EQ(sandbox.error(), "");
        std::vector<AnsweredStep> steps = {
            {"accountlogin 13800000000 sandbox-password", "login", "logged in", 10000},
            {"golive", "live", "pushing H.264", 60000},
            {"back", "live", "stopped after "},
        };
        steps.insert(steps.end(), row.between.begin(), row.between.end());
        steps.push_back({"back", "back", ""});
        steps.push_back({"wait 2", nullptr, ""});
        steps.push_back({"golive", "live", "pushing H.264", 60000});
        steps.push_back({"leave", "leave", "left room", 20000});
        const std::string output = runSteps(sandbox, steps);
        EXPECT_TRUE(linesWith(output, {"golive: "}).empty()) << output;
        const std::string served = sandbox.sandboxOutput();
        EXPECT_EQ(linesWith(served, {"logged in to own room"}).size(), 2u) << served;
    }
}
