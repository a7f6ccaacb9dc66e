// The anchor's side of the console against the sandbox program: `golive`
// pushes the synthetic camera and microphone to the sandbox's nginx-rtmp,
// where Debian's ffprobe finds H.264 and AAC while the client is live; bad
// states are refused and change nothing.
#include "SandboxFixture.h"

#include "peers/MediaTools.h"
#include "support/PollFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

using namespace std::chrono_literals;

// The text after `mark` up to the end of its line, in the last line holding it.
std::string after(const std::string& output, const std::string& mark)
{
    const auto at = output.rfind(mark);
    if (at == std::string::npos)
        return {};
    const auto start = at + mark.size();
    return output.substr(start, output.find('\n', start) - start);
}

// velmora typed at through a pipe, as a user at the terminal would: the test
// says when the next command comes.
class TypedSession {
public:
    explicit TypedSession(SandboxFixture& sandbox) : m_log(sandbox.folder() / "typed.out")
    {
        const auto fifo = sandbox.folder() / "typed.fifo";
        if (::mkfifo(fifo.c_str(), 0600) != 0)
            return;
        // Read and write: the open does not wait for the reader.
        m_fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        const std::string command = "exec '" VELMORA_PROGRAM "' --home '" + (sandbox.folder() / "home").string()
            + "' --settings '" + sandbox.settings().string() + "' -i < '" + fifo.string() + "' 2>'"
            + (sandbox.folder() / "typed.err").string() + "'";
        m_started = m_fd >= 0 && m_client.start({"sh", "-c", command}, m_log);
    }
    ~TypedSession()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_client.stop();
    }
    bool started() const { return m_started; }
    bool type(const std::string& line)
    {
        const std::string text = line + "\n";
        return ::write(m_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The end of input: the client quits once the commands typed have run.
    void endInput()
    {
        ::close(m_fd);
        m_fd = -1;
    }
    std::string output() const { return SandboxFixture::readFile(m_log); }
    bool said(const std::vector<std::string>& parts, std::chrono::milliseconds limit = 30s)
    {
        return test_support::pollUntil([&] { return !linesWith(output(), parts).empty() || !m_client.running(); }, limit)
            && !linesWith(output(), parts).empty();
    }
    bool ended(std::chrono::milliseconds limit) { return m_client.wait(limit); }
    int status() const { return m_client.exitStatus(); }
    bool running() { return m_client.running(); }

private:
    std::filesystem::path m_log;
    peers::ChildProcess m_client;
    int m_fd = -1;
    bool m_started = false;
};

TEST(GoLive, TheAnchorsPushReachesNginxAsH264AndAacAndLeaveEndsIt)
{
    if (!peers::programInPath("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    if (sandbox.demoStreamUrl().empty())
        GTEST_SKIP() << "the sandbox runs without its RTMP server here: " << sandbox.sandboxOutput();

    TypedSession session(sandbox);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.type("login 13800000000 sandbox-password"));
    ASSERT_TRUE(session.type("golive"));
    // Through the tab bar's live button and the pre-live panel, whose
    // screens slide in first: on a loaded machine that takes a while.
    ASSERT_TRUE(session.said({"live", "pushing H.264 432 x 768 at 16 fps and AAC 44100 Hz, 2 channels"}, 90s))
        << session.output();
    ASSERT_TRUE(session.said({"live", "sent ", "video and", "audio frames"})) << session.output();

    // Each step had its line, in order.
    const std::string out = session.output();
    std::vector<size_t> at;
    for (const char* step : {"room 91001 is yours to broadcast in", "capturing 432 x 768",
                             "logged in as the anchor of room 91001", "push URL rtmp://127.0.0.1:", "pushing H.264"}) {
        const auto lines = linesWith(out, {" live ", step});
        ASSERT_EQ(lines.size(), 1u) << step << "\n" << out;
        at.push_back(out.find(lines[0]));
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << out;
    // The stream key is not shown; the sandbox, as the server, names the stream.
    EXPECT_EQ(after(out, "push URL ").substr(after(out, "push URL ").rfind('/')), "/***") << out;
    const std::string url = after(sandbox.sandboxOutput(), "room: anchor 1001 pushes to ");
    ASSERT_NE(url, "") << sandbox.sandboxOutput();
    EXPECT_EQ(out.find(url), std::string::npos) << "the push URL in full";

    // While the client is live, a player pulls what it pushes.
    const auto probe = peers::ffprobeJson(url, {"-rw_timeout", "15000000", "-show_streams"});
    ASSERT_EQ(probe.exitCode, 0) << url << "\n" << probe.output;
    const auto json = nlohmann::json::parse(probe.output, nullptr, false);
    ASSERT_TRUE(json.contains("streams")) << probe.output;
    nlohmann::json video, audio;
    for (const auto& stream : json["streams"]) {
        if (stream.value("codec_type", "") == "video")
            video = stream;
        if (stream.value("codec_type", "") == "audio")
            audio = stream;
    }
    ASSERT_TRUE(video.is_object()) << probe.output;
    ASSERT_TRUE(audio.is_object()) << probe.output;
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("width", 0), 432);
    EXPECT_EQ(video.value("height", 0), 768);
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(audio.value("sample_rate", ""), "44100");
    EXPECT_EQ(audio.value("channels", 0), 2);
    EXPECT_TRUE(session.running());
    EXPECT_TRUE(linesWith(session.output(), {" leave "}).empty()) << "live the whole time";

    // leave ends the push and the room login; the server sees the anchor go.
    ASSERT_TRUE(session.type("leave"));
    ASSERT_TRUE(session.said({"leave", "left room 91001"})) << session.output();
    EXPECT_EQ(linesWith(session.output(), {"live", "stopped after ", "video and", "audio frames"}).size(), 1u)
        << session.output();
    EXPECT_TRUE(sandbox.sandboxSays({"ended the broadcast in room 91001"}))
        << sandbox.sandboxOutput();
    session.endInput();
    ASSERT_TRUE(session.ended(30s)) << session.output();
    EXPECT_EQ(session.status(), 0) << session.output();
    EXPECT_TRUE(linesWith(session.output(), {" error "}).empty()) << session.output();
    EXPECT_EQ(linesWith(session.output(), {"quit", "bye"}).size(), 1u) << session.output();
}

TEST(GoLive, BadStatesAreRefusedAndChangeNothing)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = sandbox.folder() / "states.txt";
    std::ofstream(script) << "golive\n"                         // nobody logged in
                             "login 13800000000 sandbox-password\n"
                             "enter 80001\n"
                             "wait 4\n"                         // the audience list follows the entry
                             "golive\n"                         // watching a room
                             "audience\n"
                             "leave\n"
                             "golive\n"
                             "golive\n"                         // already live
                             "enter 80001\n"                    // live: no room to watch
                             "quit\n";
    const auto run = sandbox.runClient({"--script", script.string()}, 120s);
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;

    const std::vector<std::string> refusals = {
        "golive: not logged in",
        "golive: in room 80001 as a viewer (leave first)",
        "golive: already live in room 91001",
        "enter: you are live in room 91001",
    };
    const auto errors = linesWith(run.output, {" error "});
    ASSERT_EQ(errors.size(), refusals.size()) << run.output;
    for (size_t i = 0; i < refusals.size(); ++i)
        EXPECT_NE(errors[i].find(refusals[i]), std::string::npos) << errors[i];

    // The refused golive left the viewer in the room ...
    EXPECT_EQ(linesWith(run.output, {"audience", "Anchor Lin"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"leave", "left room 80001"}).size(), 1u) << run.output;
    // ... one broadcast ran, the second golive and the entry did not touch
    // it, and quit ended it.
    EXPECT_EQ(linesWith(sandbox.sandboxOutput(), {"logged in to own room 91001"}).size(), 1u)
        << sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(sandbox.sandboxOutput(), {"entered room 80001"}).size(), 1u) << sandbox.sandboxOutput();
    EXPECT_EQ(linesWith(run.output, {"live", "pushing H.264"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"live", "stopped after "}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"leave", "left room 91001"}).size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run.output, {"quit", "bye"}).size(), 1u) << run.output;
}

