// The accompaniment on a real sound server: a private PulseAudio daemon's
// null sink, whose monitor records what it played with the steady clock's
// time. The main loop runs on the real clock (the device plays in real time)
// and every wait is bounded.
//
// Songs to their end: each row's song is played ten times at once, each run
// a tone of its own (400 Hz to 3,100 Hz, 300 Hz apart), so that one
// recording tells when each run's last sample was heard: the tone's strength
// in 10 ms windows, read the same way from ffmpeg's own decode of the file.
// One run of each row goes through the capture front, whose lyric view must
// leave and whose position timer must rest after the end. Ten runs at once
// keep a row to about one song's length, and ctest runs the rows side by
// side, each with its own daemon.
#include "../player/AudioFiles.h"
#include "../player/CallHolds.h"
#include "../player/PrivatePulse.h"

#include "karaoke/HCPlayerManager.h"
#include "karaoke/player/IPlayerModule.h"
#include "media_service/VMCaptureMedia.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 10;
constexpr double kRate = 44100;
// 10 ms: a whole number of periods of every tone (all are multiples of
// 100 Hz), so under a Hann window no tone leaks into another's reading.
constexpr size_t kWindow = 441;
constexpr size_t kNone = size_t(-1);

int toneHz(int run)
{
    return 400 + 300 * run;
}

// The tone's amplitude in each 10 ms window of one channel of the samples.
std::vector<double> toneStrength(const std::vector<int16_t>& samples, size_t channels, double hz)
{
    std::vector<double> re(kWindow), im(kWindow);
    for (size_t n = 0; n < kWindow; ++n) {
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(n) / double(kWindow));
        re[n] = hann * std::cos(2 * M_PI * hz * double(n) / kRate);
        im[n] = hann * std::sin(2 * M_PI * hz * double(n) / kRate);
    }
    std::vector<double> strength;
    const size_t frames = samples.size() / channels;
    for (size_t at = 0; at + kWindow <= frames; at += kWindow) {
        double a = 0, b = 0;
        for (size_t n = 0; n < kWindow; ++n) {
            const double x = samples[(at + n) * channels];
            a += x * re[n];
            b += x * im[n];
        }
        strength.push_back(std::hypot(a, b) * 4 / double(kWindow));
    }
    return strength;
}

// The last sample of the last window where the tone is at least a third of
// its strongest: where its sound ended, to within a window.
size_t toneEnd(const std::vector<double>& strength)
{
    const double top = strength.empty() ? 0 : *std::max_element(strength.begin(), strength.end());
    if (top < 2)
        return kNone;
    for (size_t w = strength.size(); w-- > 0;)
        if (strength[w] >= top / 3)
            return (w + 1) * kWindow - 1;
    return kNone;
}

std::string tone(const std::string& name, int hz, double seconds, const std::string& codec)
{
    return audio_files::make(name, "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                   "\"sine=frequency=" +
                                       std::to_string(hz) + ":sample_rate=44100:duration=" +
                                       std::to_string(seconds) + "\" -af volume=0.5 -ac 2 " + codec + " OUT");
}

// The test's thread is the main thread, on the real clock, for the program.
class RealClockWorld : public ::testing::Environment {
public:
    void SetUp() override { platform::MainLoop::main().bindToCurrentThread(); }
};
::testing::Environment* const g_world = ::testing::AddGlobalTestEnvironment(new RealClockWorld);

// A row's songs, made by one ffmpeg run (a run apiece is most of a row's
// time on a busy machine): song k is toneHz(k), at "OUT" for k = 0 and at
// "OUT_k" with the suffix after.
std::vector<std::string> tones(const std::string& name, const std::string& suffix, double seconds,
                               const std::string& codec)
{
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y";
    for (int k = 0; k < kRuns; ++k)
        command += " -f lavfi -i \"sine=frequency=" + std::to_string(toneHz(k)) +
                   ":sample_rate=44100:duration=" + std::to_string(seconds) + "\"";
    for (int k = 0; k < kRuns; ++k)
        command += " -map " + std::to_string(k) + ":a -af volume=0.5 -ac 2 " + codec + " OUT" +
                   (k ? "_" + std::to_string(k) + suffix : "");
    const std::string first = audio_files::make(name + suffix, command);
    std::vector<std::string> paths;
    for (int k = 0; k < kRuns; ++k)
        paths.push_back(first.empty() ? first : k ? first + "_" + std::to_string(k) + suffix : first);
    return paths;
}

struct ModuleRelease {
    void operator()(IPlayerModule* m) const { m->Release(); }
};

