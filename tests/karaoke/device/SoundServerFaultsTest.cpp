// The sound server misbehaving under a song and under the room's sound: a
// private PulseAudio daemon the test starts and then freezes (SIGSTOP), kills
// (SIGKILL) or starts again on the same socket, by its process id. The main
// loop runs on the real clock (the device plays in real time); every wait is
// bounded, and a watchdog lets a frozen daemon go after a few seconds so that
// a call that waits for it fails the case instead of hanging the program.
//
// What the window must see: no call on the main thread waits for the server;
// the song's position follows the wall clock whatever the server does (never
// ahead of it by more than the device's buffer); a lost server is said once;
// the sound comes back by itself once a server answers again.
#include "../player/AudioFiles.h"
#include "../player/PrivatePulse.h"

#include "karaoke/HCPlayerManager.h"
#include "media_service/VMCaptureMedia.h"
#include "peers/ChildProcess.h"
#include "peers/NginxRtmpServer.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerAudioSink.h"
#include "support/CostBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <pulse/context.h>
#include <pulse/simple.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace {

// The calls into the sound server's client library that end a connection or
// wait for the server, made on the main thread: a call that only leaves word
// for other threads makes none. Counted at the library's own entry points,
// which this program defines over the library's and passes on.
std::atomic<int> g_mainThreadServerCalls{0};
std::atomic<std::thread::id> g_mainThread{};

void noteServerCall()
{
    if (std::this_thread::get_id() == g_mainThread.load())
        ++g_mainThreadServerCalls;
}

template <typename Function> Function* library(const char* name)
{
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// Ending a connection: its thread joined, its socket closed.
extern "C" void pa_threaded_mainloop_stop(pa_threaded_mainloop* loop)
{
    noteServerCall();
    static auto* const real = library<void(pa_threaded_mainloop*)>("pa_threaded_mainloop_stop");
    real(loop);
}
extern "C" void pa_context_disconnect(pa_context* context)
{
    noteServerCall();
    static auto* const real = library<void(pa_context*)>("pa_context_disconnect");
    real(context);
}
extern "C" int pa_stream_disconnect(pa_stream* stream)
{
    noteServerCall();
    static auto* const real = library<int(pa_stream*)>("pa_stream_disconnect");
    return real(stream);
}
// Waiting for the server's word.
extern "C" void pa_threaded_mainloop_wait(pa_threaded_mainloop* loop)
{
    noteServerCall();
    static auto* const real = library<void(pa_threaded_mainloop*)>("pa_threaded_mainloop_wait");
    real(loop);
}
// The blocking client: each of its calls waits for the server.
extern "C" pa_simple* pa_simple_new(const char* server, const char* name, pa_stream_direction_t direction,
                                    const char* device, const char* streamName, const pa_sample_spec* format,
                                    const pa_channel_map* map, const pa_buffer_attr* attr, int* error)
{
    noteServerCall();
    static auto* const real = library<pa_simple*(const char*, const char*, pa_stream_direction_t, const char*,
                                                 const char*, const pa_sample_spec*, const pa_channel_map*,
                                                 const pa_buffer_attr*, int*)>("pa_simple_new");
    return real(server, name, direction, device, streamName, format, map, attr, error);
}
extern "C" int pa_simple_write(pa_simple* stream, const void* data, size_t bytes, int* error)
{
    noteServerCall();
    static auto* const real = library<int(pa_simple*, const void*, size_t, int*)>("pa_simple_write");
    return real(stream, data, bytes, error);
}
extern "C" int pa_simple_drain(pa_simple* stream, int* error)
{
    noteServerCall();
    static auto* const real = library<int(pa_simple*, int*)>("pa_simple_drain");
    return real(stream, error);
}
extern "C" int pa_simple_flush(pa_simple* stream, int* error)
{
    noteServerCall();
    static auto* const real = library<int(pa_simple*, int*)>("pa_simple_flush");
    return real(stream, error);
}
extern "C" void pa_simple_free(pa_simple* stream)
{
    noteServerCall();
    static auto* const real = library<void(pa_simple*)>("pa_simple_free");
    real(stream);
}

// The client's tries to reach the server, made off the main thread (the
// sinks try again from their own threads; the monitor and the daemon's
// start-up probe connect from the main thread, and are not counted).
std::atomic<int> g_serverTries{0};
extern "C" int pa_context_connect(pa_context* context, const char* server, pa_context_flags_t flags,
                                  const pa_spawn_api* api)
{
    if (std::this_thread::get_id() != g_mainThread.load())
        ++g_serverTries;
    static auto* const real =
        library<int(pa_context*, const char*, pa_context_flags_t, const pa_spawn_api*)>("pa_context_connect");
    return real(context, server, flags, api);
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the device may hold ahead of the wall clock: its 200 ms buffer, and a
// reading of the position a loop turn late.
constexpr double kDevicePeriodMs = 250;
// Main-thread time allowed to a call, not counting its waits for a processor
// where the kernel tells them. Every call only leaves word for other threads;
// what is left is the call's own work (a seek primes the decoder again, a
// reset closes it), 0.2 to 10 ms under AddressSanitizer, up to 50 under
// ThreadSanitizer, where the first song's start in a loaded machine was seen
// at 108. A call that waits for the server takes seconds. With every test of
// the tree running at once beside it, starting a song was seen at 36 ms of
// wall time under AddressSanitizer: the bound leaves room for that and still
// tells seconds of waiting apart; the calls that would wait are counted below.
#if defined(__SANITIZE_THREAD__)
constexpr double kCallMs = 300.0;
#else
constexpr double kCallMs = 100.0;
#endif
// The test's thread is the main thread, on the real clock, for the program.
class RealClockWorld : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        g_mainThread = std::this_thread::get_id();
    }
};
::testing::Environment* const g_world = ::testing::AddGlobalTestEnvironment(new RealClockWorld);

double msSince(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string tone(const std::string& name, int hz, double seconds)
{
    return audio_files::make(name, "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                   "\"sine=frequency=" +
                                       std::to_string(hz) + ":sample_rate=44100:duration=" +
                                       std::to_string(seconds) +
                                       "\" -af volume=0.5 -ac 2 -c:a libmp3lame -b:a 128k OUT");
}

void runFor(std::chrono::milliseconds span)
{
    platform::MainLoop::main().runUntil([] { return false; }, span);
}

// The loop sleeps until its next timer: a timer of its own makes it look at
// a condition another thread changes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto& loop = platform::MainLoop::main();
    const auto tick = loop.addTimer(10ms, platform::sessionFree([] {}), true);
    const bool met = loop.runUntil(condition, timeout);
    loop.cancel(tick);
    return met;
}

// How the main thread spent a call (see test_support::ThreadSpan), and the
// calls it made that end a connection or wait for the server.
class MainThreadSpan {
public:
    struct Use : test_support::ThreadSpan::Use {
        int serverCalls = 0;
    };
    MainThreadSpan() : m_serverCalls(g_mainThreadServerCalls.load()) {}
    Use end() const { return {m_span.end(), g_mainThreadServerCalls.load() - m_serverCalls}; }

private:
    int m_serverCalls;
    test_support::ThreadSpan m_span;
};

// A call's main-thread figures, printed and checked: its own time within the
// bound, and not one call that ends a connection or waits for the server (the
// time it spends asleep varies with the machine: a log line into a full pipe,
// a lock another thread holds, a virtual processor taken away).
void expectHandsOff(const char* what, const MainThreadSpan::Use& use)
{
    std::printf("%s: %.3f ms on the main thread (%.3f running, %.3f waiting for a processor, %.3f asleep over %ld "
                "sleeps), %d calls ending or waiting on a connection\n",
                what, use.wallMs, use.runMs, use.queuedMs, use.asleepMs, use.sleeps, use.serverCalls);
    EXPECT_EQ(use.serverCalls, 0) << what << " ended or waited on the sound server's connection itself";
    EXPECT_LE(use.heldMs(), kCallMs) << what << " waited for the frozen server";
}

