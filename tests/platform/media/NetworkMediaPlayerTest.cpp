#include "peers/ChildProcess.h"
#include "peers/LoopbackServer.h"
#include "peers/NginxRtmpServer.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/media/FakeMediaPlayer.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/MediaPlayerView.h"
#include "platform/media/PlayerAudioSink.h"
#include "platform/ui/DesktopCanvas.h"
#include "platform/ui/UIDrawing.h"
#include "platform/ui/UIWindow.h"
#include "support/LogCapture.h"
#include "support/LoopbackListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::MainLoop;
using platform::MediaPlayer;
using platform::MediaPlayerOptions;

namespace {

// Players make their views on the main thread: this one.
class MainThread : public ::testing::Environment {
public:
    void SetUp() override { MainLoop::main().bindToCurrentThread(); }
};
const auto* const kMainThread = ::testing::AddGlobalTestEnvironment(new MainThread);

TEST(MediaPlayer, OnlyRtmpAddressesGetAPlayer)
{
    platform::FakeMediaPlayer::install();
    struct Row {
        const char* url;
        bool plays;
    } rows[] = {
        {"rtmp://127.0.0.1:1935/live/abc", true},
        {"RTMPS://live.example.com/app/key", true}, // the scheme in any case
        {"file:///etc/passwd", false},              // a local file never opens
        {"http://example.com/live.flv", false},     // progressive HTTP is not ours
        {"https://example.com/live.m3u8", false},
        {"rtmp://", false},                         // no host
        {"", false},
        {"/tmp/rec.flv", false},                     // a bare path is a file
    };
    for (const Row& row : rows) {
        const auto player = MediaPlayer::create(row.url, MediaPlayerOptions::defaultOptions());
        EXPECT_EQ(player != nullptr, row.plays) << row.url;
    }
    EXPECT_EQ(platform::FakeMediaPlayer::made().size(), 2u);
    platform::FakeMediaPlayer::uninstall();
}

TEST(MediaPlayer, LogsShowNoStreamKey)
{
    struct Row {
        const char* url;
        const char* shown;
    } rows[] = {
        {"rtmp://10.0.0.1:1935/live/secretkey", "rtmp://10.0.0.1:1935/live/***"},
        {"rtmp://host/live/key?token=abc", "rtmp://host/live/***"},
        {"rtmp://host/live?token=abc", "rtmp://host/***"}, // a key in the query alone
        {"rtmp://host/live", "rtmp://host/live"},          // an application has no key
        {"rtmp://host", "rtmp://host"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MediaPlayer::maskedURL(row.url), row.shown) << row.url;
}

TEST(MediaPlayer, OptionsReadBackByCategory)
{
    auto options = MediaPlayerOptions::defaultOptions();
    options.setOptionIntValue(MediaPlayerOptions::Category::Player, "max-fps", 20);
    options.setOptionValue(MediaPlayerOptions::Category::Format, "http-tcp-hook", "hook");
    EXPECT_EQ(options.intValue(MediaPlayerOptions::Category::Player, "max-fps", 0), 20);
    EXPECT_EQ(options.intValue(MediaPlayerOptions::Category::Format, "http-tcp-hook", -1), -1); // not a number
    EXPECT_EQ(options.intValue(MediaPlayerOptions::Category::Codec, "max-fps", 7), 7);           // another category
    EXPECT_TRUE(options.rendersOnOwnQueue());
}

TEST(NullAudioSink, TakesSamplesAtThePaceTheyWouldPlay)
{
    platform::NullAudioSink sink(8000, 1, 0ms);
    std::vector<int16_t> tenth(800);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sink.write(tenth));
    // Three tenths of a second of sound are not taken in much less.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    sink.abort();
    EXPECT_FALSE(sink.write(tenth));
}

// A server that accepts and never answers: the handshake waits forever.
TEST(NetworkMediaPlayer, ShutdownReturnsQuicklyAgainstASilentServer)
{
    peers::LoopbackServer silent({});
    auto player = MediaPlayer::create("rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/key",
                                      MediaPlayerOptions::defaultOptions());
    ASSERT_TRUE(player);
    player->prepareToPlay();
    ASSERT_TRUE(silent.waitForConnection(1, 5s));
    const auto start = std::chrono::steady_clock::now();
    player->shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(player->playbackState(), platform::MediaPlaybackState::Stopped);
}

// A server that takes the connection and then says nothing, from its first
// byte or after the first bytes of the handshake: the open is a failure once
// nothing has come for a few seconds, as any read is, and the player finishes
// with an error for its owner to open the stream again.
TEST(NetworkMediaPlayer, AnOpenThatGetsNothingFailsAfterAFewSeconds)
{
    struct Row {
        const char* why;
        size_t answered; // bytes of an RTMP server's handshake sent back before the silence
    } rows[] = {
        {"a listener that reads and never writes", 0},
        {"the version byte and part of the server's first block", 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        std::atomic<bool> answered{false};
        peers::LoopbackServer* at = nullptr;
        peers::LoopbackServer server({.received = [&](int, peers::Bytes& pending) {
            pending.clear();
            if (row.answered > 0 && !answered.exchange(true))
                at->send(peers::Bytes(row.answered, 3));
        }});
        at = &server;
        auto player = MediaPlayer::create("rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live/key",
                                          MediaPlayerOptions::defaultOptions());
        ASSERT_TRUE(player);
        int finished = -1;
        int observed = 0;
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(MediaPlayer::kPlaybackDidFinish, &observed, [&](const platform::Notification& n) {
            if (std::any_cast<MediaPlayer*>(n.object) == player.get())
                finished = n.userInfo.value("reason", -1);
        });
        const auto start = std::chrono::steady_clock::now();
        player->prepareToPlay();
        EXPECT_TRUE(MainLoop::main().runUntil([&] { return finished >= 0; }, 10s)) << "the open still waits";
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(finished, int(platform::MediaFinishReason::PlaybackError));
        EXPECT_GE(took, 3s) << "given up before the server had a few seconds";
        EXPECT_EQ(server.connectionCount(), 1);
        center.removeObserver(&observed);
        player->shutdown();
    }
}

// The room's watchdog shuts a player down on the main thread: that must not
// wait for the reading thread, which may be anywhere in a read. Here the
// reading thread is held in its own log line about the refused address
// (nobody listens at the port) until the main thread's shutdown has
// returned; a shutdown that joined would keep it held until the hold gives up.
TEST(NetworkMediaPlayer, ShutdownOnTheMainThreadDoesNotWaitForTheReadingThread)
{
    struct Hold {
        std::mutex lock;
        std::condition_variable wake;
        bool held = false;
        bool released = false;
        bool gaveUp = false;
    };
    const auto hold = std::make_shared<Hold>();
    platform::Log::setSink([hold](platform::LogLevel, const std::string& line) {
        if (platform::isMainThread() || line.find("cannot open") == std::string::npos)
            return;
        std::unique_lock locked(hold->lock);
        hold->held = true;
        hold->wake.notify_all();
        hold->gaveUp = !hold->wake.wait_for(locked, 5s, [&] { return hold->released; });
    });
    const uint16_t port = peers::freeLoopbackPort();
    auto player = MediaPlayer::create("rtmp://127.0.0.1:" + std::to_string(port) + "/live/key",
                                      MediaPlayerOptions::defaultOptions());
    ASSERT_TRUE(player);
    player->prepareToPlay();
    {
        std::unique_lock locked(hold->lock);
        ASSERT_TRUE(hold->wake.wait_for(locked, 10s, [&] { return hold->held; }));
    }
    player->shutdown();
    {
        std::scoped_lock locked(hold->lock);
        hold->released = true;
    }
    hold->wake.notify_all();
    EXPECT_EQ(player->playbackState(), platform::MediaPlaybackState::Stopped);
    // The player is held until its thread has ended, and let go on this loop.
    std::weak_ptr<MediaPlayer> gone = player;
    player.reset();
    EXPECT_TRUE(MainLoop::main().runUntil([&] { return gone.expired(); }, 10s));
    platform::Log::setSink({});
    std::scoped_lock locked(hold->lock);
    EXPECT_FALSE(hold->gaveUp) << "the main thread waited for the reading thread";
}

// A reading thread held in a log line of its own until the case lets go (or
// a minute passes, so that no case hangs). One at a time: the log calls its
// sink under a lock.
class ReadingThreadHold {
public:
    // Holds the reading thread whose line holds `words`.
    explicit ReadingThreadHold(std::string words)
        : m_state(std::make_shared<State>())
    {
        platform::Log::setSink([state = m_state, words = std::move(words)](platform::LogLevel,
                                                                           const std::string& line) {
            if (platform::isMainThread() || line.find(words) == std::string::npos)
                return;
            std::unique_lock locked(state->lock);
            ++state->held;
            state->wake.notify_all();
            state->wake.wait_for(locked, 60s, [&] { return state->released; });
        });
    }
    ~ReadingThreadHold()
    {
        release();
        platform::Log::setSink({});
    }
    bool waitUntilHeld(size_t threads, std::chrono::seconds bound)
    {
        std::unique_lock locked(m_state->lock);
        return m_state->wake.wait_for(locked, bound, [&] { return m_state->held >= threads; });
    }
    void release()
    {
        std::scoped_lock locked(m_state->lock);
        m_state->released = true;
        m_state->wake.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        size_t held = 0;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

// Frame rates change on the player's thread without a post: a timer makes
// the loop look at the predicate again.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto tick = MainLoop::main().addTimer(50ms, platform::sessionFree([] {}));
    const bool met = MainLoop::main().runUntil(pred, timeout);
    MainLoop::main().cancel(tick);
    return met;
}

// A TCP relay on 127.0.0.1 between a player and its server. While held, what
// the server sends is kept; released, all of it goes at once, as a network
// stall that ends in a burst delivers it. What the player sends always goes
// on. One player at a time: a newer connection replaces the current one.
// When the server closes, what is kept still reaches the player before its
// side closes.
class StallingRelay {
public:
    // A listener that could not be set up leaves port() 0 and no thread.
    explicit StallingRelay(uint16_t serverPort) : m_serverPort(serverPort)
    {
        if (m_listener.port() != 0)
            m_thread = std::thread([this] { run(); });
    }
    ~StallingRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        closePair();
    }
    StallingRelay(const StallingRelay&) = delete;
    StallingRelay& operator=(const StallingRelay&) = delete;

    uint16_t port() const { return m_listener.port(); }
    void hold() { m_held = true; }
    void release() { m_held = false; }
    // Bytes from the server kept and not yet sent on.
    size_t kept() const { return m_kept.load(); }

private:
    void closePair()
    {
        for (int* fd : {&m_player, &m_server})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        m_toPlayer.clear();
        m_toServer.clear();
        m_serverDone = false;
        m_kept = 0;
    }
    void accept()
    {
        const int fd = m_listener.accept(0);
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        closePair();
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(m_serverPort);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (server >= 0)
                ::close(server);
            ::close(fd);
            return;
        }
        ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
        m_player = fd;
        m_server = server;
    }
    // Reads what is there; false once the peer has closed or failed.
    static bool readInto(int fd, std::vector<uint8_t>& into)
    {
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                into.insert(into.end(), chunk, chunk + n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EINTR);
        }
    }
    static bool writeFrom(int fd, std::vector<uint8_t>& from)
    {
        while (!from.empty()) {
            const ssize_t n = ::send(fd, from.data(), from.size(), MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EINTR;
            from.erase(from.begin(), from.begin() + n);
        }
        return true;
    }
    void run()
    {
        while (!m_stop.load()) {
            const bool sending = !m_held.load() && !m_toPlayer.empty();
            pollfd fds[3] = {{m_listener.fd(), POLLIN, 0}, {m_player, short(POLLIN | (sending ? POLLOUT : 0)), 0},
                             {m_server, short((m_serverDone ? 0 : POLLIN) | (m_toServer.empty() ? 0 : POLLOUT)), 0}};
            if (::poll(fds, m_player >= 0 ? 3 : 1, 20) < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN)
                accept();
            if (m_player < 0)
                continue;
            bool ok = true;
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                ok = readInto(m_player, m_toServer);
            if (ok && !m_serverDone && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
                m_serverDone = !readInto(m_server, m_toPlayer);
            if (ok && !m_toServer.empty())
                ok = writeFrom(m_server, m_toServer);
            if (ok && !m_held.load())
                ok = writeFrom(m_player, m_toPlayer);
            m_kept = m_toPlayer.size();
            if (!ok || (m_serverDone && m_toPlayer.empty()))
                closePair();
        }
    }

    const uint16_t m_serverPort;
    test_support::LoopbackListener m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_held{false};
    std::atomic<size_t> m_kept{0};
    // The relay's thread only.
    int m_player = -1;
    int m_server = -1;
    bool m_serverDone = false;
    std::vector<uint8_t> m_toPlayer;
    std::vector<uint8_t> m_toServer;
    std::thread m_thread;
};

// Counts the players' lines saying they are behind the live stream, from
// its making until it goes (the log's sink goes with it, however a case ends).
class LiveStreamBehindLines {
public:
    LiveStreamBehindLines()
    {
        platform::Log::setSink([this](platform::LogLevel, const std::string& line) {
            if (line.find("behind the live stream") != std::string::npos) {
                std::scoped_lock counting(m_lock);
                ++m_count;
            }
        });
    }
    ~LiveStreamBehindLines() { platform::Log::setSink({}); }
    LiveStreamBehindLines(const LiveStreamBehindLines&) = delete;
    LiveStreamBehindLines& operator=(const LiveStreamBehindLines&) = delete;

    int count() const
    {
        std::scoped_lock counting(m_lock);
        return m_count;
    }
    void restart()
    {
        std::scoped_lock counting(m_lock);
        m_count = 0;
    }

private:
    mutable std::mutex m_lock;
    int m_count = 0;
};

class LiveStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::standard().set("PlayerAudioOutput", "null");
        if (!m_nginx.start())
            GTEST_SKIP() << "nginx-rtmp: " << m_nginx.error();
        m_log = std::filesystem::temp_directory_path() / ("player-ffmpeg-" + std::to_string(::getpid()) + ".log");
        // 432 x 768 at 15 frames per second with AAC sound, in real time.
        ASSERT_TRUE(m_ffmpeg.start({"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                                    "testsrc=size=432x768:rate=15", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-preset",
                                    "ultrafast", "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a",
                                    "aac", "-f", "flv", m_nginx.url("stream")},
                                   m_log));
    }
    void TearDown() override
    {
        m_ffmpeg.stop();
        std::filesystem::remove(m_log);
    }