// The private daemon for the case, and the accompaniment set to it.
class SoundServer {
public:
    SoundServer() { platform::UserDefaults::standard().set("KaraokeAudioOutput", "pulse"); }
    ~SoundServer() { platform::UserDefaults::standard().removeObjectForKey("KaraokeAudioOutput"); }
    private_pulse::Server server;
};

struct Row {
    const char* name;
    const char* codec;
    const char* suffix;
    double seconds;
    const char* why;
};

const Row kRows[] = {
    {"Mp3_10s", "-c:a libmp3lame -b:a 128k", ".mp3", 10, "a whole song: the device runs dry only at its end"},
    {"Mp3_32k_10s", "-c:a libmp3lame -b:a 32k", ".mp3", 10, "the lowest rate anchors use: large buffers of time"},
    {"Aac_10s", "-c:a aac -b:a 128k", ".m4a", 10, "AAC in MP4, 1,024 frames a packet"},
    {"Mp3_200ms", "-c:a libmp3lame -b:a 128k", ".mp3", 0.2, "shorter than what the server waits for to start"},
    {"Aac_200ms", "-c:a aac -b:a 128k", ".m4a", 0.2, "the same in AAC"},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class SongEndOnSoundServer : public ::testing::TestWithParam<Row> {};

TEST_P(SongEndOnSoundServer, EveryRunEndsWhenItsLastSampleIsHeard)
{
    const Row& row = GetParam();
    SCOPED_TRACE(row.why);
    SoundServer sound;
    if (!sound.server.running())
        GTEST_SKIP() << "no private PulseAudio: " << sound.server.why();

    struct Run {
        std::string path;
        size_t frames = 0;  // of ffmpeg's decode
        size_t endInFile = kNone;
        std::unique_ptr<IPlayerModule, ModuleRelease> module;  // null for the front's run
        std::optional<Clock::time_point> done;
    };
    std::vector<Run> runs(kRuns);
    const auto paths = tones(row.name, row.suffix, row.seconds, row.codec);
    std::vector<std::future<std::vector<int16_t>>> decodes;
    for (int k = 0; k < kRuns; ++k) {
        runs[size_t(k)].path = paths[size_t(k)];
        ASSERT_FALSE(paths[size_t(k)].empty());
        decodes.push_back(std::async(std::launch::async, [&path = paths[size_t(k)]] {
            return audio_files::ffmpegDecode(path);
        }));
    }
    for (int k = 0; k < kRuns; ++k) {
        Run& run = runs[size_t(k)];
        const auto decoded = decodes[size_t(k)].get();
        run.frames = decoded.size() / 2;
        run.endInFile = toneEnd(toneStrength(decoded, 2, toneHz(k)));
        ASSERT_NE(run.endInFile, kNone) << run.path;
    }
    private_pulse::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.ok());

    auto& loop = platform::MainLoop::main();
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto& manager = HCPlayerManager::defaultManager();
    auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480));
    auto view = media.audio_song_initPlayerWithMusicFilePath(runs[0].path, "", host.get(), 0, 300, {320, 80});
    ASSERT_TRUE(view);
    host->addSubview(view);
    // The front's gain follows the system volume; at 0 dB its tone is as
    // strong as the others'.
    manager.setMusicVolume(0);
    for (int k = 1; k < kRuns; ++k) {
        runs[size_t(k)].module.reset(CreatePlayerModule());
        runs[size_t(k)].module->InitPlayer(runs[size_t(k)].path);
        ASSERT_TRUE(runs[size_t(k)].module->IsInitialized());
    }
    // The room screen observes the progress all along.
    int notices = 0;
    platform::NotificationCenter::defaultCenter().addObserver(VMCaptureMedia::kUpdatePlayerCurrentTime, &notices,
                                                              [&](const platform::Notification&) { ++notices; });
    media.audio_song_startPlay();
    for (int k = 1; k < kRuns; ++k)
        runs[size_t(k)].module->StartPlay();

    const auto isDone = [&](int k) {
        return k == 0 ? media.audio_song_isMdone() : runs[size_t(k)].module->IsMdone();
    };
    loop.runUntil(
        [&] {
            bool all = true;
            for (int k = 0; k < kRuns; ++k) {
                if (!runs[size_t(k)].done && isDone(k))
                    runs[size_t(k)].done = Clock::now();
                all = all && runs[size_t(k)].done;
            }
            return all;
        },
        std::chrono::milliseconds(int64_t(row.seconds * 1000)) + 5s);
    for (int k = 0; k < kRuns; ++k)
        EXPECT_TRUE(runs[size_t(k)].done) << "run " << k << " never ended; its position stays at "
                                          << (k == 0 ? manager.getCurrentTime()
                                                     : runs[size_t(k)].module->GetCurrentTime())
                                          << " ms";

    // The front: the lyrics leave, and once the end is shown nothing ticks.
    EXPECT_TRUE(loop.runUntil([&] { return view->superview() == nullptr; }, 2s)) << "the lyric view stayed";
    EXPECT_TRUE(loop.runUntil([&] { return !loop.hasTimers(&manager); }, 2s)) << "the position timer never rests";
    notices = 0;
    loop.runUntil([] { return false; }, 500ms);
    platform::NotificationCenter::defaultCenter().removeObserver(&notices);
    EXPECT_EQ(notices, 0) << "notices after the end";
    EXPECT_FALSE(loop.hasTimers(&manager));

    const auto left = recorder.stop();
    std::vector<double> lateMs;
    for (int k = 0; k < kRuns; ++k) {
        const Run& run = runs[size_t(k)];
        const size_t endHeard = toneEnd(toneStrength(left, 1, toneHz(k)));
        ASSERT_NE(endHeard, kNone) << "run " << k << " was never heard";
        if (!run.done)
            continue;
        // The file's last sample came this long after where its tone was
        // last read strong.
        const double tail = double(run.frames - 1 - std::min(run.endInFile, run.frames - 1)) / kRate;
        const auto lastHeard = recorder.playedAt(endHeard) +
                               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(tail));
        const double late = std::chrono::duration<double, std::milli>(*run.done - lastHeard).count();
        lateMs.push_back(late);
        EXPECT_LE(std::abs(late), 300) << "run " << k << ": done " << late << " ms after its last sample was heard";
    }
    if (!lateMs.empty()) {
        std::sort(lateMs.begin(), lateMs.end());
        std::printf("%s: done minus the last sample heard over %zu runs: min %.1f ms, median %.1f ms, max %.1f ms\n",
                    row.name, lateMs.size(), lateMs.front(), lateMs[lateMs.size() / 2], lateMs.back());
        RecordProperty("done_minus_heard_median_ms", std::to_string(lateMs[lateMs.size() / 2]));
    }
    for (auto& run : runs)
        run.module.reset();
    media.audio_song_reset();
    loop.runUntil([] { return false; }, 50ms);
}

