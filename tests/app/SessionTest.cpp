// The main job's console session against the sandbox, as scripts/run.sh runs
// it: velmora and velmora-sandbox are started as the programs they are, and
// what velmora printed is checked line by line; while the client sits in a
// room, Debian's ffprobe pulls the sandbox's demo stream.
#include "peers/ChildProcess.h"
#include "peers/MediaTools.h"
#include "platform/Image.h"
#include "support/PollFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using test_support::readFile;

namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A client line reads "HH:MM:SS.mmm kind text": the kind and the text.
struct Event {
    std::string kind;
    std::string text;
};

std::vector<Event> events(const std::string& out)
{
    std::vector<Event> list;
    for (const auto& line : lines(out)) {
        if (line.size() < 14 || line[2] != ':' || line[12] != ' ')
            continue;
        const auto rest = line.substr(13);
        const auto space = rest.find(' ');
        Event e{rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1)};
        while (!e.text.empty() && e.text.front() == ' ')
            e.text.erase(0, 1);
        list.push_back(e);
    }
    return list;
}

// Files written by other processes: nothing to wait on but the files.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return test_support::pollUntil(done, limit);
}

class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int cases = 0;
        dir = std::filesystem::temp_directory_path()
            / ("velmora-session-" + std::to_string(::getpid()) + "-" + std::to_string(++cases));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        settings = dir / "settings.json";
        ASSERT_TRUE(sandbox.start({VELMORA_SANDBOX, "--settings", settings.string(), "--seconds", "120"},
                                  dir / "sandbox.log"))
            << sandbox.error();
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(settings) && sandboxSaid("ready"); }, 30s))
            << readFile(dir / "sandbox.log");
    }
    void TearDown() override
    {
        client.stop();
        sandbox.stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    bool sandboxSaid(const std::string& text) { return readFile(dir / "sandbox.log").find(text) != std::string::npos; }

    // Starts velmora on a script against the sandbox; its standard output goes
    // to out.txt, its log to err.txt.
    void startClient(const std::string& script)
    {
        { std::ofstream(dir / "session.txt") << script; }
        const std::string command = "exec '" VELMORA_PROGRAM "' --home '" + (dir / "home").string() + "' --settings '"
            + settings.string() + "' --script '" + (dir / "session.txt").string() + "' 2>'"
            + (dir / "err.txt").string() + "'";
        ASSERT_TRUE(client.start({"sh", "-c", command}, dir / "out.txt")) << client.error();
    }
    std::string out() { return readFile(dir / "out.txt"); }
    int finish()
    {
        EXPECT_TRUE(client.wait(60s)) << out();
        return client.exitStatus();
    }

    std::filesystem::path dir;
    std::filesystem::path settings;
    peers::ChildProcess sandbox;
    peers::ChildProcess client;
};

bool any(const std::vector<Event>& list, const std::string& kind, const std::string& text = {})
{
    for (const auto& e : list)
        if (e.kind == kind && e.text.find(text) != std::string::npos)
            return true;
    return false;
}

// The events from the first that matches on.
std::vector<Event> since(const std::vector<Event>& list, const std::string& kind, const std::string& text)
{
    for (auto e = list.begin(); e != list.end(); ++e)
        if (e->kind == kind && e->text.find(text) != std::string::npos)
            return {e, list.end()};
    return {};
}

// The session's last line, "N screens in FOLDER": N and the folder, or
// nothing when the session did not end with it.
std::optional<std::pair<std::string, std::filesystem::path>> keptScreens(const std::vector<Event>& list)
{
    if (list.empty() || list.back().kind != "snapshot")
        return std::nullopt;
    const std::string& text = list.back().text;
    const auto in = text.find(" screens in ");
    if (in == std::string::npos)
        return std::nullopt;
    return std::pair(text.substr(0, in), std::filesystem::path(text.substr(in + std::string(" screens in ").size())));
}

} // namespace