// The anchor sings while live: `sing` finds the song at the sandbox's song
// service, downloads its three files into the app's download folder and
// plays it into the broadcast; a song the service does not know, and a song
// asked for while not live, are refused; leave stops the song, then the push.
TEST(GoLive, TheAnchorSingsASongFoundAndDownloadedFromTheSongService)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    if (sandbox.demoStreamUrl().empty())
        GTEST_SKIP() << "the sandbox runs without its RTMP server here: " << sandbox.sandboxOutput();
    const auto script = sandbox.folder() / "sing.txt";
    std::ofstream(script) << "login 13800000000 sandbox-password\n"
                             "sing Sing along\n"                // not live yet
                             "golive\n"
                             "sing No such song anywhere\n"
                             "sing Sing along\n"
                             "wait 2\n"
                             "leave\n"
                             "quit\n";
    const auto run = sandbox.runClient({"--script", script.string()}, 180s);
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;

    const auto errors = linesWith(run.output, {" error "});
    ASSERT_EQ(errors.size(), 2u) << run.output;
    EXPECT_NE(errors[0].find("sing: not live (golive first)"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("sing: no song found for \"No such song anywhere\""), std::string::npos) << errors[1];

    // Found, downloaded and sung, in that order, while live; leave stops the
    // song before the broadcast ends.
    std::vector<size_t> at;
    for (const std::vector<std::string>& step :
         std::vector<std::vector<std::string>>{{"live", "pushing H.264"},
                                               {"sing", "searching the song service for \"Sing along\""},
                                               {"sing", "found \"Sing along - Velmora Band\""},
                                               {"sing", "singing \"Sing along - Velmora Band\" to the room"},
                                               {"sing", "stopped \"Sing along - Velmora Band\""},
                                               {"live", "stopped after "},
                                               {"leave", "left room 91001"}}) {
        const auto lines = linesWith(run.output, step);
        ASSERT_FALSE(lines.empty()) << step[1] << "\n" << run.output;
        at.push_back(run.output.find(lines.back()));
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << run.output;

    // The vocal, the accompaniment and the song file, each named by the MD5
    // of its address, are in the download folder, each with the record of
    // the size it was whole at.
    std::vector<std::string> files;
    size_t records = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(sandbox.folder() / "home" / "Documents" / "XXDownLoadPath")) {
        if (entry.path().extension() == ".whole")
            ++records;
        else
            files.push_back(entry.path().extension().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".mdm", ".mp3", ".mp3"}));
    EXPECT_EQ(records, files.size());
}

} // namespace