// The warnings logged while it lives.
class WarningCount {
public:
    WarningCount()
    {
        platform::Log::setSink([this](platform::LogLevel level, const std::string& line) {
            std::fputs((line + "\n").c_str(), stderr);
            if (level >= platform::LogLevel::Warning) {
                std::lock_guard hold(m_lock);
                m_lines.push_back(line);
            }
        });
    }
    ~WarningCount() { platform::Log::setSink({}); }
    std::vector<std::string> lines()
    {
        std::lock_guard hold(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Lets a frozen daemon go after `after` unless disarmed first: a call that
// waits for the server returns then, and its time shows it.
class Watchdog {
public:
    Watchdog(private_pulse::Server& server, std::chrono::milliseconds after)
        : m_thread([this, &server, after] {
            std::unique_lock hold(m_lock);
            if (!m_wake.wait_for(hold, after, [this] { return m_disarmed; }))
                server.thaw();
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard hold(m_lock);
            m_disarmed = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_disarmed = false;
    std::thread m_thread;
};

// The private daemon, the accompaniment sent where the room's sound goes.
class SoundServer {
public:
    SoundServer() { platform::UserDefaults::standard().removeObjectForKey("KaraokeAudioOutput"); }
    ~SoundServer() { VMCaptureMedia::defaultCaptureMedia().audio_song_reset(); }
    private_pulse::Server server;
};

// The song through the window's front: the lyric view in a host.
class FrontSong {
public:
    explicit FrontSong(const std::string& path) : m_host(ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480)))
    {
        m_view = media().audio_song_initPlayerWithMusicFilePath(path, "", m_host.get(), 0, 300, {320, 80});
        if (m_view)
            m_host->addSubview(m_view);
        // The front's gain follows the system volume; at 0 dB the tone is loud.
        HCPlayerManager::defaultManager().setMusicVolume(0);
    }
    bool ok() const { return m_view != nullptr; }
    static VMCaptureMedia& media() { return VMCaptureMedia::defaultCaptureMedia(); }
    static double position() { return HCPlayerManager::defaultManager().getCurrentTime(); }

private:
    std::shared_ptr<ui::UIView> m_host;
    std::shared_ptr<ui::UIView> m_view;
};

// A case on a private daemon of its own (skipped where none starts), and the
// song it plays through the window's front. Members end in reverse: the song,
// the monitor, then the daemon.
template <class Base = ::testing::Test>
class OnSoundServer : public Base {
protected:
    void SetUp() override
    {
        if (!sound.server.running())
            GTEST_SKIP() << "no private PulseAudio: " << sound.server.why();
    }
    // A tone started and played until the monitor hears it; the monitor
    // records on.
    void playToneUntilHeard(const std::string& name, double seconds)
    {
        const std::string path = tone(name, 440, seconds);
        ASSERT_FALSE(path.empty());
        recorder.emplace();
        ASSERT_TRUE(recorder->ok());
        song.emplace(path);
        ASSERT_TRUE(song->ok());
        FrontSong::media().audio_song_startPlay();
        ASSERT_TRUE(waitUntil([&] { return recorder->heardAbove(1000); }, 5s))
            << "the song never reached the device; position " << FrontSong::position();
    }

    SoundServer sound;
    std::optional<private_pulse::MonitorRecorder> recorder;
    std::optional<FrontSong> song;
};

// The position read at each loop turn for `span` from `from`, against the
// wall clock: the largest lead over it, and how far it went.
struct Follow {
    double aheadMs = -1e9;
    double movedMs = 0;
};
Follow follow(std::chrono::milliseconds span, Clock::time_point from, double fromPosition,
              const std::function<bool()>& until = [] { return false; })
{
    Follow seen;
    const auto end = from + span;
    platform::MainLoop::main().runUntil(
        [&] {
            const double moved = FrontSong::position() - fromPosition;
            seen.aheadMs = std::max(seen.aheadMs, moved - msSince(from));
            seen.movedMs = moved;
            return until() || Clock::now() >= end;
        },
        span + 1s);
    return seen;
}

// Each call the window makes while a song plays, with the server frozen under
// it: the call returns at once, and until then the song went on at the wall
// clock's pace.
struct Call {
    const char* name;
    std::function<void()> call;
};

void PrintTo(const Call& call, std::ostream* out)
{
    *out << call.name;
}

const Call kCalls[] = {
    {"Pause", [] { FrontSong::media().audio_song_pausePlay(); }},
    {"Seek", [] { HCPlayerManager::defaultManager().setCurrentTime(6000); }},
    {"Stop", [] { FrontSong::media().audio_song_stopPlay(); }},
    {"Reset", [] { FrontSong::media().audio_song_reset(); }},
    // Leaving the room ends the song so.
    {"Leave",
     [] {
         FrontSong::media().audio_song_stopPlay();
         FrontSong::media().audio_song_reset();
     }},
};

class FrozenServerMidSong : public OnSoundServer<::testing::TestWithParam<Call>> {};

TEST_P(FrozenServerMidSong, TheCallReturnsAtOnceAndTheSongKeepsTheClock)
{
    const Call& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(playToneUntilHeard("frozen.mp3", 12));
    runFor(300ms);

    sound.server.freeze();
    Watchdog watchdog(sound.server, 5s);
    const auto frozenAt = Clock::now();
    const Follow seen = follow(1500ms, frozenAt, FrontSong::position());
    EXPECT_LE(seen.aheadMs, kDevicePeriodMs) << "the position ran ahead of the wall clock";
    // It stops for the device's buffer and the time a stopped server is
    // known by, then follows the clock.
    EXPECT_GE(seen.movedMs, 700) << "the position stood still with the server";
    const MainThreadSpan call;
    row.call();
    const auto callUse = call.end();
    const MainThreadSpan reset;
    FrontSong::media().audio_song_reset();
    const auto resetUse = reset.end();
    RecordProperty("main_thread_ms", std::to_string(callUse.wallMs));
    expectHandsOff((std::string(row.name) + " with the server frozen").c_str(), callUse);
    expectHandsOff((std::string("the reset after ") + row.name).c_str(), resetUse);
    sound.server.thaw();
}

INSTANTIATE_TEST_SUITE_P(Calls, FrozenServerMidSong, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<Call>& info) { return std::string(info.param.name); });

// A song started while the server is frozen starts at once and plays on the
// clock; once the server goes on, the song moves to it.
using FrozenServerAtStart = OnSoundServer<>;
TEST_F(FrozenServerAtStart, TheSongStartsAtOncePlaysOnTheClockAndMovesToTheDevice)
{
    const std::string path = tone("frozen-start.mp3", 440, 12);
    ASSERT_FALSE(path.empty());
    private_pulse::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    FrontSong song(path);
    ASSERT_TRUE(song.ok());

    sound.server.freeze();
    MainThreadSpan::Use start;
    Follow seen;
    {
        Watchdog watchdog(sound.server, 3s);
        const MainThreadSpan call;
        FrontSong::media().audio_song_startPlay();
        start = call.end();
        seen = follow(2500ms, Clock::now(), FrontSong::position());
    }
    RecordProperty("main_thread_ms", std::to_string(start.wallMs));
    expectHandsOff("start with the server frozen", start);
    EXPECT_LE(seen.aheadMs, kDevicePeriodMs) << "the position ran ahead of the wall clock";
    EXPECT_GE(seen.movedMs, 2000) << "the song did not play on the clock";

    EXPECT_FALSE(recorder.heardAbove(1000));
    sound.server.thaw();
    const auto thawed = Clock::now();
    EXPECT_TRUE(waitUntil([&] { return recorder.heardAbove(1000); }, 6s))
        << "the song stayed off the device once the server went on";
    std::printf("the song on the device %.0f ms after the server went on\n", msSince(thawed));
}

// The server killed mid-song: the song goes on at the wall clock's pace and
// ends at its length, and the loss is said once.
using KilledServerMidSong = OnSoundServer<>;
TEST_F(KilledServerMidSong, TheSongKeepsTheClockEndsAtItsLengthAndTheLossIsSaidOnce)
{
    constexpr double kLengthMs = 6000;
    ASSERT_NO_FATAL_FAILURE(playToneUntilHeard("killed.mp3", kLengthMs / 1000));
    runFor(1000ms);

    WarningCount warnings;
    sound.server.killNow();
    const auto killedAt = Clock::now();
    const double killedPosition = FrontSong::position();
    const Follow seen = follow(std::chrono::milliseconds(int64_t(kLengthMs)) + 4s, killedAt, killedPosition,
                               [] { return FrontSong::media().audio_song_isMdone(); });
    const double doneAfter = msSince(killedAt);
    EXPECT_LE(seen.aheadMs, kDevicePeriodMs) << "the position ran ahead of the wall clock";
    ASSERT_TRUE(FrontSong::media().audio_song_isMdone()) << "the song never ended; position "
                                                          << FrontSong::position();
    // Its end on the wall clock: what was left at the kill, played at pace;
    // late by what the device held when it went, at most.
    const double due = kLengthMs - killedPosition;
    EXPECT_GE(doneAfter, due - kDevicePeriodMs) << "the song ended early";
    EXPECT_LE(doneAfter, due + 1000) << "the song ended late";
    const auto lines = warnings.lines();
    std::printf("the song ended %.0f ms after the kill (%.0f ms were left); %zu warnings\n", doneAfter, due,
                lines.size());
    EXPECT_LE(lines.size(), 3u) << "the loss was said per write";
}

// A song reset is done with the server: its connection, ended off the main
// thread a moment later, neither speaks of the server nor tries it again when
// the server goes at that moment. The moment is short: a few rounds.
using ServerGoneAfterAReset = OnSoundServer<>;
TEST_F(ServerGoneAfterAReset, TheSongsConnectionSaysNothing)
{
    const std::string path = tone("reset-then-gone.mp3", 440, 10);
    ASSERT_FALSE(path.empty());
    std::vector<std::string> lines;
    for (int round = 0; round < 4; ++round) {
        if (round > 0) {
            ASSERT_TRUE(sound.server.restart()) << sound.server.why();
        }
        {
            private_pulse::MonitorRecorder recorder;
            ASSERT_TRUE(recorder.ok());
            FrontSong song(path);
            ASSERT_TRUE(song.ok());
            FrontSong::media().audio_song_startPlay();
            ASSERT_TRUE(waitUntil([&] { return recorder.heardAbove(1000); }, 5s));
        }
        WarningCount warnings;
        FrontSong::media().audio_song_reset();
        sound.server.killNow();
        runFor(300ms);
        const auto said = warnings.lines();
        lines.insert(lines.end(), said.begin(), said.end());
    }
    EXPECT_TRUE(lines.empty()) << lines.size() << " warnings after songs were reset, the first: "
                               << (lines.empty() ? "" : lines.front());
}

// The room's sound (a tone the tests' RTMP server relays) and the server
// killed and started again on the same socket: the room is heard again within
// 5 s without leaving it, and a song started after plays on the device.
using RestartedServer = OnSoundServer<>;
TEST_F(RestartedServer, TheRoomsSoundComesBackAndASongAfterPlaysOnTheDevice)
{
    platform::UserDefaults::standard().removeObjectForKey("PlayerAudioOutput");
    peers::NginxRtmpServer nginx;
    if (!nginx.start())
        GTEST_SKIP() << "nginx-rtmp: " << nginx.error();
    const auto log = std::filesystem::temp_directory_path() / ("sound-server-ffmpeg-" + std::to_string(::getpid()));
    peers::ChildProcess ffmpeg;
    // A room as an anchor sends it: small pictures and the tone.
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                              "testsrc=size=160x120:rate=15", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100", "-af", "volume=0.5", "-c:v", "libx264",
                              "-preset", "ultrafast", "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p",
                              "-c:a", "aac", "-f", "flv", nginx.url("room")},
                             log));

    std::shared_ptr<platform::MediaPlayer> player;
    {
        private_pulse::MonitorRecorder recorder;
        ASSERT_TRUE(recorder.ok());
        // The publisher needs a moment before the stream exists. Only a
        // player heard while it plays is kept: one let go as its first sound
        // arrived would leave the room silent from the start.
        const auto deadline = Clock::now() + 30s;
        bool heard = false;
        while (!heard && Clock::now() < deadline) {
            player = platform::MediaPlayer::create(nginx.url("room"), platform::MediaPlayerOptions::defaultOptions());
            ASSERT_TRUE(player);
            player->prepareToPlay();
            heard = waitUntil([&] { return recorder.heardAbove(1000); }, 8s);
            if (!heard)
                player->shutdown();
        }
        ASSERT_TRUE(heard) << "the room was never heard";
    }

    {
        WarningCount warnings;
        sound.server.killNow();
        runFor(1000ms);
        const auto lines = warnings.lines();
        EXPECT_LE(lines.size(), 2u) << "the room's loss was said per write: " << lines.size() << " warnings in 1 s";
    }
    ASSERT_TRUE(sound.server.restart()) << sound.server.why();
    const auto restarted = Clock::now();
    {
        private_pulse::MonitorRecorder recorder;
        ASSERT_TRUE(recorder.ok());
        const bool heard = waitUntil([&] { return recorder.heardAbove(1000); }, 5s);
        std::printf("the room heard again %.0f ms after the server answered\n", msSince(restarted));
        RecordProperty("room_back_ms", std::to_string(msSince(restarted)));
        EXPECT_TRUE(heard) << "the room stayed silent on the new server";
    }
    const MainThreadSpan leave;
    player->shutdown();
    const auto leaveUse = leave.end();
    std::printf("leaving the room: %.3f ms on the main thread (%.3f asleep over %ld sleeps)\n", leaveUse.wallMs,
                leaveUse.asleepMs, leaveUse.sleeps);
    ffmpeg.stop();
    std::filesystem::remove(log);

    const std::string path = tone("after-restart.mp3", 440, 10);
    ASSERT_FALSE(path.empty());
    private_pulse::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    FrontSong song(path);
    ASSERT_TRUE(song.ok());
    FrontSong::media().audio_song_startPlay();
    EXPECT_TRUE(waitUntil([&] { return recorder.heardAbove(1000); }, 5s))
        << "a song after the restart stayed off the device";
}