TEST_F(Session, TheScriptedSessionShowsTheRoomItsChatAndTheLeave)
{
    startClient("login 13800000000 sandbox-password\n"
                "rooms\n"
                "enter 80001\n"
                "wait 4\n"
                "audience\n"
                "say Hello from the session test!\n"
                "wait 2\n"
                "gift 1 11\n"
                "balance\n"
                "enter not-a-number\n"
                "leave\n"
                "quit\n");
    EXPECT_EQ(finish(), 0) << readFile(dir / "err.txt");
    const std::string text = out();
    const auto list = events(text);
    SCOPED_TRACE(text);
    EXPECT_TRUE(any(list, "command", "rooms"));
    EXPECT_TRUE(any(list, "room", "80001")) << "the room list names the sandbox's room";
    EXPECT_TRUE(any(list, "enter", "80001"));
    // The sandbox's simulated viewers chat in the room; our own line comes
    // back from the server.
    size_t viewerLines = 0;
    for (const auto& e : list)
        if (e.kind == "chat" && e.text.find("Hello from the session test!") == std::string::npos)
            ++viewerLines;
    EXPECT_GE(viewerLines, 1u);
    EXPECT_TRUE(any(list, "chat", "Hello from the session test!"));
    EXPECT_TRUE(any(list, "audience"));
    // Bad input is refused with a reason and the session goes on.
    EXPECT_TRUE(any(list, "error", "not-a-number"));
    EXPECT_TRUE(any(list, "leave", "80001"));
    EXPECT_TRUE(any(list, "quit"));
    // Every command was answered: login, gift and balance by their services
    // or by a note that this build cannot carry them out yet.
    for (const char* command : {"login", "gift", "balance"}) {
        bool answered = false;
        for (size_t i = 0; i + 1 < list.size(); ++i)
            if (list[i].kind == "command" && list[i].text.rfind(command, 0) == 0)
                answered = list[i + 1].kind != "command";
        EXPECT_TRUE(answered) << command;
    }
}