    // The publisher needs a moment before the stream exists: a player is
    // made again until one gets pictures. Its view; null when none came in
    // 20 s.
    std::shared_ptr<platform::MediaPlayerView> playPictures(const MediaPlayerOptions& options,
                                                            std::shared_ptr<MediaPlayer>& player)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            player = MediaPlayer::create(m_nginx.url("stream"), options);
            auto view = player ? std::dynamic_pointer_cast<platform::MediaPlayerView>(player->view()) : nullptr;
            if (!view)
                return nullptr;
            player->prepareToPlay();
            if (waitFor([&] { return player->fpsInOutput() >= 6; }, 4s))
                return view;
            player->shutdown();
        }
        return nullptr;
    }

    // The publisher needs a moment before the stream exists: a player is
    // made again, `beforeEach` run first, until one plays a second of sound
    // within `perTry`. Null when none did in 30 s.
    std::shared_ptr<MediaPlayer> playSound(const std::string& url, const MediaPlayerOptions& options,
                                           std::chrono::milliseconds perTry,
                                           const std::function<void()>& beforeEach = {})
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (beforeEach)
                beforeEach();
            auto player = MediaPlayer::create(url, options);
            if (!player)
                return nullptr;
            player->prepareToPlay();
            if (waitFor([&] { return player->secondsOfSoundPlayed() >= 1; }, perTry))
                return player;
            player->shutdown();
        }
        return nullptr;
    }

    // How far behind the live stream the player is, shown when the stream
    // ends: what it still plays after the publisher and then the server have
    // gone, counted in what its sound device took. Negative when the
    // player's stream did not end.
    double secondsPlayedAfterTheLiveStreamEnds(MediaPlayer& player)
    {
        m_ffmpeg.stop();
        const double atTheEnd = player.secondsOfSoundPlayed();
        m_nginx.stop();
        if (!waitFor([&] { return player.loadState() == platform::MediaLoadStateUnknown; }, 30s))
            return -1;
        const double played = player.secondsOfSoundPlayed() - atTheEnd;
        std::printf("[ figure ] %.2f s of sound played after the live stream ended\n", played);
        return played;
    }

    peers::NginxRtmpServer m_nginx;
    peers::ChildProcess m_ffmpeg;
    std::filesystem::path m_log;
};

