// The end of a song through the capture front: songs made by ffmpeg at the
// bit rates anchors meet play to their end on the virtual clock, and the end
// is reported when the last sample of ffmpeg's own decode has played, not
// when the last packet was read. Until then the lyric view is on screen and
// follows the song; once done it goes.
#include "AudioFiles.h"
#include "PlayerTestSupport.h"
#include "../engine/SongFiles.h"
#include "../lyrics/LyricFiles.h"

#include "karaoke/HCPlayerManager.h"
#include "karaoke/player/CCAudio.h"
#include "media_service/VMCaptureMedia.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace player_test;

namespace {

// Two sentences, the second running to 7.5 s of the 8 s songs.
const char* const kSongCsv = R"(0, 0, Header, 1, 1, 480
1, 0, Start_track
1, 0, Tempo, 500000
1, 0, Time_signature, 4, 2, 24, 8
1, 0, Lyric_t, "<sentence @type=1>One"
1, 0, Note_on_c, 0, 60, 100
1, 960, Note_off_c, 0, 60, 0
1, 4800, Lyric_t, "<sentence>Two"
1, 4800, Note_on_c, 0, 62, 100
1, 7200, Note_off_c, 0, 62, 0
1, 7680, End_track
0, 0, End_of_file
)";

std::string song(const std::string& name, const std::string& codec)
{
    return audio_files::make(name, "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                   "\"sine=frequency=330:sample_rate=44100:duration=8\" -ac 2 " +
                                       codec + " OUT");
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::MainLoop::main().now()).count();
}

TEST(SongEnd, ReportedWhenTheLastSampleHasPlayedWithTheLyricsUntilThen)
{
    struct Row {
        const char* name;
        const char* codec;
        const char* why;
    };
    const Row rows[] = {
        {"end64.mp3", "-c:a libmp3lame -b:a 64k", "the lowest rate: most seconds in a byte-sized buffer"},
        {"end96.mp3", "-c:a libmp3lame -b:a 96k", "the sandbox's own songs"},
        {"end320.mp3", "-c:a libmp3lame -b:a 320k", "large packets"},
        {"end.m4a", "-c:a aac -b:a 128k", "AAC in MP4, 1024 frames a packet"},
        {"end.wav", "-c:a pcm_s16le", "PCM: a buffer of bytes is its time"},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-end-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto mdm = dir / "song.mdm";
    const auto lyrics = songfiles::fromCsv(kSongCsv);
    ASSERT_FALSE(lyrics.empty());
    lyric_files::write(mdm, lyrics);
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto& manager = HCPlayerManager::defaultManager();

    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + row.why);
        const std::string path = song(row.name, row.codec);
        ASSERT_FALSE(path.empty());
        const double lastSampleMs = double(audio_files::ffmpegDecode(path).size()) / 2 / 44.1;
        ASSERT_GT(lastSampleMs, 7900);

        auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480));
        auto view = media.audio_song_initPlayerWithMusicFilePath(path, mdm.string(), host.get(), 0, 300, {320, 80});
        ASSERT_TRUE(view);
        host->addSubview(view);
        media.audio_song_startPlay();
        const int64_t started = nowMs();
        std::optional<double> doneAt;
        double viewWorst = 0;
        while (!doneAt && nowMs() - started < 12000) {
            advance(20);
            if (media.audio_song_isMdone()) {
                doneAt = double(nowMs() - started);
                break;
            }
            const double t = double(nowMs() - started);
            ASSERT_EQ(view->superview(), host.get()) << "the lyrics left at " << t << " ms";
            ASSERT_FALSE(view->isHidden()) << t << " ms";
            // The view takes the position on the 0.1 s tick.
            viewWorst = std::max(viewWorst, std::abs(view->currentTime() - t));
        }
        ASSERT_TRUE(doneAt) << "never done";
        EXPECT_NEAR(*doneAt, lastSampleMs, 200) << "done at " << *doneAt << " ms";
        EXPECT_LE(viewWorst, 200) << "the lyric view followed the song until the end";
        EXPECT_NEAR(manager.getCurrentTime(), lastSampleMs, 30);
        advance(300);
        EXPECT_EQ(view->superview(), nullptr) << "a finished song's lyrics go";
        media.audio_song_reset();
    }
    std::filesystem::remove_all(dir);
}