// A tone whose pitch steps every second, 300 Hz and 100 Hz more each second
// (sixteen steps round): what is heard tells which second of its source it
// is. As an ffmpeg source, and escaped for a shell's double quotes.
constexpr const char* kSteppedTone = "aevalsrc=0.5*sin(2*PI*(300+100*mod(floor(t)\\,16))*t):s=44100";

std::string steppedSong(const std::string& name, double seconds)
{
    return audio_files::make(name, std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"") +
                                       kSteppedTone + ":d=" + std::to_string(seconds) +
                                       "\" -ac 2 -c:a libmp3lame -b:a 128k OUT");
}

// The stepped tone as heard: each 50 ms window of the recording (every 10 ms)
// whose every 5 ms is loud and whose zero crossings give one of the sixteen
// pitches within 30 Hz, the same in both its halves. A window that straddles
// a step, a gap or a drop gives none: over a step of 100 Hz the blend is near
// one of the two, but over the fall from the sixteenth second's 1800 Hz back
// to 300 it can be any pitch between, which only its halves tell apart.
struct Heard {
    size_t at;   // the window's first sample
    int second;  // the source's second, modulo 16
    bool step;   // the first window of its second, right after the one before
};
std::vector<Heard> heardSeconds(const std::vector<int16_t>& left)
{
    constexpr size_t kWindow = 2205, kHop = 441, kBlock = 220;
    std::vector<Heard> heard;
    for (size_t i = 0; i + kWindow <= left.size(); i += kHop) {
        bool loud = true;
        for (size_t b = i; b + kBlock <= i + kWindow && loud; b += kBlock)
            loud = std::any_of(left.begin() + std::ptrdiff_t(b), left.begin() + std::ptrdiff_t(b + kBlock),
                               [](int16_t v) { return std::abs(int(v)) > 3000; });
        if (!loud)
            continue;
        int crossings = 0, firstHalf = 0;
        for (size_t j = i + 1; j < i + kWindow; ++j) {
            const bool crossed = (left[j - 1] < 0) != (left[j] < 0);
            crossings += crossed;
            firstHalf += crossed && j <= i + kWindow / 2;
        }
        // A steady tone's halves differ by two crossings (40 Hz) at most.
        if (std::abs(firstHalf - (crossings - firstHalf)) > 3)
            continue;
        const double hz = crossings * 10.0;  // two crossings a period, over 50 ms
        const int second = int(std::lround((hz - 300) / 100));
        if (second < 0 || second > 15 || std::abs(hz - (300 + 100 * second)) > 30)
            continue;
        const bool step = !heard.empty() && heard.back().second == (second + 15) % 16 &&
                          i - heard.back().at <= 6 * kHop;
        heard.push_back({i, second, step});
    }
    return heard;
}

