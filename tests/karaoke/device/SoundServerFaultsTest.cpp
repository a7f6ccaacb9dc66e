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
#include "support/CostBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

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
    const auto tick = loop.addTimer(10ms, [] {}, true);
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

class FrozenServerMidSong : public ::testing::TestWithParam<Call> {};

TEST_P(FrozenServerMidSong, TheCallReturnsAtOnceAndTheSongKeepsTheClock)
{
    const Call& row = GetParam();
    SoundServer sound;
    if (!sound.server.running())
        GTEST_SKIP() << "no private PulseAudio: " << sound.server.why();
    const std::string path = tone("frozen.mp3", 440, 12);
    ASSERT_FALSE(path.empty());
    private_pulse::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    FrontSong song(path);
    ASSERT_TRUE(song.ok());
    FrontSong::media().audio_song_startPlay();
    ASSERT_TRUE(waitUntil([&] { return recorder.heardAbove(1000); }, 5s))
        << "the song never reached the device; position " << FrontSong::position();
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
TEST(FrozenServerAtStart, TheSongStartsAtOncePlaysOnTheClockAndMovesToTheDevice)
{
    SoundServer sound;
    if (!sound.server.running())
        GTEST_SKIP() << "no private PulseAudio: " << sound.server.why();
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
TEST(KilledServerMidSong, TheSongKeepsTheClockEndsAtItsLengthAndTheLossIsSaidOnce)
{
    SoundServer sound;
    if (!sound.server.running())
        GTEST_SKIP() << "no private PulseAudio: " << sound.server.why();
    constexpr double kLengthMs = 6000;
    const std::string path = tone("killed.mp3", 440, kLengthMs / 1000);
    ASSERT_FALSE(path.empty());
    private_pulse::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    FrontSong song(path);
    ASSERT_TRUE(song.ok());
    FrontSong::media().audio_song_startPlay();
    ASSERT_TRUE(waitUntil([&] { return recorder.heardAbove(1000); }, 5s));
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
TEST(ServerGoneAfterAReset, TheSongsConnectionSaysNothing)
{
    SoundServer sound;
    if (!sound.server.running())
        GTEST_SKIP() << "no private PulseAudio: " << sound.server.why();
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
TEST(RestartedServer, TheRoomsSoundComesBackAndASongAfterPlaysOnTheDevice)
{
    SoundServer sound;
    if (!sound.server.running())
        GTEST_SKIP() << "no private PulseAudio: " << sound.server.why();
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

} // namespace