INSTANTIATE_TEST_SUITE_P(Songs, SongEndOnSoundServer, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A seek, a pause and a stop from the window while the song plays on the
// sound server: each is handed to the device's writer and returns at once
// (see CallHolds). Twenty calls of each, twenty seeks a second as a finger
// on the progress bar makes them.
TEST(SoundServerCalls, ASeekAPauseAndAStopReturnAtOnceWhileTheSongPlays)
{
    SoundServer sound;
    if (!sound.server.running())
        GTEST_SKIP() << "no private PulseAudio: " << sound.server.why();
    const std::string path = tone("calls.mp3", 440, 10, "-c:a libmp3lame -b:a 128k");
    ASSERT_FALSE(path.empty());
    auto& loop = platform::MainLoop::main();
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto& manager = HCPlayerManager::defaultManager();
    auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480));
    auto view = media.audio_song_initPlayerWithMusicFilePath(path, "", host.get(), 0, 300, {320, 80});
    ASSERT_TRUE(view);
    host->addSubview(view);
    media.audio_song_startPlay();
    loop.runUntil([] { return false; }, 500ms);
    ASSERT_TRUE(media.audio_song_isPlaying());

    struct Call {
        const char* action;
        std::function<void(int)> call;
        std::function<void()> after;
    };
    const Call calls[] = {
        {"seek", [&](int i) { manager.setCurrentTime(1000 + 300 * i); },
         [&] { loop.runUntil([] { return false; }, 50ms); }},
        {"pause", [&](int) { media.audio_song_pausePlay(); },
         [&] {
             loop.runUntil([] { return false; }, 30ms);
             media.audio_song_resumePlay();
             loop.runUntil([] { return false; }, 50ms);
         }},
        {"stop", [&](int) { media.audio_song_stopPlay(); },
         [&] {
             media.audio_song_startPlay();
             loop.runUntil([] { return false; }, 100ms);
         }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.action);
        player_test::CallHolds holds;
        for (int i = 0; i < 20; ++i) {
            holds.measure([&] { c.call(i); });
            c.after();
        }
        holds.expectNoWaits((std::string(c.action) + " on the sound server").c_str());
    }
    media.audio_song_reset();
    loop.runUntil([] { return false; }, 50ms);
}

} // namespace