// The source's second (counted from 0) that `second` modulo 16 is, given a
// figure known to be within eight seconds of it.
int unrolled(int second, double near)
{
    return second + 16 * int(std::lround((near - second) / 16));
}

// The stepped tone as ffmpeg makes it, read as the monitor's recording is:
// each window is read as a second it lies in, also across the sixteenth,
// where the pitch falls from 1800 Hz back to 300 (a window over that fall
// blends the two into any pitch between), and each step is found.
TEST(SteppedTone, EachWindowIsReadAsASecondItLiesIn)
{
    const std::string path = audio_files::make(
        "stepped-known.wav", std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"") +
                                 kSteppedTone + ":d=20\" -ac 2 -c:a pcm_s16le OUT");
    ASSERT_FALSE(path.empty());
    const auto both = audio_files::ffmpegDecode(path);
    std::vector<int16_t> left;
    for (size_t i = 0; i < both.size(); i += 2)
        left.push_back(both[i]);
    ASSERT_GE(left.size(), size_t(20 * 44100));
    const auto heard = heardSeconds(left);
    size_t steps = 0;
    std::vector<std::string> wrong;
    for (const Heard& h : heard) {
        steps += h.step;
        const int first = int(h.at / 44100) % 16, last = int((h.at + 2204) / 44100) % 16;
        if (h.second != first && h.second != last)
            wrong.push_back(std::to_string(int(h.at / 44.1)) + " ms read as second " + std::to_string(h.second));
    }
    std::printf("%zu windows, %zu steps, %zu read as a second they are not in\n", heard.size(), steps, wrong.size());
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " windows misread, the first at "
                               << (wrong.empty() ? "" : wrong.front());
    EXPECT_EQ(steps, 19u) << "a step was missed";
}

// From the sender to the ear: for each step heard, when it was played against
// when the sender sent it (its start and the second's number), in ms. The
// sender's start is taken a little early, which makes every figure a little
// larger by the same amount.
struct Delay {
    Clock::time_point heardAt;
    double ms;
};
std::vector<Delay> roomDelays(private_pulse::MonitorRecorder& recorder, const std::vector<int16_t>& left,
                              Clock::time_point senderStart)
{
    std::vector<Delay> delays;
    for (const Heard& h : heardSeconds(left)) {
        if (!h.step)
            continue;
        const auto at = recorder.playedAt(h.at);
        const double sinceStart = msSince(senderStart, at) / 1000;
        // Heard at most a few seconds after it was sent.
        const int second = unrolled(h.second, sinceStart - 4);
        delays.push_back({at, (sinceStart - second) * 1000});
    }
    return delays;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<double> delaysBetween(const std::vector<Delay>& delays, Clock::time_point from, Clock::time_point to)
{
    std::vector<double> picked;
    for (const Delay& d : delays)
        if (d.heardAt >= from && d.heardAt < to)
            picked.push_back(d.ms);
    return picked;
}

std::string listed(const std::vector<double>& values)
{
    std::string text;
    for (double v : values)
        text += std::to_string(int(v)) + " ";
    return text;
}

// Between the player and the RTMP server: the network, which the test can
// hold. While held, what the server sends is kept and nothing reaches the
// player; let go, it all arrives at once, as after a network stall.
class HoldingProxy {
public:
    explicit HoldingProxy(uint16_t target) : m_target(target)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~HoldingProxy()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        for (Pair& pair : m_pairs) {
            ::close(pair.player);
            ::close(pair.server);
        }
        if (m_listener >= 0)
            ::close(m_listener);
    }
    uint16_t port() const { return m_port; }
    void hold(bool held) { m_held = held; }

private:
    struct Pair {
        int player;
        int server;
        std::string toPlayer;
        std::string toServer;
        bool done = false;
    };
    static bool pass(int from, std::string& into)
    {
        char buffer[65536];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (n > 0)
            into.append(buffer, size_t(n));
        return true;
    }
    static bool flush(int to, std::string& from)
    {
        while (!from.empty()) {
            const ssize_t n = ::send(to, from.data(), from.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK;
            from.erase(0, size_t(n));
        }
        return true;
    }
    void run()
    {
        while (!m_quit) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const Pair& pair : m_pairs) {
                fds.push_back({pair.player, short(POLLIN | (pair.toPlayer.empty() || m_held ? 0 : POLLOUT)), 0});
                fds.push_back({pair.server, short(POLLIN | (pair.toServer.empty() ? 0 : POLLOUT)), 0});
            }
            ::poll(fds.data(), nfds_t(fds.size()), 20);
            const int player = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (player >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(m_target);
                if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    m_pairs.push_back({player, server, {}, {}});
                } else {
                    ::close(player);
                    if (server >= 0)
                        ::close(server);
                }
            }
            for (Pair& pair : m_pairs) {
                const bool alive = pass(pair.player, pair.toServer) && pass(pair.server, pair.toPlayer) &&
                                   flush(pair.server, pair.toServer) && (m_held || flush(pair.player, pair.toPlayer));
                if (!alive) {
                    ::close(pair.player);
                    ::close(pair.server);
                    pair.done = true;
                }
            }
            m_pairs.erase(std::remove_if(m_pairs.begin(), m_pairs.end(), [](const Pair& p) { return p.done; }),
                          m_pairs.end());
        }
    }

    uint16_t m_target;
    uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_held{false};
    std::vector<Pair> m_pairs;  // the proxy's thread's
    std::thread m_thread;
};

