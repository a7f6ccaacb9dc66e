// velmora's console against the sandbox program, both run as the user runs
// them: the scripted session, bad input and bad arguments.
#include "SandboxFixture.h"

#include "peers/ChildProcess.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::filesystem::path writeScript(const SandboxFixture& sandbox, const std::string& name, const std::string& text)
{
    const auto file = sandbox.folder() / name;
    std::ofstream(file) << text;
    return file;
}

// Each of two lines comes once, the first before the second.
void expectOnceAndInOrder(const std::string& output, const std::vector<std::string>& first,
                          const std::vector<std::string>& second)
{
    const auto before = linesWith(output, first);
    const auto after = linesWith(output, second);
    ASSERT_EQ(before.size(), 1u) << output;
    ASSERT_EQ(after.size(), 1u) << output;
    EXPECT_LT(output.find(before[0]), output.find(after[0])) << output;
}

TEST(ConsoleSession, AGuestEntersARoomWatchesItAndLeaves)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = writeScript(sandbox, "enter.txt", "rooms\nenter 80001\nwait 4\naudience\nleave\nquit\n");
    const auto run = sandbox.runClient({"--script", script.string()});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    // The HTTP services list the rooms with the room server's address ...
    EXPECT_EQ(linesWith(run.output, {"room", "80001 \"Evening songs\" by Anchor Lin"}).size(), 1u) << run.output;
    // The first page of the world's hot list: twenty of its twenty-six rooms.
    EXPECT_EQ(linesWith(run.output, {"rooms", "20 live"}).size(), 1u) << run.output;
    // ... the room server lets the guest in through the room service ...
    EXPECT_EQ(linesWith(run.output, {"enter", "in the room 80001 \"Evening songs\""}).size(), 1u) << run.output;
    EXPECT_FALSE(linesWith(sandbox.sandboxOutput(), {"visitor login, given guest id"}).empty());
    // ... and its simulated viewers talk and come in. (Not in order: the room
    // paces chat lines out one per tick, while arrivals show at once.)
    EXPECT_EQ(linesWith(run.output, {"chat", "Ava (3001): Hi everyone!"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"user", "Dee (3004) entered"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"audience", "Anchor Lin, Ava, Bo, Chen"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"leave", "left room 80001"}).size(), 1u) << run.output;
    // The room server saw the client come and go; it tells the going once it
    // has read the closed connection, which a busy machine may let come after
    // the client has ended.
    EXPECT_FALSE(linesWith(sandbox.sandboxOutput(), {"entered room 80001"}).empty());
    EXPECT_TRUE(test_support::pollUntil(
        [&] { return !linesWith(sandbox.sandboxOutput(), {"left room 80001"}).empty(); }, std::chrono::seconds(20)))
        << sandbox.sandboxOutput();
}

// A home on a read-only disk: the client still takes it, says once that
// nothing of the session is kept, lets the guest watch a room and quits with
// status 0, where it stopped at once ("cannot be locked: Read-only file
// system", status 3).
TEST(ConsoleSession, AReadOnlyHomeStillWatchesARoomAndSaysOnceThatNothingIsKept)
{
    if (peers::ChildProcess probe; !probe.start({"unshare", "-m", "true"}, "/dev/null") || !probe.wait(std::chrono::seconds(10))
                                   || probe.exitStatus() != 0)
        GTEST_SKIP() << "no mount namespace for a read-only mount";
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto home = sandbox.folder() / "read-only-home";
    for (const char* sub : {"Documents", "Library", "tmp"})
        std::filesystem::create_directories(home / sub);
    const auto script = writeScript(sandbox, "watch.txt", "rooms\nenter 80001\nwait 3\nleave\nquit\n");
    const auto log = sandbox.folder() / "read-only.out";
    peers::ChildProcess client;
    // In the script "$0" is the home and "$@" the client with its arguments.
    ASSERT_TRUE(client.start({"unshare", "-m", "sh", "-c",
                              "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && exec \"$@\"",
                              home.string(), VELMORA_PROGRAM, "--home", home.string(), "--settings",
                              sandbox.settings().string(), "--script", script.string()},
                             log));
    ASSERT_TRUE(client.wait(std::chrono::seconds(60)));
    const std::string output = SandboxFixture::readFile(log);
    EXPECT_EQ(client.exitStatus(), 0) << output;
    EXPECT_EQ(linesWith(output, {"cannot be written", "nothing of this session will be kept"}).size(), 1u) << output;
    EXPECT_EQ(linesWith(output, {"enter", "in the room 80001 \"Evening songs\""}).size(), 1u) << output;
    EXPECT_EQ(linesWith(output, {"leave", "left room 80001"}).size(), 1u) << output;
    EXPECT_TRUE(linesWith(output, {"could not be written"}).empty()) << output;
    // Nor does the user store tell its own failures: the home said it once.
    EXPECT_TRUE(linesWith(output, {"user.db"}).empty()) << output;
    EXPECT_TRUE(linesWith(output, {"Could not open db."}).empty()) << output;
    EXPECT_FALSE(std::filesystem::exists(home / "velmora.lock"));
}