TEST_F(LiveStream, PlaysPicturesAndReportsTheStreamsRate)
{
    auto options = MediaPlayerOptions::defaultOptions();
    options.setOptionIntValue(MediaPlayerOptions::Category::Player, "max-fps", 20);
    options.setOptionIntValue(MediaPlayerOptions::Category::Format, "analyzeduration", 1000000);
    std::shared_ptr<MediaPlayer> player;
    std::set<std::string> heard;
    auto& center = platform::NotificationCenter::defaultCenter();
    int observed = 0;
    for (const char* name : {MediaPlayer::kIsPreparedToPlayDidChange, MediaPlayer::kLoadStateDidChange,
                             MediaPlayer::kFirstVideoFrameRendered, MediaPlayer::kFirstAudioFrameRendered,
                             MediaPlayer::kVideoDecoderOpen}) {
        center.addObserver(name, &observed, [&](const platform::Notification& n) {
            if (std::any_cast<MediaPlayer*>(n.object) == player.get())
                heard.insert(n.name);
        });
    }
    auto view = playPictures(options, player);
    ASSERT_TRUE(view);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return heard.size() == 5 && view->slot()->newest(); }, 5s))
        << heard.size();
    EXPECT_EQ(int(player->fpsAtMetadata()), 15);
    // A second of steady play fills the output count's window. A sanitized
    // decoder on a busy machine may dip below the stream's rate for a while:
    // the rate is waited for, as a person watching would, not sampled once.
    MainLoop::main().runUntil([] { return false; }, 1200ms);
    EXPECT_TRUE(waitFor([&] { return player->fpsInOutput() >= 6; }, 10s)) << player->fpsInOutput();
    EXPECT_LE(player->fpsInOutput(), 50);
    EXPECT_EQ(player->playbackState(), platform::MediaPlaybackState::Playing);
    const auto picture = view->slot()->newest();
    EXPECT_EQ(picture->size().width, 432);
    EXPECT_EQ(picture->size().height, 768);

    // The publisher goes: the stream ends and no more pictures leave the decoder.
    m_ffmpeg.stop();
    // The server notices the publisher gone at its own pace on a busy machine.
    EXPECT_TRUE(waitFor([&] { return player->fpsInOutput() <= 5; }, 20s));
    player->shutdown();
    center.removeObserver(&observed);
}