// A room whose anchor sends the stepped tone (and small pictures) through the
// tests' RTMP server, played as a viewer plays it, heard on the private
// server; with a proxy, through it.
class SteppedRoom {
public:
    ~SteppedRoom()
    {
        if (player)
            player->shutdown();
        m_ffmpeg.stop();
        if (!m_log.empty())
            std::filesystem::remove(m_log);
    }
    // "" once the room is heard, else why not.
    std::string start(bool throughProxy)
    {
        platform::UserDefaults::standard().removeObjectForKey("PlayerAudioOutput");
        if (!m_nginx.start())
            return "nginx-rtmp: " + m_nginx.error();
        m_log = std::filesystem::temp_directory_path() / ("stepped-room-ffmpeg-" + std::to_string(::getpid()));
        senderStart = Clock::now();
        if (!m_ffmpeg.start({"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                             "testsrc=size=160x120:rate=15", "-f", "lavfi", "-i", kSteppedTone, "-c:v", "libx264",
                             "-preset", "ultrafast", "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a",
                             "aac", "-f", "flv", m_nginx.url("room")},
                            m_log))
            return "ffmpeg did not start";
        std::string url = m_nginx.url("room");
        if (throughProxy) {
            proxy = std::make_unique<HoldingProxy>(m_nginx.port());
            if (proxy->port() == 0)
                return "no proxy";
            url = "rtmp://127.0.0.1:" + std::to_string(proxy->port()) + "/live/room";
        }
        private_pulse::MonitorRecorder recorder;
        if (!recorder.ok())
            return "no monitor";
        // The publisher needs a moment before the stream exists.
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline) {
            player = platform::MediaPlayer::create(url, platform::MediaPlayerOptions::defaultOptions());
            if (!player)
                return "no player";
            player->prepareToPlay();
            if (waitUntil([&] { return recorder.heardAbove(1000); }, 8s))
                return "";
            player->shutdown();
        }
        return "the room was never heard";
    }

    Clock::time_point senderStart;
    std::unique_ptr<HoldingProxy> proxy;
    std::shared_ptr<platform::MediaPlayer> player;

private:
    peers::NginxRtmpServer m_nginx;
    peers::ChildProcess m_ffmpeg;
    std::filesystem::path m_log;
};

// The server frozen `frozen` of every second for `seconds`, by its pid.
void stallRepeatedly(private_pulse::Server& server, int seconds, std::chrono::milliseconds frozen,
                     const std::function<void()>& each = [] {})
{
    for (int i = 0; i < seconds; ++i) {
        {
            Watchdog watchdog(server, 3s);
            server.freeze();
            const auto until = Clock::now() + frozen;
            platform::MainLoop::main().runUntil([&] { each(); return Clock::now() >= until; }, frozen + 1s);
            server.thaw();
        }
        const auto until = Clock::now() + (1000ms - frozen);
        platform::MainLoop::main().runUntil([&] { each(); return Clock::now() >= until; }, 2s);
    }
}

// How far behind the sender a viewer hears the room, before something holds
// the viewer back and within 10 s of its end: back where it was, not behind
// by what held it. The delay is measured from the tone's steps heard on the
// monitor.
struct Holdup {
    const char* name;
    bool throughProxy;
    std::function<void(private_pulse::Server&, HoldingProxy*)> hold;
};

void PrintTo(const Holdup& row, std::ostream* out)
{
    *out << row.name;
}

const Holdup kHoldups[] = {
    // A busy or stopped-and-continued daemon, 400 ms of every second.
    {"ServerStalls", false,
     [](private_pulse::Server& server, HoldingProxy*) { stallRepeatedly(server, 20, 400ms); }},
    // The network gives nothing for 5 s, then everything at once.
    {"NetworkStall", true,
     [](private_pulse::Server&, HoldingProxy* proxy) {
         proxy->hold(true);
         runFor(5000ms);
         proxy->hold(false);
     }},
};

class HeldBackRoom : public OnSoundServer<::testing::TestWithParam<Holdup>> {};

TEST_P(HeldBackRoom, TheViewerIsBackNearLiveSoonAfter)
{
    const Holdup& row = GetParam();
    SteppedRoom room;
    const std::string why = room.start(row.throughProxy);
    if (why.rfind("nginx-rtmp", 0) == 0)
        GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    private_pulse::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    const auto beforeFrom = Clock::now() + 1s;
    runFor(5000ms);
    const auto heldFrom = Clock::now();
    row.hold(sound.server, room.proxy.get());
    const auto heldUntil = Clock::now();
    runFor(10000ms);
    const auto left = recorder.stop();
    const auto delays = roomDelays(recorder, left, room.senderStart);
    const auto before = delaysBetween(delays, beforeFrom, heldFrom);
    const auto after = delaysBetween(delays, heldUntil + 6s, heldUntil + 10s);
    std::printf("%s: delay from the sender to the ear before %s ms; just after %s ms; 6 to 10 s after %s ms\n",
                row.name, listed(before).c_str(), listed(delaysBetween(delays, heldUntil, heldUntil + 3s)).c_str(),
                listed(after).c_str());
    ASSERT_GE(before.size(), 2u) << "the tone's steps were not heard before";
    ASSERT_GE(after.size(), 2u) << "the tone's steps were not heard after";
    RecordProperty("delay_before_ms", std::to_string(median(before)));
    RecordProperty("delay_after_ms", std::to_string(*std::max_element(after.begin(), after.end())));
    EXPECT_LE(*std::max_element(after.begin(), after.end()), median(before) + 1000)
        << "the viewer stayed behind live";
}

INSTANTIATE_TEST_SUITE_P(Holdups, HeldBackRoom, ::testing::ValuesIn(kHoldups),
                         [](const ::testing::TestParamInfo<Holdup>& info) { return std::string(info.param.name); });

// A song under a server frozen 400 ms of every second for 20 s: the position
// follows the wall clock and the song ends at its length, as with a server
// gone. A few milliseconds lost at each stall add up over twenty.
using StallingServerUnderASong = OnSoundServer<>;
TEST_F(StallingServerUnderASong, TheSongKeepsTheClockAndEndsAtItsLength)
{
    constexpr double kLengthMs = 24000;
    ASSERT_NO_FATAL_FAILURE(playToneUntilHeard("stalled.mp3", kLengthMs / 1000));
    const auto from = Clock::now();
    const double fromPosition = FrontSong::position();
    double worstMs = 0;
    const auto look = [&] {
        worstMs = std::max(worstMs, std::abs(FrontSong::position() - fromPosition - msSince(from)));
    };
    stallRepeatedly(sound.server, 20, 400ms, look);
    platform::MainLoop::main().runUntil([&] { look(); return FrontSong::media().audio_song_isMdone(); }, 8s);
    const double doneAfter = msSince(from);
    const double due = kLengthMs - fromPosition;
    std::printf("the song's position off the wall clock by %.0f ms at most; ended %.0f ms after it was due\n",
                worstMs, doneAfter - due);
    ASSERT_TRUE(FrontSong::media().audio_song_isMdone()) << "the song never ended";
    RecordProperty("position_off_ms", std::to_string(worstMs));
    EXPECT_LE(worstMs, 500) << "the song fell behind the wall clock";
    EXPECT_NEAR(doneAfter, due, 500) << "the song did not end at its length";
}