TEST_F(Session, TheDemoStreamPlaysWhileTheClientIsInTheRoom)
{
    if (!peers::programInPath("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    const std::string log = readFile(dir / "sandbox.log");
    const auto from = log.find("(demo stream ");
    if (from == std::string::npos)
        GTEST_SKIP() << "the sandbox runs without its RTMP server here: " << log;
    const auto start = from + std::string("(demo stream ").size();
    const std::string url = log.substr(start, log.find(')', start) - start);

    startClient("rooms\nenter 80001\nwait 12\nleave\nquit\n");
    ASSERT_TRUE(waitFor([&] { return any(events(out()), "enter", "80001"); }, 30s)) << out();

    const auto probe = peers::ffprobeJson(url, {"-rw_timeout", "10000000", "-show_streams"});
    ASSERT_EQ(probe.exitCode, 0) << url;
    const auto json = nlohmann::json::parse(probe.output, nullptr, false);
    ASSERT_TRUE(json.contains("streams")) << probe.output;
    std::vector<std::string> codecs;
    for (const auto& stream : json["streams"])
        codecs.push_back(stream.value("codec_type", "") + ":" + stream.value("codec_name", ""));
    EXPECT_NE(std::find(codecs.begin(), codecs.end(), "video:h264"), codecs.end()) << probe.output;
    EXPECT_NE(std::find(codecs.begin(), codecs.end(), "audio:aac"), codecs.end()) << probe.output;

    // The client was still in the room while the stream was pulled.
    EXPECT_FALSE(any(events(out()), "leave")) << out();
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(any(events(out()), "leave", "80001")) << out();
}

TEST_F(Session, EachScreenTheSessionPassesIsKeptAsAPicture)
{
    startClient("login 13800000000 sandbox-password\nrooms\nenter 80001\nleave\nquit\n");
    EXPECT_EQ(finish(), 0) << readFile(dir / "err.txt");
    const auto list = events(out());
    SCOPED_TRACE(out());
    // The last line names the folder, below the session's home.
    const auto kept = keptScreens(list);
    ASSERT_TRUE(kept) << "the last line names no folder of screens";
    const std::filesystem::path folder = kept->second;
    EXPECT_EQ(folder.parent_path(), dir / "home" / "snapshots");

    const std::vector<std::string> expected = {"01-start-up.png", "02-logged-in.png", "03-rooms.png", "04-room.png",
                                               "05-left-room.png"};
    EXPECT_EQ(kept->first, std::to_string(expected.size()));
    std::map<std::string, platform::Image> pictures;
    for (const auto& name : expected) {
        SCOPED_TRACE(name);
        const auto file = folder / name;
        ASSERT_TRUE(std::filesystem::exists(file));
        auto picture = platform::Image::readPng(file);
        ASSERT_TRUE(picture.has_value()) << "libpng cannot read it";
        EXPECT_EQ(picture->width(), 375);
        EXPECT_EQ(picture->height(), 667);
        // Not blank: bars, text and background make several colours, and no
        // single colour covers nearly all of it.
        std::map<uint32_t, size_t> colours;
        for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x) {
                const auto p = picture->pixel(x, y);
                ++colours[uint32_t(p.r) << 24 | uint32_t(p.g) << 16 | uint32_t(p.b) << 8 | p.a];
            }
        size_t most = 0;
        for (const auto& [colour, count] : colours)
            most = std::max(most, count);
        EXPECT_GE(colours.size(), 3u);
        EXPECT_LT(most, size_t(picture->width()) * picture->height() * 95 / 100);
        if (peers::programInPath("ffprobe")) {
            // An independent reader agrees on what the file is.
            const auto probe = peers::ffprobeJson(file.string(), {"-show_streams"});
            ASSERT_EQ(probe.exitCode, 0);
            const auto json = nlohmann::json::parse(probe.output, nullptr, false);
            ASSERT_TRUE(json.contains("streams")) << probe.output;
            EXPECT_EQ(json["streams"][0].value("codec_name", ""), "png");
            EXPECT_EQ(json["streams"][0].value("width", 0), 375);
            EXPECT_EQ(json["streams"][0].value("height", 0), 667);
        }
        pictures[name] = std::move(*picture);
    }
    // The room is a screen of its own, and leaving it comes back to the list.
    // The list is compared by what it shows (the view tree kept beside each
    // picture): its pictures and banner may have moved on while the session
    // was in the room, so the pixels need not be the same.
    if (pictures.size() == expected.size()) {
        EXPECT_NE(pictures["04-room.png"].bytes(), pictures["03-rooms.png"].bytes());
        auto texts = [&folder](const std::string& name) {
            std::vector<std::string> shown;
            std::istringstream tree(readFile(folder / name));
            for (std::string line; std::getline(tree, line);)
                if (const auto at = line.find(" text=\""); at != std::string::npos)
                    shown.push_back(line.substr(at));
            return shown;
        };
        const auto rooms = readFile(folder / "03-rooms.txt");
        const auto left = readFile(folder / "05-left-room.txt");
        EXPECT_NE(rooms.find("<XXHomeCtrl>"), std::string::npos) << rooms;
        EXPECT_NE(left.find("<XXHomeCtrl>"), std::string::npos) << left;
        EXPECT_EQ(left.find("<VMDirectSeedingCtrl>"), std::string::npos) << left;
        EXPECT_EQ(texts("05-left-room.txt"), texts("03-rooms.txt")) << left;
    }
}

// A room entered by a finger (as in the window) rather than by `enter`: the
// console's leave leaves it through the room screen's own close button, so
// the room screen goes and the kept "left-room" shows the home tab the user
// is back on; a quit in the room leaves it too, and keeps the room as the
// screen the session ended on, never as one after leaving.
TEST_F(Session, ARoomEnteredByATapIsLeftThroughItsScreen)
{
    const struct Row {
        const char* why;
        const char* end;
        bool keptLeft;
        bool keptAtQuit;
    } rows[] = {
        {"leave", "leave\nquit\n", true, false},
        {"quit in the room", "quit\n", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        startClient(std::string("login 13800000000 sandbox-password\n"
                                "rooms\n"
                                "tap Evening songs\n"
                                "wait 6\n"
                                "tap #101010\n"
                                "wait 1\n")
                    + row.end);
        EXPECT_EQ(finish(), 0) << readFile(dir / "err.txt");
        const auto list = events(out());
        SCOPED_TRACE(out());
        EXPECT_TRUE(any(list, "tap", "Evening songs"));
        EXPECT_TRUE(any(list, "leave", "left room 80001"));
        const auto kept = keptScreens(list);
        ASSERT_TRUE(kept) << "the last line names no folder of screens";
        const std::filesystem::path folder = kept->second;
        bool keptLeft = false, keptAtQuit = false;
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            const std::string name = file.path().filename().string();
            if (name.find("at-quit.txt") != std::string::npos) {
                keptAtQuit = true;
                EXPECT_NE(readFile(file.path()).find("<VMDirectSeedingCtrl>"), std::string::npos) << name;
            }
            if (name.find("left-room") == std::string::npos || file.path().extension() != ".txt")
                continue;
            keptLeft = true;
            const auto tree = readFile(file.path());
            EXPECT_NE(tree.find("<XXHomeCtrl>"), std::string::npos) << name << "\n" << tree;
            EXPECT_EQ(tree.find("<VMDirectSeedingCtrl>"), std::string::npos) << name << " shows the room left";
        }
        EXPECT_EQ(keptLeft, row.keptLeft);
        EXPECT_EQ(keptAtQuit, row.keptAtQuit);
        client.stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir / "home", ignored);
    }
}