TEST(ConsoleSession, EnteringARoomThatIsNotLiveSaysSo)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = writeScript(sandbox, "missing.txt", "enter 12345\nleave\naudience\n");
    const auto run = sandbox.runClient({"--script", script.string()});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(linesWith(run.output, {"error", "enter: no live room 12345"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"error", "leave: not in a room"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"error", "audience: not in a room"}).size(), 1u) << run.output;
    EXPECT_TRUE(linesWith(sandbox.sandboxOutput(), {"entered room"}).empty());
}

// The multi-mic room keeps its host on mic 1, a viewer on mic 2 and a
// queue. The user lines up through the room screen's mic button and its
// sheet; mic 2's simulated speakers step down in turn until it is his.
TEST(ConsoleSession, TheUserLinesUpForAMicOfTheMultiMicRoomAndTakesItInTurn)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = writeScript(sandbox, "mics.txt",
                                    "login 13800000000 sandbox-password\nenter 80003\nwait 2\ntap room_plus\n"
                                    "wait 1\ntap 开始上麦\nwait 14\nsnap mic-room\nleave\nquit\n");
    const auto run = sandbox.runClient({"--script", script.string()}, std::chrono::minutes(3));
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(linesWith(run.output, {" error    "}).empty()) << run.output;
    // What the room held when he came in. Mic 2 changes hands every few
    // seconds, and on a slow machine Ava may have her turn again before he
    // lines up: the first lists are the entry's, whatever follows.
    const auto mics = linesWith(run.output, {"mic", "on the mics: "});
    ASSERT_FALSE(mics.empty()) << run.output;
    EXPECT_NE(mics[0].find("on the mics: 1 麦麦 Mia (2003), 2 Ava (3001)"), std::string::npos) << run.output;
    const auto queues = linesWith(run.output, {"mic", "in the queue: "});
    ASSERT_FALSE(queues.empty()) << run.output;
    EXPECT_NE(queues[0].find("in the queue: Bo (3002)"), std::string::npos) << run.output;
    const auto taken = linesWith(run.output, {"mic", "the apply for a mic was taken, place "});
    ASSERT_EQ(taken.size(), 1u) << run.output;
    EXPECT_LT(run.output.find(mics[0]), run.output.find(taken[0])) << run.output;
    // In line behind Bo, or first once Bo had his turn; then on mic 2, last.
    const auto queued = linesWith(run.output, {"mic", "in the queue: ", "Sandbox user (1001)"});
    ASSERT_FALSE(queued.empty()) << run.output;
    const auto onMic = linesWith(run.output, {"mic", "on the mics: 1 麦麦 Mia (2003), 2 Sandbox user (1001)"});
    ASSERT_EQ(onMic.size(), 1u) << run.output << sandbox.sandboxOutput();
    EXPECT_LT(run.output.find(queued[0]), run.output.find(onMic[0])) << run.output;
    EXPECT_FALSE(linesWith(sandbox.sandboxOutput(), {"room: user 1001 queues for a mic, place "}).empty())
        << sandbox.sandboxOutput();
    EXPECT_FALSE(linesWith(sandbox.sandboxOutput(), {"left mic 2, Sandbox user speaks on it"}).empty())
        << sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(run.output, {"leave", "left room 80003"}).size(), 1u) << run.output;
}