// A server that takes streams and stalls each of them (frozen 700 ms of every
// second): one loss, said once, not once a stream, and said: the sink finds
// a stream that stopped taking samples lost and plays on the clock.
using ServerTakingStreamsAndStallingThem = OnSoundServer<>;
TEST_F(ServerTakingStreamsAndStallingThem, TheLossIsSaidOnce)
{
    // Longer than the stalls: a song that ends has no stream to stall.
    ASSERT_NO_FATAL_FAILURE(playToneUntilHeard("stalling.mp3", 40));
    WarningCount warnings;
    stallRepeatedly(sound.server, 30, 700ms);
    const auto lines = warnings.lines();
    std::printf("%zu warnings in 30 s of a stalling server\n", lines.size());
    EXPECT_LE(lines.size(), 2u) << "the loss was said per stream: " << (lines.empty() ? "" : lines.front());
    ASSERT_GE(lines.size(), 1u) << "30 s of a stalling server and its loss was never said";
    EXPECT_NE(lines.front().find("playing on the clock"), std::string::npos) << lines.front();
}

// The position against what is heard: the song's second the monitor hears
// against the position read at that moment.
class PositionLog {
public:
    void note() { m_log.emplace(Clock::now(), FrontSong::position()); }
    // Read at each loop turn for `span`.
    void noteFor(std::chrono::milliseconds span)
    {
        const auto until = Clock::now() + span;
        platform::MainLoop::main().runUntil([&] { note(); return Clock::now() >= until; }, span + 1s);
    }
    // `work` on the log's own thread while the main loop turns, reading the
    // position: a daemon's start or a recorder's connection takes hundreds of
    // milliseconds on a loaded machine, longer than the 200 ms the song keeps
    // ahead on the clock, and a main loop held that long starves the song.
    // The thread lives as long as the log: a daemon dies with the thread that
    // started it.
    void noteWhile(std::function<void()> work)
    {
        {
            std::lock_guard hold(m_jobLock);
            m_job = std::move(work);
        }
        m_jobWake.notify_all();
        platform::MainLoop::main().runUntil(
            [&] {
                note();
                std::lock_guard hold(m_jobLock);
                return !m_job;
            },
            60s);
    }
    ~PositionLog()
    {
        {
            std::lock_guard hold(m_jobLock);
            m_quit = true;
        }
        m_jobWake.notify_all();
        m_worker.join();
    }
    // The position at `at`, between the readings around it.
    double at(Clock::time_point when) const
    {
        auto after = m_log.lower_bound(when);
        if (after == m_log.end())
            return m_log.empty() ? 0 : std::prev(after)->second;
        if (after == m_log.begin())
            return after->second;
        const auto before = std::prev(after);
        const double span = msSince(before->first, after->first);
        const double part = span > 0 ? msSince(before->first, when) / span : 0;
        return before->second + (after->second - before->second) * part;
    }
    // The largest fall of the position from one reading to a later one.
    double largestStepBack() const
    {
        double highest = -1e9, back = 0;
        for (const auto& [when, position] : m_log) {
            back = std::max(back, highest - position);
            highest = std::max(highest, position);
        }
        return back;
    }

private:
    void work()
    {
        std::unique_lock hold(m_jobLock);
        for (;;) {
            m_jobWake.wait(hold, [&] { return m_quit || m_job; });
            if (m_quit)
                return;
            const auto job = m_job;
            hold.unlock();
            job();
            hold.lock();
            m_job = nullptr;
        }
    }

    std::map<Clock::time_point, double> m_log;
    std::mutex m_jobLock;
    std::condition_variable m_jobWake;
    std::function<void()> m_job;  // under m_jobLock; empty once done
    bool m_quit = false;
    std::thread m_worker{[this] { work(); }};
};

// The stepped song as the monitor heard it, against the position read when
// each window was played: how far each step heard was from the position, and
// how many windows were from elsewhere in the song.
struct HeardAtPosition {
    double worstStepMs = 0;
    size_t steps = 0;
    size_t stale = 0;
    size_t windows = 0;
    std::string staleSeen;  // the first few, for the failure's message
};
HeardAtPosition heardAtPosition(private_pulse::MonitorRecorder& recorder, const PositionLog& positions)
{
    constexpr double kFarMs = 2500;
    HeardAtPosition seen;
    const auto heard = heardSeconds(recorder.stop());
    seen.windows = heard.size();
    for (const Heard& h : heard) {
        const double position = positions.at(recorder.playedAt(h.at));
        const double second = 1000.0 * unrolled(h.second, position / 1000);
        if (h.step) {
            ++seen.steps;
            seen.worstStepMs = std::max(seen.worstStepMs, std::abs(position - second));
        }
        // Any window: within a few seconds of the position. Seconds are
        // numbered modulo 16, so a window up to 8 s away still counts; a
        // loaded machine's readings stay well inside 2.5 s.
        if (position < second - kFarMs || position > second + 1000 + kFarMs) {
            if (++seen.stale <= 5)
                seen.staleSeen += "\n  recording at " + std::to_string(int(double(h.at) / 44.1)) + " ms: second " +
                                  std::to_string(int(second / 1000)) + " heard, the position " +
                                  std::to_string(int(position)) + " ms";
        }
    }
    return seen;
}

// The server killed and started again 20 times mid-song, end to end on a real
// server: the song is heard again after each return, what is heard is from
// around the position (not from where the song was when the server went 3.5 s
// before), and the position does not fall back by a large step. The daemon
// starts and the monitor connects while the main loop turns, as the window's
// would. How far the song is behind the wall clock at the end is printed: a
// loaded machine starves the song of decoded samples by seconds, which is not
// the sink's to keep; a returned device's wait is pinned by the stand-in
// device's late-start case. The fine figures are printed for the record
// only: a loaded machine moves them by hundreds of milliseconds, and the
// faults they would show (a return counting the clock's samples twice, the
// device given the oldest samples after an outage) are caught exactly by the
// stand-in device's outage cases.
using ServerKilledTwentyTimes = OnSoundServer<>;
TEST_F(ServerKilledTwentyTimes, ThePositionIsWhatIsHeard)
{
    const std::string path = steppedSong("stepped.mp3", 90);
    ASSERT_FALSE(path.empty());
    FrontSong song(path);
    ASSERT_TRUE(song.ok());
    PositionLog positions;
    FrontSong::media().audio_song_startPlay();
    ASSERT_TRUE(waitUntil([] { return FrontSong::position() > 0; }, 5s));
    // The wall clock from when the song plays on the device, past its start.
    Clock::time_point from;
    double fromPosition = 0;
    std::optional<private_pulse::MonitorRecorder> recorder;
    for (int round = 0; round < 20; ++round) {
        positions.noteWhile([&] { recorder.emplace(); });
        ASSERT_TRUE(recorder->ok());
        ASSERT_TRUE(platform::MainLoop::main().runUntil(
            [&] { positions.note(); return recorder->heardAbove(1000); }, 5s))
            << "round " << round << ": the song stayed off the device";
        positions.noteFor(300ms);
        if (round == 0) {
            from = Clock::now();
            fromPosition = FrontSong::position();
        }
        positions.noteWhile([&] { recorder.reset(); });
        sound.server.killNow();
        positions.noteFor(round == 19 ? 3500ms : 200ms);
        bool restarted = false;
        positions.noteWhile([&] { restarted = sound.server.restart(); });
        ASSERT_TRUE(restarted) << sound.server.why();
    }
    positions.noteWhile([&] { recorder.emplace(); });
    ASSERT_TRUE(recorder->ok());
    positions.noteFor(4s);
    // Against the wall clock: a loss never takes the song ahead.
    const double aheadMs = FrontSong::position() - fromPosition - msSince(from);
    const HeardAtPosition heard = heardAtPosition(*recorder, positions);
    std::printf("after 20 losses: the position off what is heard by %.0f ms at most over %zu steps; %zu of %zu "
                "windows heard from elsewhere in the song; the position fell back by %.0f ms at most; it is %.0f ms "
                "ahead of the wall clock\n",
                heard.worstStepMs, heard.steps, heard.stale, heard.windows, positions.largestStepBack(), aheadMs);
    RecordProperty("position_off_heard_ms", std::to_string(heard.worstStepMs));
    ASSERT_GE(heard.steps, 2u) << "the song's steps were not heard";
    EXPECT_EQ(heard.stale, 0u) << "the device played samples from far elsewhere in the song:" << heard.staleSeen;
    // Both readings follow the device's delay as a server just started first
    // reports it, which wavers by hundreds of milliseconds on a loaded
    // machine (444 ms ahead seen on two cores): the bound is the step back's
    // below. A loss that took the song ahead would do it by the outage's
    // length at each of the twenty: seconds.
    constexpr double kAheadAfterLossesMs = 1000;
    EXPECT_LE(aheadMs, kAheadAfterLossesMs) << "the song leapt ahead of the wall clock at the losses";
    // The device's delay read after its first writes on a new server wavers
    // by hundreds of milliseconds on a loaded machine; a position thrown back
    // by more than a second is a song the user hears jump.
    EXPECT_LE(positions.largestStepBack(), 1000) << "the position fell back";
}