// A player shut down while its reading thread is still preparing (held in
// its line that the stream is prepared, as a slow look at the streams would
// keep it) reports Stopped from then on: the thread used to go on to mark it
// playable and playing.
TEST_F(LiveStream, APlayerShutDownWhilePreparingNeverReportsPlaying)
{
    std::shared_ptr<MediaPlayer> first;
    ASSERT_TRUE(playPictures(MediaPlayerOptions::defaultOptions(), first)) << "the stream never played";
    first->shutdown();

    ReadingThreadHold hold("player: prepared");
    auto player = MediaPlayer::create(m_nginx.url("stream"), MediaPlayerOptions::defaultOptions());
    ASSERT_TRUE(player);
    player->prepareToPlay();
    ASSERT_TRUE(hold.waitUntilHeld(1, 30s)) << "the player never prepared";
    player->shutdown();
    EXPECT_EQ(player->playbackState(), platform::MediaPlaybackState::Stopped);
    hold.release();
    // Its thread has ended once the player is let go on this loop, when only
    // the case holds it.
    EXPECT_TRUE(MainLoop::main().runUntil([&] { return player.use_count() == 1; }, 30s));
    EXPECT_EQ(player->playbackState(), platform::MediaPlaybackState::Stopped);
}

// A stall on the way from the server that ends in a burst brings seconds of
// sound at once, all of it late: the room drops it and plays on at the live
// stream, and says so once. How far behind the live stream the player is
// shows when the stream ends: what it still plays after the publisher has
// gone is what it was behind, counted in what its sound device took.
TEST_F(LiveStream, SoundThatComesInABurstSecondsLateIsDroppedToTheLiveEdge)
{
    LiveStreamBehindLines behindSaid;
    StallingRelay relay(m_nginx.port());
    ASSERT_NE(relay.port(), 0);
    auto options = MediaPlayerOptions::defaultOptions();
    options.setOptionIntValue(MediaPlayerOptions::Category::Format, "analyzeduration", 1000000);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/live/stream";
    const std::shared_ptr<MediaPlayer> player = playSound(url, options, 5s);
    ASSERT_TRUE(player) << "no sound from the stream";
    const double steady = player->secondsOfSoundPlayed();
    ASSERT_TRUE(waitFor([&] { return player->secondsOfSoundPlayed() >= steady + 1; }, 15s));

    // Five seconds of the stream held back, then all of it at once. The
    // hold's length is the lateness the burst brings: made here, not measured.
    // (A start that came late has been said already, and dropped.)
    const int saidBeforeTheHold = behindSaid.count();
    relay.hold();
    MainLoop::main().runUntil([] { return false; }, 5s);
    ASSERT_GT(relay.kept(), 0u) << "the server sent nothing while held";
    const double beforeBurst = player->secondsOfSoundPlayed();
    relay.release();
    // Sound again after the burst, at the live stream.
    ASSERT_TRUE(waitFor([&] { return player->secondsOfSoundPlayed() >= beforeBurst + 3; }, 30s))
        << player->secondsOfSoundPlayed() - beforeBurst;

    const double playedAfterTheEnd = secondsPlayedAfterTheLiveStreamEnds(*player);
    ASSERT_GE(playedAfterTheEnd, 0) << "the player's stream did not end";
    EXPECT_LT(playedAfterTheEnd, 1.5) << "the room's sound was " << playedAfterTheEnd << " s behind the live stream";
    player->shutdown();
    EXPECT_EQ(behindSaid.count() - saidBeforeTheHold, 1);
}