// The me page's follows, a followed anchor's card and a tap on her head: her
// room opens by the card's own road, and the console hears it from its first
// record on, as it does a room entered from its home cell.
TEST(ConsoleSession, ARoomEnteredFromAFollowedAnchorsCardIsHeardFromItsFirstRecord)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    // Her head on the card is the picture the HTTP services serve for her.
    const auto services = linesWith(sandbox.sandboxOutput(), {"sandbox HTTP services"});
    ASSERT_EQ(services.size(), 1u) << sandbox.sandboxOutput();
    const auto base = services[0].find("http://");
    ASSERT_NE(base, std::string::npos) << services[0];
    const std::string head = services[0].substr(base) + "pic/avatar/2002_2_200*200.jpg";
    const auto script = writeScript(sandbox, "card.txt",
                                    "accountlogin 13800000000 sandbox-password\ntab 3\nwait 2\ntap #100\nwait 2\n"
                                    "tap Anchor Mei\nwait 2\ntap " + head + "\nwait 4\naudience\nleave\nquit\n");
    const auto run = sandbox.runClient({"--script", script.string()}, std::chrono::minutes(3));
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(linesWith(run.output, {"tap", "tapped UIButton", head}).size(), 1u) << run.output;
    EXPECT_FALSE(linesWith(sandbox.sandboxOutput(), {"entered room 80002"}).empty()) << sandbox.sandboxOutput();
    // The room's first record, its welcome, and its first viewer's line.
    EXPECT_EQ(linesWith(run.output, {"room", "Welcome to Anchor Mei's room!"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"chat", "Ava (3001): Hi everyone!"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"audience", "Anchor Mei, Ava"}).size(), 1u) << run.output;
}

TEST(ConsoleSession, TheScriptedSessionRunsEveryCommandAndQuits)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    // Three minutes of commands and eighteen screens kept, on a loaded
    // machine under the address sanitizer: given what the whole test may take.
    const auto run = sandbox.runClient({"--script", VELMORA_SOURCE_DIR "/scripts/session.txt"}, std::chrono::minutes(6));
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* command : {"login 13800000000", "rooms", "enter 80001", "audience", "say Hello from velmora!",
                                "gift 1 11", "balance", "follow 2001", "recharge 8400", "tap 兑换",
                                "golive Evening live", "sing Sing along"})
        EXPECT_EQ(linesWith(run.output, {"command", command}).size(), 1u) << command << "\n" << run.output;
    // Twice as a viewer, once as the anchor.
    EXPECT_EQ(linesWith(run.output, {"command", "leave"}).size(), 3u) << run.output;
    // The multi-mic room's mics and queue as the sandbox keeps them.
    EXPECT_FALSE(linesWith(run.output, {"mic", "on the mics: 1 麦麦 Mia (2003), 2 "}).empty()) << run.output;
    EXPECT_FALSE(linesWith(run.output, {"mic", "in the queue: "}).empty()) << run.output;
    // The line said through the room screen reaches the room server, and the
    // room shows it once.
    EXPECT_FALSE(linesWith(sandbox.sandboxOutput(), {"user 1001 said \"Hello from velmora!\""}).empty());
    EXPECT_EQ(linesWith(run.output, {"chat", "Sandbox user (1001): Hello from velmora!"}).size(), 1u) << run.output;
    EXPECT_TRUE(linesWith(run.output, {" error    "}).empty()) << run.output;
    EXPECT_EQ(linesWith(run.output, {"quit", "bye"}).size(), 1u) << run.output;
    // The demo account logs in over the account server; its password is shown nowhere.
    EXPECT_EQ(linesWith(run.output, {"login", "logged in to the account server as 1001"}).size(), 1u) << run.output;
    EXPECT_EQ(run.output.find("sandbox-password"), std::string::npos) << run.output;
    // The account server and the balance service tell the same balance.
    EXPECT_EQ(linesWith(run.output, {"balance", "1000 coins (account)"}).size(), 1u) << run.output;
    // Eleven roses at one coin each, given to the anchor before a viewer's
    // card and its gift panel open, and taken by the room server from the
    // balance the room then tells ...
    std::vector<std::string> asked;
    for (const auto& line : linesWith(run.output, {"balance", "989 coins"}))
        if (line.find("(account)") == std::string::npos)
            asked.push_back(line);
    ASSERT_EQ(asked.size(), 1u) << run.output;
    EXPECT_LT(run.output.find("giving 11 x gift 1"), run.output.find(asked[0])) << run.output;
    // ... and pushed over the message-push connection the login opened, which
    // the account client reports.
    EXPECT_FALSE(linesWith(sandbox.sandboxOutput(), {"push server: balance notice to user 1001 (989)"}).empty())
        << sandbox.sandboxOutput();
    // (The recharge screen asks for the balance again before its purchase.)
    const auto pushed = linesWith(run.output, {"balance", "989 coins (account)"});
    ASSERT_FALSE(pushed.empty()) << run.output;
    EXPECT_LT(run.output.find("giving 11 x gift 1"), run.output.find(pushed[0])) << run.output;
    EXPECT_EQ(linesWith(run.output, {"follow", "following 2001"}).size(), 1u) << run.output;
    // The package of 8400 coins bought through the recharge screen is
    // credited by the pay service and shown there.
    EXPECT_EQ(linesWith(run.output, {"recharge", "balance 9389 coins (was 989)"}).size(), 1u) << run.output;
    // The pay service's credit is pushed too, and the account client reports
    // the balance that notice set, not the one before it.
    const auto buying = run.output.find("buying the package of 8400 coins");
    ASSERT_NE(buying, std::string::npos) << run.output;
    const std::string afterPurchase = run.output.substr(buying);
    EXPECT_FALSE(linesWith(sandbox.sandboxOutput(), {"push server: balance notice to user 1001 (9389)"}).empty())
        << sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(afterPurchase, {"balance", "9389 coins (account)"}).size(), 1u) << run.output;
    EXPECT_TRUE(linesWith(afterPurchase, {"balance", " 989 coins (account)"}).empty()) << run.output;
    // The released app's me page offers its exchange row (no error above),
    // which opens the withdrawal page.
    EXPECT_EQ(linesWith(run.output, {"snap", "-withdrawal.png"}).size(), 1u) << run.output;
    // Then the same account goes live, sings to the room and ends its
    // broadcast, which stops the song.
    expectOnceAndInOrder(run.output, {"live", "pushing H.264"}, {"sing", "singing \"Sing along - Velmora Band\""});
    expectOnceAndInOrder(run.output, {"sing", "singing \"Sing along - Velmora Band\""},
                         {"sing", "stopped \"Sing along - Velmora Band\""});
    expectOnceAndInOrder(run.output, {"sing", "stopped \"Sing along - Velmora Band\""}, {"leave", "left room 91001"});
}