// A song paused while the server is gone holds its position, also when the
// server comes back during the pause; the server back after a long outage is
// found within a few seconds (where nobody listens the tries do not space
// out), so the song goes on on the device as soon as it is started again.
using ServerGoneLong = OnSoundServer<>;
TEST_F(ServerGoneLong, APauseHoldsAndTheSongGoesOnOnTheServerBack)
{
    ASSERT_NO_FATAL_FAILURE(playToneUntilHeard("gone-long.mp3", 30));
    runFor(500ms);
    recorder.reset();
    sound.server.killNow();
    const auto killedAt = Clock::now();
    runFor(500ms);
    FrontSong::media().audio_song_pausePlay();
    const double pausedAt = FrontSong::position();
    runFor(std::chrono::milliseconds(7000) -
           std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killedAt));
    const double heldGone = FrontSong::position();
    ASSERT_TRUE(sound.server.restart()) << sound.server.why();
    recorder.emplace();
    ASSERT_TRUE(recorder->ok());
    runFor(3000ms);
    const double heldBack = FrontSong::position();
    FrontSong::media().audio_song_resumePlay();
    const auto resumed = Clock::now();
    // Read at once: what the clock held at the pause is still unheard.
    const double atResume = FrontSong::position();
    EXPECT_NEAR(heldGone, pausedAt, 30) << "the position ran on while paused with no device";
    EXPECT_NEAR(heldBack, pausedAt, 30) << "the position moved while paused as the server came back";
    // A pause's time counted as played shows at once above, held to 30 ms
    // while nothing plays; here the song has just gone on, and a loaded
    // machine's device delay read at its first writes wavers by a few
    // hundred milliseconds. A position thrown far from the pause is still
    // one the user sees jump.
    EXPECT_NEAR(atResume, pausedAt, 500) << "the song jumped as it went on";
    const bool heard = waitUntil([&] { return recorder->heardAbove(1000); }, 8s);
    std::printf("after 7 s without a server and 3 s with it again, the song heard %.0f ms after it went on\n",
                msSince(resumed));
    RecordProperty("heard_after_resume_ms", std::to_string(msSince(resumed)));
    ASSERT_TRUE(heard);
    EXPECT_LE(msSince(resumed), 1500) << "the server back was not found for seconds";
}

// A server frozen long (a stopped daemon), then let go: the song is heard
// again within a few seconds of the server going on, however long it was
// frozen. A frozen server takes connections and answers none, so each try
// gives up after its time-out and the pause before the next grows; it grows
// to a cap, not on with the time frozen. The server goes on just after a try
// gave up, at the start of the pause before the next.
using ServerFrozenLong = OnSoundServer<>;
TEST_F(ServerFrozenLong, TheSongIsHeardSoonAfterTheServerGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(playToneUntilHeard("frozen-long.mp3", 40));
    recorder.reset();
    {
        Watchdog watchdog(sound.server, 40s);
        sound.server.freeze();
        runFor(14s);
        const int tries = g_serverTries.load();
        ASSERT_TRUE(waitUntil([&] { return g_serverTries.load() != tries; }, 10s)) << "the client stopped trying";
        // Past the try's time-out (2 s).
        runFor(2200ms);
        sound.server.thaw();
    }
    const auto thawed = Clock::now();
    // A daemon just let go first takes the connections left waiting while it
    // was frozen: the monitor's may be refused for a moment.
    recorder.emplace();
    const bool heard = waitUntil(
        [&] {
            if (!recorder->ok())
                recorder.emplace();
            return recorder->ok() && recorder->heardAbove(1000);
        },
        10s);
    std::printf("after 16 s frozen, the song heard %.0f ms after the server went on\n", msSince(thawed));
    RecordProperty("heard_after_thaw_ms", std::to_string(msSince(thawed)));
    ASSERT_TRUE(heard) << "the song stayed off the server";
    // The capped pause (1.6 s) and the stream's start; the pause doubled on
    // would be 6.4 s by then.
    EXPECT_LE(msSince(thawed), 3000) << "the server back was not tried for seconds";
}

// The room's sink with its server gone a while: nobody listens at the
// address, and the sink keeps looking at a short pace, however long it has
// been gone, so a server started again is found about as soon as it answers.
using SinkWithItsServerGone = OnSoundServer<>;
TEST_F(SinkWithItsServerGone, ItsTriesStayCloseTogether)
{
    auto sink = platform::PlayerAudioSink::openSoundServer(44100, 2);
    ASSERT_TRUE(test_support::pollUntil([&] { return sink->ready(); }, 5s, 10ms));
    sound.server.killNow();
    // The tries as the main loop sees them, every 10 ms.
    std::vector<Clock::time_point> tries;
    int seen = g_serverTries.load();
    waitUntil(
        [&] {
            if (g_serverTries.load() != seen) {
                seen = g_serverTries.load();
                tries.push_back(Clock::now());
            }
            return false;
        },
        5s);
    double widestMs = 0;
    for (size_t i = 1; i < tries.size(); ++i)
        widestMs = std::max(widestMs, msSince(tries[i - 1], tries[i]));
    std::printf("%zu tries in 5 s with the server gone; %.0f ms between two at most\n", tries.size(), widestMs);
    // A fifth of a second apart, 25 in all; a loaded machine delays one now
    // and then by a second. Pauses that grow from a tenth of a second to 1.6
    // make 6.
    EXPECT_GE(tries.size(), 12u) << "the tries spaced out while the server was gone";
}

// The room's sink with no server: what is written plays at the real-time
// pace, as a device would take it, not dropped at once.
using RoomSinkWithoutServer = OnSoundServer<>;
TEST_F(RoomSinkWithoutServer, ASecondWrittenTakesAboutASecond)
{
    auto sink = platform::PlayerAudioSink::openSoundServer(44100, 2);
    std::vector<int16_t> tenth(4410 * 2, 1000);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(sink->write(tenth));
    sound.server.killNow();
    ASSERT_TRUE(test_support::pollUntil([&] { return !sink->ready(); }, 5s, 10ms));
    const std::vector<int16_t> second(44100 * 2, 1000);
    const auto start = Clock::now();
    ASSERT_TRUE(sink->write(second));
    const double took = msSince(start);
    std::printf("a second written with no server took %.0f ms\n", took);
    // Less what the clock takes ahead (200 ms).
    EXPECT_GE(took, 700) << "the samples were dropped at once";
    EXPECT_LE(took, 5000);
}