// The room screen's progress is the position over the song's total
// duration: the total is there from the song's loading until it is reset, so
// the progress starts at 0, reaches 1 at the end and stays there (it would
// drop to 0, or never leave it, with no total), and only a reset clears it.
TEST(SongEnd, TheTotalDurationIsKnownFromLoadUntilReset)
{
    const std::string path = song("total.wav", "-c:a pcm_s16le");
    ASSERT_FALSE(path.empty());
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto& manager = HCPlayerManager::defaultManager();
    auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480));
    auto view = media.audio_song_initPlayerWithMusicFilePath(path, "", host.get(), 0, 300, {320, 80});
    ASSERT_TRUE(view);
    host->addSubview(view);
    struct Seen {
        int32_t total;
        double progress;
    };
    const auto seen = [&] { return Seen{manager.getTotalDuration(), media.audio_song_current_progress()}; };

    const Seen loaded = seen();
    EXPECT_EQ(loaded.total, 8000) << "loaded";
    EXPECT_EQ(loaded.progress, 0.0);
    media.audio_song_startPlay();
    advance(4000);
    const Seen half = seen();
    EXPECT_EQ(half.total, 8000) << "playing";
    EXPECT_NEAR(half.progress, 0.5, 0.01);
    media.audio_song_pausePlay();
    EXPECT_EQ(seen().total, 8000) << "paused";
    media.audio_song_resumePlay();
    const int64_t started = nowMs();
    while (!media.audio_song_isMdone() && nowMs() - started < 8000)
        advance(20);
    ASSERT_TRUE(media.audio_song_isMdone());
    for (int64_t after : {0, 300, 2000}) {
        advance(after);
        const Seen ended = seen();
        EXPECT_EQ(ended.total, 8000) << after << " ms after the end";
        EXPECT_NEAR(ended.progress, 1.0, 0.01) << after << " ms after the end";
    }
    media.audio_song_reset();
    EXPECT_EQ(seen().total, 0) << "reset";
    EXPECT_EQ(seen().progress, 0.0) << "reset";
}

// Paused, stopped or ended, nothing the position timer could tell changes:
// after the tick that shows that state it rests, with the lyric view loaded
// and the room screen observing the progress; resumed, it ticks ten times a
// second again.
TEST(SongEnd, ThePositionTimerRestsWhileNothingCanChange)
{
    struct Row {
        const char* action;
        int64_t playMs;
        const char* why;
    };
    const Row rows[] = {
        {"pause", 1000, "paused: resumed later"},
        {"stop", 1000, "stopped"},
        {"end", 9000, "played to its end"},
    };
    const std::string path = song("end.wav", "-c:a pcm_s16le");
    ASSERT_FALSE(path.empty());
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto& manager = HCPlayerManager::defaultManager();
    auto& loop = platform::MainLoop::main();
    int notices = 0;
    platform::NotificationCenter::defaultCenter().addObserver(VMCaptureMedia::kUpdatePlayerCurrentTime, &notices,
                                                              [&](const platform::Notification&) { ++notices; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480));
        auto view = media.audio_song_initPlayerWithMusicFilePath(path, "", host.get(), 0, 300, {320, 80});
        ASSERT_TRUE(view);
        host->addSubview(view);
        media.audio_song_startPlay();
        notices = 0;
        advance(1000);
        EXPECT_EQ(notices, 10) << "playing: every 0.1 s";
        advance(row.playMs - 1000);
        if (std::string(row.action) == "pause")
            media.audio_song_pausePlay();
        else if (std::string(row.action) == "stop")
            media.audio_song_stopPlay();
        advance(300);
        EXPECT_FALSE(loop.hasTimers(&manager)) << row.action;
        notices = 0;
        advance(1000);
        EXPECT_EQ(notices, 0) << row.action;
        if (std::string(row.action) == "pause") {
            media.audio_song_resumePlay();
            advance(1000);
            EXPECT_EQ(notices, 10) << "resumed: every 0.1 s again";
            EXPECT_TRUE(loop.hasTimers(&manager));
        }
        media.audio_song_reset();
        advance(300);
    }
    platform::NotificationCenter::defaultCenter().removeObserver(&notices);
}

} // namespace