// `enter` finds a room's cell whichever way the home list must scroll: the
// multi-mic room lies below the first screen, and the first room above the
// list once it was scrolled down to the other. When the room server goes away
// (the sandbox stops) the room screen leaves, and the console says that the
// room was lost and why.
TEST_F(Session, EnterScrollsEitherWayAndALostRoomIsSaid)
{
    startClient("login 13800000000 sandbox-password\n"
                "enter 80003\n"
                "leave\n"
                "enter 80001\n"
                "wait 60\n"
                "quit\n");
    ASSERT_TRUE(waitFor([&] { return any(events(out()), "enter", "80001") || any(events(out()), "error", "80001"); },
                        120s))
        << out();
    const auto list = events(out());
    EXPECT_TRUE(any(list, "enter", "80003")) << out();
    EXPECT_TRUE(any(list, "enter", "80001")) << out();
    EXPECT_FALSE(any(list, "error")) << out();

    sandbox.stop();
    EXPECT_TRUE(waitFor([&] { return any(events(out()), "room", "lost room 80001"); }, 60s)) << out();
    EXPECT_TRUE(any(events(out()), "room", "貌似掉线喽~~")) << out();
    client.stop();
}

// Once the room is lost the console knows it is no longer in one: the next
// command that reads the screens reads the me tab's, not a room screen that
// has gone nor the service behind the screens' back.
TEST_F(Session, AfterALostRoomTheConsoleReadsTheScreensAgain)
{
    startClient("login 13800000000 sandbox-password\n"
                "enter 80001\n"
                "wait 20\n"
                "balance\n"
                "quit\n");
    ASSERT_TRUE(waitFor([&] { return any(events(out()), "enter", "80001") || any(events(out()), "error", "80001"); },
                        120s))
        << out();
    ASSERT_TRUE(any(events(out()), "enter", "80001")) << out();
    sandbox.stop();
    ASSERT_TRUE(waitFor([&] { return any(events(out()), "room", "lost room 80001"); }, 60s)) << out();
    // Only what the balance command said counts: the room's own balance line
    // came as it was entered.
    auto answer = [&] { return since(events(out()), "command", "balance"); };
    ASSERT_TRUE(waitFor([&] { return any(answer(), "balance") || any(answer(), "error", "balance"); }, 90s))
        << out();
    EXPECT_FALSE(any(answer(), "room", "lost room")) << "the room was lost before the command, not during it\n"
                                                       << out();
    // Read where a person reads it without a room: the recharge screen's
    // head, whatever it holds with the services gone.
    const auto list = answer();
    EXPECT_TRUE(any(list, "balance", "the recharge screen") || any(list, "error", "balance: the recharge screen"))
        << out();
    client.stop();
}

TEST_F(Session, TheProgramIgnoresBrokenPipesAndKeepsEveryOtherSignal)
{
    startClient("wait 20\nquit\n");
    // The signal masks the kernel keeps for the running program.
    auto ignoredSignals = [&]() -> std::optional<uint64_t> {
        std::ifstream status("/proc/" + std::to_string(client.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigIgn:", 0) == 0)
                return std::stoull(line.substr(7), nullptr, 16);
        return std::nullopt;
    };
    auto bit = [](int signal) { return uint64_t(1) << (signal - 1); };
    // Wait until the program has printed its banner: its settings are made by then.
    ASSERT_TRUE(waitFor([&] { return out().find("home:") != std::string::npos; }, 30s)) << out();
    const auto ignored = ignoredSignals();
    ASSERT_TRUE(ignored.has_value());
    EXPECT_NE(*ignored & bit(SIGPIPE), 0u) << "a write to a closed socket must not end the program";
    // A user must still be able to stop it, and it waits for its children.
    for (int signal : {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGCHLD})
        EXPECT_EQ(*ignored & bit(signal), 0u) << strsignal(signal);
    client.stop();
}