// The stream's start is looked at before it plays: what arrives meanwhile
// is kept and then played, all of it later than the live stream the longer
// the look took. A room whose look takes seconds plays at the live stream
// all the same: the start that is late is dropped, and said once.
TEST_F(LiveStream, SoundKeptWhileTheStartIsLookedAtIsDroppedToTheLiveEdge)
{
    LiveStreamBehindLines behindSaid;
    auto options = MediaPlayerOptions::defaultOptions();
    options.setOptionIntValue(MediaPlayerOptions::Category::Format, "analyzeduration", 3000000);
    // Only the player that plays is heard.
    const std::shared_ptr<MediaPlayer> player =
        playSound(m_nginx.url("stream"), options, 8s, [&] { behindSaid.restart(); });
    ASSERT_TRUE(player) << "no sound from the stream";
    const double steady = player->secondsOfSoundPlayed();
    ASSERT_TRUE(waitFor([&] { return player->secondsOfSoundPlayed() >= steady + 2; }, 15s));

    const double playedAfterTheEnd = secondsPlayedAfterTheLiveStreamEnds(*player);
    ASSERT_GE(playedAfterTheEnd, 0) << "the player's stream did not end";
    EXPECT_LT(playedAfterTheEnd, 1.5) << "the room's sound was " << playedAfterTheEnd << " s behind the live stream";
    player->shutdown();
    EXPECT_EQ(behindSaid.count(), 1);
}

} // namespace

