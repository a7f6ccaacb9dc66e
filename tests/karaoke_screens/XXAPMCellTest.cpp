// The song row as the anchor meets it: the button's picture and the ring
// through the download of the three files, and taps that start, pause,
// resume and restart the song in the capture singleton's player.
#include "KaraokeScreenFixture.h"

#include "karaoke_screens/CircularProgressView.h"
#include "karaoke_screens/XXAPMCell.h"
#include "karaoke/LrcView.h"
#include "media_service/VMCaptureMedia.h"
#include "model/VMTempData.h"
#include "model/XXUserDBManager.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIRender.h"

#include <cmath>

namespace karaoke_test {
namespace {

using namespace std::chrono_literals;

class SongCell : public KaraokeScreenTest {
protected:
    std::shared_ptr<XXAPMCell> row(const std::shared_ptr<XXMusicObj>& song)
    {
        auto cell = ui::make<XXAPMCell>();
        // Rows stack down the window 70 points apart, the first at y 64 and the second at 134.
        cell->setFrame(ui::Rect(0, 64 + 70 * double(m_rows++), 375, 70));
        window().addSubview(cell);
        cell->layoutIfNeeded();
        cell->makeData(song);
        return cell;
    }
    // No picture reads as an empty name, so a test fails on the comparison instead of on a null
    // pointer.
    static std::string image(const XXAPMCell& cell)
    {
        auto picture = cell.rightButton()->imageForState(ui::ControlStateNormal);
        return picture ? picture->name() : "";
    }
    // The ring's progress, or -1 when hidden.
    static double ring(const XXAPMCell& cell)
    {
        return cell.progressView()->isHidden() ? -1 : cell.progressView()->progress();
    }
    void tap(XXAPMCell& cell) { ui::UIEvents::tapView(*cell.rightButton()); }