// Every server frozen (SIGSTOP, by the sandbox's pid) for 20 s just after the
// package is picked: the purchase waits for its requests, which answer once
// the servers go on, and the console reports the credit, once, rather than
// giving up on a fixed wait of its own.
TEST(ConsoleSession, ARechargeWaitsForItsPurchaseWhileThePayServiceIsFrozen)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = writeScript(sandbox, "recharge.txt",
                                    "accountlogin 13800000000 sandbox-password\nrecharge 8400\nquit\n");
    const auto log = sandbox.folder() / "recharge.out";
    peers::ChildProcess client;
    sandbox.startClient(client, {"--script", script.string()}, log);
    const auto picked = [&] { return SandboxFixture::readFile(log).find("buying the package of 8400") != std::string::npos; };
    // A client that ended before it picked the package ends the wait too.
    test_support::pollUntil([&] { return picked() || !client.running(); }, std::chrono::seconds(90),
                            std::chrono::milliseconds(20));
    ASSERT_TRUE(picked()) << (client.running() ? "" : "the client ended first\n") << SandboxFixture::readFile(log);
    ::kill(sandbox.sandboxPid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    ::kill(sandbox.sandboxPid(), SIGCONT);
    ASSERT_TRUE(client.wait(std::chrono::seconds(120))) << SandboxFixture::readFile(log);
    const std::string output = SandboxFixture::readFile(log);
    EXPECT_EQ(linesWith(output, {"recharge", "balance 9400 coins (was 1000)"}).size(), 1u) << output;
    EXPECT_TRUE(linesWith(output, {"error", "recharge"}).empty()) << output;
    EXPECT_EQ(client.exitStatus(), 0) << output;
}