// Once its view has drawn, the player makes each picture at the size and
// part the view shows (aspect fill, clipped) in device pixels, and the view
// copies it: nothing is scaled on the main thread.
TEST_F(LiveStream, OnceTheViewHasDrawnPicturesComeAtItsSizeAndAreCopied)
{
    auto options = MediaPlayerOptions::defaultOptions();
    options.setOptionIntValue(MediaPlayerOptions::Category::Format, "analyzeduration", 1000000);
    std::shared_ptr<MediaPlayer> player;
    auto view = playPictures(options, player);
    ASSERT_TRUE(view);
    ASSERT_TRUE(MainLoop::main().runUntil([&] { return view->slot()->newest() != nullptr; }, 5s));
    // 100 x 120 points at scale 2: the 432 x 768 stream is drawn 200 x 355.6
    // pixels, of which the middle 200 x 240 shows.
    auto window = ui::make<ui::UIWindow>(ui::Rect(0, 0, 100, 120));
    view->setFrame(ui::Rect(0, 0, 100, 120));
    window->addSubview(view);
    ui::DesktopCanvas canvas(ui::Size{100, 120}, 2);
    canvas.draw({window.get()});
    auto madeForTheView = [&] {
        const auto picture = view->slot()->newest();
        return picture && picture->width() == 200 && std::abs(picture->height() - 240) <= 2;
    };
    ASSERT_TRUE(MainLoop::main().runUntil(madeForTheView, 10s));
    const auto picture = view->slot()->newest();
    EXPECT_EQ(picture->size().width, 432);
    EXPECT_EQ(picture->size().height, 768);
    EXPECT_EQ(picture->part().width, 432);
    EXPECT_LT(picture->part().height, 768);
    const uint64_t filterings = ui::pictureFilterings(), copies = ui::picturesCopied();
    view->setNeedsDisplay();
    canvas.draw({window.get()});
    EXPECT_EQ(ui::pictureFilterings(), filterings);
    EXPECT_EQ(ui::picturesCopied(), copies + 1);
    player->shutdown();
}