    size_t m_rows = 0;
};

TEST_F(SongCell, TheButtonAndRingFollowTheDownloadOfTheThreeFiles)
{
    // The accompaniment stops after 40 % of its bytes; the lyric file waits.
    auto song = testSong(1, "slow");
    // 400 of the 1000 bytes arrive first and the next chunk is 60 s away, longer than pump waits,
    // so the accompaniment stands at 40 %.
    peers::HttpPeerReply slow = binaryReply(1000);
    slow.chunkSize = 400;
    slow.chunkDelay = 60s;
    // Has to follow testSong, which sets the plain reply for the same path.
    m_peer.route("GET", "/test/slow/music.mp3", slow);
    m_peer.hold("GET", "/test/slow/song.mdm");

    auto cell = row(song);
    EXPECT_EQ(image(*cell), "music_down") << "not downloaded";
    EXPECT_EQ(ring(*cell), -1);
    // The button's holder is 32 points square, 14 from the right edge and centred in the 70-point
    // row: x 329, y 19.
    EXPECT_EQ(cell->rightButton()->superview()->frame(), ui::Rect(375 - 14 - 32, (70 - 32) / 2.0, 32, 32));

    tap(*cell);
    // 0.7 is the mean of 1.0 and 0.4. The lyric file isn't counted: as a third part at 0 it would
    // bring the ring to about 0.47.
    ASSERT_TRUE(pump([&] { return std::abs(ring(*cell) - 0.7) < 1e-6; }))
        << "song file 100 %, accompaniment 40 %: ring " << ring(*cell);
    EXPECT_EQ(image(*cell), "music_down");
    EXPECT_NE(ui::dumpTree(*cell->progressView()).find("progress=0.70"), std::string::npos);
    snapshot("song-row-downloading");
}

TEST_F(SongCell, TheRowIsReadyWhenTheLyricFileFinishesLast)
{
    auto song = testSong(2, "lyric-last");
    m_peer.hold("GET", "/test/lyric-last/song.mdm");
    auto cell = row(song);
    tap(*cell);
    ASSERT_TRUE(pump([&] { return isLocal(song->songurl()) && isLocal(song->musicurl()); }));
    // Waits out 100 ms on purpose, as the files can be local before the row has been told; the row
    // must still not be ready after that.
    pump([] { return false; }, 100ms);
    EXPECT_EQ(image(*cell), "music_down") << "lyric missing";
    // The ring is hidden once the two files it counts are complete, though the row is not ready
    // yet.
    EXPECT_EQ(ring(*cell), -1);
    EXPECT_FALSE(XXUserDBManager::instance()->findSongById(2) == nullptr) << "a tap stores the song at once";

    m_peer.release("GET", "/test/lyric-last/song.mdm");
    ASSERT_TRUE(pump([&] { return image(*cell) == "music_play"; })) << "ready the moment the lyric file lands";
    EXPECT_EQ(ring(*cell), -1);
}

TEST_F(SongCell, AReusedRowIgnoresTheDownloadOfItsFormerSong)
{
    auto former = testSong(3, "former");
    peers::HttpPeerReply slow = binaryReply(1000);
    slow.chunkSize = 400;
    slow.chunkDelay = 60s;
    m_peer.route("GET", "/test/former/music.mp3", slow);
    auto cell = row(former);
    tap(*cell);

    auto current = testSong(4, "current");
    cell->makeData(current);
    double heard = 0;
    // A listener of the test's own on the former song's accompaniment. Waiting for its 40 % shows
    // that progress was reported, so a hidden ring below can't just mean that nothing had come
    // yet. The 0.39 leaves room for float rounding.
    auto listen
        = XXDownLoadManager::progressBlock(platform::sessionFree([&](float p, const std::string&) { heard = p; }));
    XXDownLoadManager::instance().addProgressCallBack(listen, former->musicurl());
    ASSERT_TRUE(pump([&] { return heard > 0.39; }));
    EXPECT_EQ(image(*cell), "music_down");
    EXPECT_EQ(ring(*cell), -1) << "the former song's 40 % is not this row's";
    EXPECT_EQ(texts(*cell), (std::vector<std::string>{"current", "Singer current"}));
}

// A singer sees the line being sung all through the song: within a second of
// each line's time, the lyric view over the room draws a line, and another one
// than the line before.
TEST_F(SongCell, TheLyricViewDrawsTheLineBeingSungWithinASecondOfItsTime)
{
    auto song = catalogueSong(0);
    download(*song);
    auto cell = row(song);
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    tap(*cell);
    auto lyric = std::dynamic_pointer_cast<LrcView>(media.lrcView());
    ASSERT_TRUE(lyric);
    const auto lines = lyric->soundLrcData();
    ASSERT_FALSE(lines.empty());
    // The room lays the view over a dark picture.
    auto room = ui::make<ui::UIView>(window().bounds());
    room->setBackgroundColor(ui::blackColor());
    window().addSubview(room);
    room->addSubview(lyric);
    double now = 0;
    platform::Image before;
    // Samples at 1, 4, 7 s and so on to 28 s, ten in all; each advance moves the clock by the step
    // since the last sample, 1000 ms first and 3000 ms after.
    for (double at = 1000; at < 30000; at += 3000) {
        advance(std::chrono::milliseconds(int64_t(at - now)));
        now = at;
        const platform::Image shown = ui::renderImage(*room);
        // Counts pixels bright in red or green within rows 150 to 349, the height the lyric view
        // takes over the black room.
        int lit = 0;
        for (int y = 150; y < 350; ++y)
            for (int x = 0; x < shown.width(); ++x)
                lit += shown.pixel(x, y).r > 128 || shown.pixel(x, y).g > 128;
        EXPECT_GT(lit, 50) << "no line drawn " << at << " ms into the song";
        // The first round has no earlier picture, so the comparison is skipped there; from then on
        // the drawing has to differ from the one 3 s before.
        EXPECT_FALSE(!before.empty() && before.bytes() == shown.bytes()) << "the same lines at " << at << " ms";
        before = shown;
    }
}

TEST_F(SongCell, TapsStartPauseResumeAndRestartTheSongInThePlayer)
{
    auto song = catalogueSong(0);
    download(*song);
    auto cell = row(song);
    EXPECT_EQ(image(*cell), "music_play") << "ready";
    EXPECT_EQ(ring(*cell), -1);

    auto& media = VMCaptureMedia::defaultCaptureMedia();
    tap(*cell);
    ASSERT_TRUE(media.audio_song_url());
    EXPECT_EQ(*media.audio_song_url(), localPath(song->musicurl()));
    EXPECT_TRUE(media.audio_song_isPlaying());
    ASSERT_TRUE(media.lrcView());
    EXPECT_EQ(media.lrcView()->frame(), ui::Rect(0, 150, 375, 200));
    // Compares pointers: the current song is the very object the row was given, not a copy.
    EXPECT_EQ(VMTempData::instance().musicObj, song);
    EXPECT_EQ(image(*cell), "music_pause") << "playing";

    advance(3000ms);
    EXPECT_EQ(image(*cell), "music_pause");
    EXPECT_NEAR(ring(*cell), 0.1, 0.02) << "three seconds of the thirty-second song";
    snapshot("song-row-playing");

    tap(*cell);
    EXPECT_FALSE(media.audio_song_isPlaying());
    advance(200ms);
    EXPECT_EQ(image(*cell), "music_play") << "paused";
    EXPECT_GE(ring(*cell), 0) << "the ring stays on the song in the player";

    tap(*cell);
    EXPECT_TRUE(media.audio_song_isPlaying()) << "resumed";
    advance(200ms);
    EXPECT_EQ(image(*cell), "music_pause");

    // About 3.2 s had played before this, so 30 s more runs past the end of the thirty-second
    // song.
    advance(30000ms);
    ASSERT_TRUE(media.audio_song_isMdone()) << "the song has ended";
    EXPECT_FALSE(media.audio_song_isPlaying());
    tap(*cell);
    EXPECT_TRUE(media.audio_song_isPlaying()) << "started again";
    // Under 0.05 means under 1.5 s into the song; carrying on from the end would read near 1.
    EXPECT_LT(media.audio_song_current_progress(), 0.05) << "from the beginning";
}

TEST_F(SongCell, AnotherReadySongTakesOverThePlayer)
{
    auto first = catalogueSong(0);
    auto second = catalogueSong(1);
    download(*first);
    download(*second);
    // Both rows are in the window at once, so the takeover has to change the one that wasn't
    // tapped too.
    auto firstRow = row(first);
    auto secondRow = row(second);
    tap(*firstRow);
    advance(1000ms);
    EXPECT_EQ(image(*firstRow), "music_pause");

    tap(*secondRow);
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    EXPECT_EQ(*media.audio_song_url(), localPath(second->musicurl()));
    EXPECT_TRUE(media.audio_song_isPlaying());
    EXPECT_EQ(VMTempData::instance().musicObj, second);
    advance(200ms);
    EXPECT_EQ(image(*firstRow), "music_play");
    EXPECT_EQ(ring(*firstRow), -1) << "the former row loses its ring";
    EXPECT_EQ(image(*secondRow), "music_pause");
    // Above 0 rules out both a hidden ring, which reads -1, and a song that hasn't moved in its
    // first 200 ms.
    EXPECT_GT(ring(*secondRow), 0);
}

} // namespace
} // namespace karaoke_test