// What the main thread syncs to the disk, counted by the program itself from
// after the login's own writes (its profile answered, the me page shown) to
// after the home list, a room, a gift and a recharge: nothing. Each sync
// holds every screen for as long as the disk takes (half a second, once).
TEST(ConsoleSession, TheMainThreadSyncsNoDiskThroughTheHomeListARoomAGiftAndARecharge)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = writeScript(sandbox, "syncs.txt",
                                    "accountlogin 13800000000 sandbox-password\nwait 3\ntab 3\nwait 2\nsyncs\n"
                                    "tab 1\nrooms\nenter 80001\nwait 2\ngift 1 11\nwait 1\nleave\n"
                                    "tab 3\nwait 1\nrecharge 8400\nback\nsyncs\nquit\n");
    const auto run = sandbox.runClient({"--script", script.string()}, std::chrono::minutes(4));
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(linesWith(run.output, {"enter", "in the room 80001"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"recharge", "balance 9389 coins (was 989)"}).size(), 1u) << run.output;
    const auto counts = linesWith(run.output, {" syncs    ", " on the main thread"});
    ASSERT_EQ(counts.size(), 2u) << run.output;
    auto count = [](const std::string& line) {
        const auto end = line.rfind(" on the main thread");
        const auto begin = line.rfind(' ', end - 1) + 1;
        return std::stoll(line.substr(begin, end - begin));
    };
    EXPECT_EQ(count(counts[1]), count(counts[0])) << run.output;
    // Nor does it wait for the disk writer meanwhile: the start-up's own
    // wait, before the first command, is the only one.
    auto waits = [](const std::string& line) {
        const auto begin = line.find(", which waited ");
        return begin == std::string::npos ? -1 : std::stoll(line.substr(begin + 15));
    };
    EXPECT_GE(waits(counts[0]), 0) << run.output;
    EXPECT_EQ(waits(counts[1]), waits(counts[0])) << run.output;
}

TEST(ConsoleSession, BadInputGetsAClearMessageAndTheSessionGoesOn)
{
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"frobnicate", "unknown command \"frobnicate\""},
        {"login 13800000000", "usage: login PHONE PASSWORD"},  // the password is missing
        {"login +86-138 secret", "is not a phone number"},
        {"enter abc", "enter: \"abc\" is not a room id"},
        {"enter -5", "enter: \"-5\" is not a room id"},
        {"enter 99999999999999999999", "is not a room id"},  // beyond 64 bits
        {"gift 1 0", "the count must be a whole number from 1 to 9999"},
        {"gift 1 10000", "the count must be a whole number from 1 to 9999"},
        {"gift rose 1", "gift: \"rose\" is not a gift id"},
        {"say", "usage: say TEXT"},
        {"follow 0", "follow: \"0\" is not a user id"},
        {"follow 2001", "follow: not logged in"},
        {"balance", "balance: not logged in"},
        {"rooms please", "usage: rooms"},
        {"wait -1", "wait: the time must be"},
        {"wait nan", "wait: the time must be"},
    };
    std::string script;
    for (const auto& c : cases)
        script += std::string(c.line) + "\n";
    script += "help\n";
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto run = sandbox.runClient({"--script", writeScript(sandbox, "bad.txt", script).string()});
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    // One error line per bad line, in the same order.
    const auto errors = linesWith(run.output, {" error    "});
    ASSERT_EQ(errors.size(), std::size(cases)) << run.output;
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_NE(errors[i].find(cases[i].message), std::string::npos) << cases[i].line << "\n" << errors[i];
    // Nothing bad reached a service: the sandbox saw no client at all.
    EXPECT_TRUE(linesWith(sandbox.sandboxOutput(), {"room:"}).empty()) << sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(run.output, {"help", "gift ID COUNT"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"quit", "bye"}).size(), 1u) << run.output;
}

TEST(ConsoleSession, BadArgumentsAreRefusedWithStatus2)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--script"},                         // no value
        {"--script", ""},                     // an empty value
        {"--script", "x.txt", "-i"},          // two sources of commands
        {"--script", "/nonexistent/script.txt"},
        {"--settings", "/nonexistent/settings.json"},
    };
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    for (const auto& args : cases) {
        std::vector<std::string> argv = args;
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        peers::ChildProcess client;
        const auto log = sandbox.folder() / "args.out";
        std::filesystem::remove(log);
        argv.insert(argv.begin(), {VELMORA_PROGRAM, "--home", (sandbox.folder() / "home").string()});
        ASSERT_TRUE(client.start(argv, log));
        ASSERT_TRUE(client.wait(std::chrono::seconds(20))) << shown;
        EXPECT_EQ(client.exitStatus(), 2) << shown << SandboxFixture::readFile(log);
        EXPECT_NE(SandboxFixture::readFile(log).find("velmora: "), std::string::npos) << shown;
    }
}

} // namespace
