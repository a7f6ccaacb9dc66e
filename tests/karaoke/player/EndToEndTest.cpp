// The capture singleton's accompaniment front end to end: an ffmpeg-made MP3
// with a csvmidi song file plays 3 s on the virtual clock into the recording
// sink, the lyric view shows the line of that time, and the progress notice
// carries the position and the duration.
#include "AudioFiles.h"
#include "PlayerTestSupport.h"
#include "../engine/SongFiles.h"
#include "../lyrics/LyricFiles.h"

#include "karaoke/HCPlayerManager.h"
#include "karaoke/player/CommonTools.h"
#include "media_service/VMCaptureMedia.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <filesystem>

using namespace player_test;

namespace {

// Three sentences: "One" 0 to 0.5 s, "Two" 1 to 1.5 s, "Three" 2.5 to 3.5 s.
const char* const kSongCsv = R"(0, 0, Header, 1, 1, 480
1, 0, Start_track
1, 0, Tempo, 500000
1, 0, Time_signature, 4, 2, 24, 8
1, 0, Lyric_t, "<sentence @type=1>One"
1, 0, Note_on_c, 0, 60, 100
1, 480, Note_off_c, 0, 60, 0
1, 960, Lyric_t, "<sentence>Two"
1, 960, Note_on_c, 0, 62, 100
1, 1440, Note_off_c, 0, 62, 0
1, 2400, Lyric_t, "<sentence>Three"
1, 2400, Note_on_c, 0, 64, 100
1, 3360, Note_off_c, 0, 64, 0
1, 3840, End_track
0, 0, End_of_file
)";

struct LineLog : LrcViewDelegate {
    std::vector<std::pair<int32_t, int32_t>> lines;
    void lineStart(int32_t index, int32_t start) override { lines.emplace_back(index, start); }
};

// Registers its own address as the observer's key and captures it in the callback, so a log must
// stay where it was made; the destructor takes the observer off before the notices go.
struct ProgressLog {
    std::vector<nlohmann::json> notices;
    ProgressLog()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            VMCaptureMedia::kUpdatePlayerCurrentTime, this,
            [this](const platform::Notification& n) { notices.push_back(n.userInfo); });
    }
    ~ProgressLog() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

TEST(KaraokeEndToEnd, ThreeSecondsOfSongUnderItsLyrics)
{
    // The recording is shared with other users of the sink, and the sample count below must be
    // this song's alone.
    recording()->samples.clear();
    const std::string mp3 = audio_files::songMp3();
    ASSERT_FALSE(mp3.empty());
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-e2e-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto mdm = dir / "song.mdm";
    const auto song = songfiles::fromCsv(kSongCsv);
    ASSERT_FALSE(song.empty());
    lyric_files::write(mdm, song);

    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto host = ui::make<ui::UIView>(ui::Rect(0, 0, 320, 480));
    auto view = media.audio_song_initPlayerWithMusicFilePath(mp3, mdm.string(), host.get(), 0, 300, {320, 80});
    ASSERT_TRUE(view);
    // The case itself puts the view into the host, which is what lets the end of the case show
    // that the reset takes it out again.
    host->addSubview(view);
    ASSERT_EQ(view->soundLrcData().size(), 3u);
    LineLog lines;
    view->setDelegate(&lines);
    ProgressLog progress;

    media.audio_song_startPlay();
    EXPECT_TRUE(media.audio_song_isPlaying());
    advance(3000);

    const auto& samples = recording()->samples;
    // Samples are interleaved, left and right, so 3 s is 3 * 44100 * 2 = 264600 of them; the slack
    // of 0.05 s is 2205 frames.
    EXPECT_NEAR(double(samples.size()) / 2 / 44100, 3.0, 0.05) << "3 s of stereo through the sink";
    const auto reference = audio_files::ffmpegDecode(mp3);
    // The loop below reads the reference at every index it takes from the samples, so the
    // reference must be at least as long.
    ASSERT_GE(reference.size(), samples.size());
    // At the music gain the system volume gives (0.5: -3.5 dB).
    const double gain = HCPlayerManager::defaultManager().getMusicVolume();
    EXPECT_FLOAT_EQ(float(gain), CommonTools::CoverDB2Amplitude(-3.5f));
    // The step is odd, so the indexes fall on the left and the right channel in turn (0, 101,
    // 202); an even one would check the left only.
    for (size_t i = 0; i < samples.size(); i += 101)
        ASSERT_NEAR(samples[i], reference[i] * gain, 1.5) << i;

    // At least 29 notices in 3000 ms means one about every 100 ms, the same slack the position is
    // given below.
    ASSERT_GE(progress.notices.size(), 29u);
    const auto& last = progress.notices.back();
    EXPECT_NEAR(last["CURRENT"].get<double>(), 3000, 100);
    EXPECT_EQ(last["TOTLE_TIME"].get<double>(), 20000.0);
    EXPECT_DOUBLE_EQ(last["CURRENT_TIME"].get<double>(), last["CURRENT"].get<double>() / 20000.0);
    EXPECT_FALSE(media.audio_song_isMdone());
    EXPECT_NEAR(view->currentTime(), 3000, 100);
    EXPECT_FALSE(view->isHidden());

    // Drawn off screen, at the 320 by 80 size the view was asked for; the reported lines are
    // looked at only after this draw.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 80);
    cairo_t* cr = cairo_create(surface);
    view->drawRect(cr, view->bounds());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    ASSERT_FALSE(lines.lines.empty());
    // Indexes count from 0, and the start is in milliseconds: tick 2400 at 480 ticks a beat is 5
    // beats, of 500 ms each, so 2500.
    EXPECT_EQ(lines.lines.back(), (std::pair<int32_t, int32_t>(2, 2500))) << "the line of 3 s: \"Three\"";
    EXPECT_NE(view->soundLrcData()[2].lineText.find("Three"), std::string::npos);

    media.audio_song_pausePlay();
    EXPECT_TRUE(view->isHidden());
    // Read after the pause, so the 500 ms that follow would show as a later position if the song
    // still ran.
    const double at = HCPlayerManager::defaultManager().getCurrentTime();
    advance(500);
    EXPECT_EQ(HCPlayerManager::defaultManager().getCurrentTime(), at);
    // Paused, the song keeps its length: the progress holds where it was.
    EXPECT_EQ(progress.notices.back()["TOTLE_TIME"].get<double>(), 20000.0) << "the duration while paused";
    EXPECT_DOUBLE_EQ(progress.notices.back()["CURRENT_TIME"].get<double>(), at / 20000.0);
    EXPECT_DOUBLE_EQ(media.audio_song_current_progress(), at / 20000.0);

    // The delegate is a local declared after the view, so it is destroyed first; the view must not
    // keep pointing at it.
    view->setDelegate(nullptr);
    media.audio_song_reset();
    EXPECT_FALSE(media.lrcView());
    EXPECT_EQ(view->superview(), nullptr);
    std::filesystem::remove_all(dir);
}

} // namespace