// A responsive server plays a song's opening: a 30 ms burst at its first
// sample is heard whole on the monitor, not lost to a clock that counted the
// server answering for the first time as none. The server is a busy one,
// answering the song's connection 150 ms late.
using ResponsiveServer = OnSoundServer<>;
TEST_F(ResponsiveServer, ASongsOpeningIsHeardWhole)
{
    const std::string path = audio_files::make(
        "opening-burst.wav", "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                             "\"aevalsrc=0.5*sin(2*PI*1000*t)*lt(t\\,0.03):s=44100:d=2\" -ac 2 -c:a pcm_s16le OUT");
    ASSERT_FALSE(path.empty());
    private_pulse::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    sound.server.freeze();
    auto watchdog = std::make_unique<Watchdog>(sound.server, 3s);
    FrontSong song(path);
    ASSERT_TRUE(song.ok());
    FrontSong::media().audio_song_startPlay();
    runFor(150ms);
    sound.server.thaw();
    watchdog.reset();
    waitUntil([] { return FrontSong::media().audio_song_isMdone(); }, 6s);
    runFor(300ms);
    const auto left = recorder.stop();
    const auto first = std::find_if(left.begin(), left.end(), [](int16_t v) { return std::abs(int(v)) > 3000; });
    const auto last = std::find_if(left.rbegin(), left.rend(), [](int16_t v) { return std::abs(int(v)) > 3000; });
    const double heardMs = first == left.end() ? 0 : double(left.rend() - last - (first - left.begin())) / 44.1;
    std::printf("the opening burst heard over %.1f ms of 30\n", heardMs);
    EXPECT_GE(heardMs, 28) << "the song's opening was lost";
}

// Each loss of the server is said, also one after the server came back and
// played a while.
using ServerLostTwice = OnSoundServer<>;
TEST_F(ServerLostTwice, EachLossIsSaid)
{
    ASSERT_NO_FATAL_FAILURE(playToneUntilHeard("lost-twice.mp3", 20));
    recorder.reset();
    WarningCount warnings;
    sound.server.killNow();
    runFor(500ms);
    ASSERT_TRUE(sound.server.restart()) << sound.server.why();
    recorder.emplace();
    ASSERT_TRUE(recorder->ok());
    ASSERT_TRUE(waitUntil([&] { return recorder->heardAbove(1000); }, 5s));
    // Played long enough to count as back.
    runFor(3000ms);
    recorder.reset();
    sound.server.killNow();
    runFor(500ms);
    const auto lines = warnings.lines();
    std::printf("%zu warnings for two losses\n", lines.size());
    EXPECT_EQ(lines.size(), 2u) << "each loss is said once";
}

// The server killed and started again with another default sink, three
// times, under a song and under the room's sound: each time it is heard again
// on the new default sink about as soon as the server answers, however long
// the server was gone; each loss is said once; the song heard is the song at
// its position. The server comes back just after one of the client's tries
// failed: a client whose pause between tries grew while the server was gone
// would leave it silent for that pause.
struct WhatPlays {
    const char* name;
    bool song;
};

void PrintTo(const WhatPlays& row, std::ostream* out)
{
    *out << row.name;
}

class ServerBackWithAnotherSink : public OnSoundServer<::testing::TestWithParam<WhatPlays>> {};

TEST_P(ServerBackWithAnotherSink, TheSoundIsBackAsSoonAsTheServerAnswers)
{
    // The default sink of each return first, the sinks loaded with it after;
    // the sink that went is there or not.
    const std::vector<std::vector<std::string>> returns = {
        {"velmora_other", private_pulse::kSink}, {private_pulse::kSink, "velmora_other"}, {"velmora_third"}};
    // What the server was gone for before the try it returns after: tries
    // spaced more and more would be far apart by then.
    constexpr auto kGone = 1500ms;
    // A grown pause leaves the sound off 0.8 to 1.6 s after every such
    // return; the stream itself starts within a few hundred milliseconds, on
    // a loaded machine later, and once in a while a new server starved of
    // the processor stalls its first stream (a loss of its own).
    constexpr double kBackMs = 1000;
    const WhatPlays& row = GetParam();
    SteppedRoom room;
    PositionLog positions;
    Clock::time_point from{};
    double fromPosition = 0;
    if (row.song) {
        const std::string path = steppedSong("stepped-returns.mp3", 40);
        ASSERT_FALSE(path.empty());
        song.emplace(path);
        ASSERT_TRUE(song->ok());
        recorder.emplace();
        ASSERT_TRUE(recorder->ok());
        FrontSong::media().audio_song_startPlay();
        ASSERT_TRUE(waitUntil([&] { return recorder->heardAbove(1000); }, 5s)) << "the song was never heard";
        from = Clock::now();
        fromPosition = FrontSong::position();
    } else {
        const std::string why = room.start(false);
        if (why.rfind("nginx-rtmp", 0) == 0)
            GTEST_SKIP() << why;
        ASSERT_EQ(why, "");
        recorder.emplace();
        ASSERT_TRUE(recorder->ok());
    }
    const auto note = [&] {
        if (row.song)
            positions.note();
    };
    WarningCount warnings;
    std::vector<double> backMs;
    size_t stale = 0;
    for (size_t round = 0; round < returns.size(); ++round) {
        // Played long enough to count as back: the next loss is a new one.
        platform::MainLoop::main().runUntil([&] { note(); return false; }, 2500ms);
        recorder.reset();
        sound.server.killNow();
        platform::MainLoop::main().runUntil([&] { note(); return false; }, kGone);
        const int tries = g_serverTries.load();
        ASSERT_TRUE(waitUntil([&] { note(); return g_serverTries.load() != tries; }, 3s))
            << "round " << round << ": the client stopped trying";
        ASSERT_TRUE(sound.server.restart(returns[round])) << sound.server.why();
        const auto answered = Clock::now();
        recorder.emplace(returns[round].front());
        ASSERT_TRUE(recorder->ok());
        const bool heard = waitUntil([&] { note(); return recorder->heardAbove(1000); }, 5s);
        backMs.push_back(msSince(answered));
        EXPECT_TRUE(heard) << "round " << round << ": silent on " << returns[round].front();
        if (row.song) {
            positions.noteFor(1500ms);
            stale += heardAtPosition(*recorder, positions).stale;
        }
    }
    const auto lines = warnings.lines();
    std::printf("%s: heard on the new default sink %s ms after the server answered; %zu warnings for %zu losses\n",
                row.name, listed(backMs).c_str(), lines.size(), returns.size());
    RecordProperty("back_ms", std::to_string(median(backMs)));
    EXPECT_LE(median(backMs), kBackMs) << "the sound came back long after the server answered";
    EXPECT_EQ(lines.size(), returns.size()) << "each loss is said once";
    if (row.song) {
        const double aheadMs = FrontSong::position() - fromPosition - msSince(from);
        std::printf("%s: %zu windows heard from elsewhere in the song; the position is %.0f ms ahead of the wall "
                    "clock\n",
                    row.name, stale, aheadMs);
        EXPECT_EQ(stale, 0u) << "the new sink played samples from far elsewhere in the song";
        EXPECT_LE(aheadMs, kDevicePeriodMs) << "the song leapt ahead of the wall clock at the losses";
    }
}

INSTANTIATE_TEST_SUITE_P(Returns, ServerBackWithAnotherSink,
                         ::testing::Values(WhatPlays{"Song", true}, WhatPlays{"Room", false}),
                         [](const ::testing::TestParamInfo<WhatPlays>& info) { return std::string(info.param.name); });

} // namespace