namespace {

// A live stream served over rtmps too, by nginx's TLS front with a
// certificate it made for itself, out to "localhost" alone: in no store.
class TlsStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UserDefaults::standard().set("PlayerAudioOutput", "null");
        m_folder = std::filesystem::temp_directory_path() / ("player-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        peers::NginxRtmpServer::Options served;
        served.record = false;
        ASSERT_TRUE(peers::NginxRtmpServer::makeSelfSignedCertificate(m_folder, served.tlsCertificate, served.tlsKey));
        m_certificate = served.tlsCertificate;
        m_nginx = std::make_unique<peers::NginxRtmpServer>(served);
        if (!m_nginx->start())
            GTEST_SKIP() << "nginx-rtmp: " << m_nginx->error();
        ASSERT_TRUE(m_ffmpeg.start({"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                                    "testsrc=size=432x768:rate=15", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-preset",
                                    "ultrafast", "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a",
                                    "aac", "-f", "flv", m_nginx->url("stream")},
                                   m_folder / "ffmpeg.log"));
    }
    void TearDown() override
    {
        m_ffmpeg.stop();
        m_nginx.reset();
        std::filesystem::remove_all(m_folder);
    }

    MediaPlayerOptions trusting() const
    {
        auto options = MediaPlayerOptions::defaultOptions();
        options.setOptionValue(MediaPlayerOptions::Category::Format, "ca_file", m_certificate.string());
        return options;
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_certificate;
    std::unique_ptr<peers::NginxRtmpServer> m_nginx;
    peers::ChildProcess m_ffmpeg;
};

// A certificate no store holds, one made out to another host, and options
// that try to turn the check off: the player ends in an error, never shows a
// picture, and its log says it was the certificate.
TEST_F(TlsStream, ACertificateNotTrustedOrNotMadeOutToTheHostIsNotPlayed)
{
    struct Row {
        std::string url;
        MediaPlayerOptions options;
        const char* why;
    };
    auto turnedOff = MediaPlayerOptions::defaultOptions();
    turnedOff.setOptionValue(MediaPlayerOptions::Category::Format, "tls_verify", "0");
    const Row rows[] = {
        {m_nginx->tlsUrl("stream"), MediaPlayerOptions::defaultOptions(), "self-signed, in no store"},
        {m_nginx->tlsUrl("stream", "127.0.0.1"), trusting(), "trusted, but made out to localhost"},
        {m_nginx->tlsUrl("stream"), turnedOff, "an option that would turn the check off"},
    };
    // The stream is there to be played before any row looks.
    {
        std::shared_ptr<MediaPlayer> plain;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool played = false;
        while (!played && std::chrono::steady_clock::now() < deadline) {
            plain = MediaPlayer::create(m_nginx->url("stream"), MediaPlayerOptions::defaultOptions());
            ASSERT_TRUE(plain);
            plain->prepareToPlay();
            played = waitFor([&] { return plain->fpsInOutput() >= 3; }, 4s);
            plain->shutdown();
        }
        ASSERT_TRUE(played) << "the plain stream never played";
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const Row& row : rows) {
        test_support::LogCapture log;
        auto player = MediaPlayer::create(row.url, row.options);
        ASSERT_TRUE(player) << row.why;
        int failed = 0, pictures = 0;
        int observer = 0;
        center.addObserver(MediaPlayer::kPlaybackDidFinish, &observer, [&](const platform::Notification& n) {
            if (std::any_cast<MediaPlayer*>(n.object) == player.get()
                && n.userInfo.value("reason", -1) == int(platform::MediaFinishReason::PlaybackError))
                ++failed;
        });
        center.addObserver(MediaPlayer::kFirstVideoFrameRendered, &observer, [&](const platform::Notification& n) {
            if (std::any_cast<MediaPlayer*>(n.object) == player.get())
                ++pictures;
        });
        player->prepareToPlay();
        EXPECT_TRUE(waitFor([&] { return failed > 0 || pictures > 0; }, 15s)) << row.why;
        EXPECT_EQ(failed, 1) << row.why;
        EXPECT_EQ(pictures, 0) << row.why;
        EXPECT_EQ(player->playbackState(), platform::MediaPlaybackState::Stopped) << row.why;
        EXPECT_TRUE(log.contains("certificate is not trusted or not made out to its host")) << row.why << log.text();
        EXPECT_FALSE(log.contains("rtmps://localhost:" + std::to_string(m_nginx->tlsPort()) + "/live/stream"))
            << "the stream key is masked";
        center.removeObserver(&observer);
        player->shutdown();
    }
}

// Handed the certificate to trust, the same stream plays over rtmps.
TEST_F(TlsStream, ACertificateTheOptionsTrustPlays)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool played = false;
    while (!played && std::chrono::steady_clock::now() < deadline) {
        auto player = MediaPlayer::create(m_nginx->tlsUrl("stream"), trusting());
        ASSERT_TRUE(player);
        player->prepareToPlay();
        played = waitFor([&] { return player->fpsInOutput() >= 6; }, 4s);
        player->shutdown();
    }
    EXPECT_TRUE(played);
}

} // namespace
