// The accompaniment list as the anchor meets it: the downloaded songs or the
// tip with the keyboard up, a search typed into the navigation bar, pull-down
// and load-more through the list's own drags, and swipe-to-delete of a
// downloaded song's files.
#include "KaraokeScreenFixture.h"

#include "foundation/XXDownLoadManager.h"
#include "karaoke_screens/CircularProgressView.h"
#include "karaoke_screens/XXAPMCell.h"
#include "karaoke_screens/XXAPMController.h"
#include "model/XXUserDBManager.h"
#include "peers/ServiceRoutes.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UITextField.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace karaoke_test {
namespace {

using namespace std::chrono_literals;

// The helpers drive the list with taps, typing and drags, then pump the main loop until m_peer has
// counted the expected number of search requests. That count runs on through a whole test, so each
// wait names a total, not an increment.
class SongList : public KaraokeScreenTest {
protected:
    std::shared_ptr<XXAPMController> open()
    {
        auto screen = ui::make<XXAPMController>();
        push(screen);
        return screen;
    }
    // Types the word into the search field and presses return; waits for the answer.
    void search(XXAPMController& screen, const std::string& word)
    {
        // Read before the word is typed, so the wait asks for exactly one request more than the
        // earlier searches and drags of the same test made.
        const size_t before = m_peer.count("/V10/Song/Search");
        ui::UIEvents::tapView(*screen.textField());
        // A second search in one test would otherwise type its word into a field that still holds
        // the first.
        screen.textField()->setText("");
        ui::UIEvents::typeText(word);
        ui::UIEvents::pressReturn();
        waitForAnswer(screen, before + 1);
    }
    // Waits in three steps: the request has reached the peer, the refresh control is idle again,
    // and a short rest has passed. Only the first step can fail the test; the assertion there
    // leaves this helper, and the calling test goes on to its own checks.
    void waitForAnswer(XXAPMController& screen, size_t requests)
    {
        ASSERT_TRUE(pump([&] { return m_peer.count("/V10/Song/Search") >= requests; }));
        // The answer is posted to the main loop after the reply is read.
        pump([&] { return !screen.refreshControl()->isLoadMoreRefreshing()
                          && !screen.refreshControl()->isPullDownRefreshing(); });
        // A condition that never holds makes the pump run its full 300 ms. A search from the
        // keyboard need not show in the two refresh flags, so this also gives its rows time to
        // arrive.
        pump([] { return false; }, 300ms);
    }
    // Names in row order; a song without a name gives an empty string, so it shows up as a
    // mismatch in the comparison.
    static std::vector<std::string> names(const XXAPMController& screen)
    {
        std::vector<std::string> out;
        for (auto& song : screen.dataArray())
            out.push_back(song->name.value_or(""));
        return out;
    }
    // A search service that answers pages of `total` songs named "S1", "S2" ...
    void serveCatalogueOf(int total)
    {
        // The total is captured by value because the handler answers long after this call has
        // returned. The keyword is ignored, so whatever is typed finds the same catalogue.
        m_peer.route("GET", "/V10/Song/Search", [total](const peers::HttpPeerRequest& r) {
            const int begin = std::stoi(r.param("begin"));
            nlohmann::json result = nlohmann::json::array();
            // Pages count from 1 and hold up to 30 songs. With a total of 32, begin=2 gives i = 31
            // and 32; with a total of 30 it starts at 31 and gives an empty array.
            for (int i = (begin - 1) * 30 + 1; i <= std::min(total, begin * 30); ++i) {
                const std::string name = "S" + std::to_string(i);
                std::string b64;
                static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                // Short ASCII names: three bytes or fewer per group is enough here.
                for (size_t k = 0; k < name.size(); k += 3) {
                    // Packs up to three bytes into 24 bits, first byte highest, for base64. "S1"
                    // is 0x53 0x31, so v becomes 0x533100 and the four characters come out as
                    // "UzE=".
                    uint32_t v = uint8_t(name[k]) << 16;
                    const size_t n = std::min<size_t>(3, name.size() - k);
                    if (n > 1) v |= uint8_t(name[k + 1]) << 8;
                    if (n > 2) v |= uint8_t(name[k + 2]);
                    // n bytes fill n + 1 characters and the rest is padding: for the two bytes of
                    // "S1", j = 0 to 2 pick letters and j = 3 gives '='.
                    for (size_t j = 0; j < 4; ++j)
                        b64 += j <= n ? alphabet[(v >> (18 - 6 * j)) & 63] : '=';
                }
                // i runs over the whole catalogue, not the page, so ids stay distinct from page to
                // page: S1 is 9001 and S31 is 9031.
                result.push_back({{"songid", 9000 + i}, {"name", b64}, {"artist", b64}});
            }
            return peers::HttpPeerReply::text(peers::songReplyCipher(nlohmann::json{{"result", result}}.dump()));
        });
    }
    void scrollToEnd(XXAPMController& screen)
    {
        auto& table = *screen.tableView();
        const double end = table.contentSize().height - table.bounds().height();
        // Stops 50 points short of the end, or at the top when the rows do not fill the view. The
        // upward drag of 120 points then crosses the end as a finger would, which is what asks for
        // more.
        table.setContentOffset(ui::Point{0, std::max(0.0, end - 50)});
        ui::UIEvents::pan(window(), ui::Point{180, 500}, ui::Point{180, 380});
    }
    void pullDown(XXAPMController& screen)
    {
        // From the top, the downward drag of 300 points pulls past the first row; from further
        // down it would first scroll back through the rows.
        screen.tableView()->setContentOffset(ui::Point{0, 0});
        ui::UIEvents::pan(window(), ui::Point{180, 150}, ui::Point{180, 450});
    }
};

TEST_F(SongList, WithoutDownloadedSongsTheTipShowsAndTheKeyboardIsUp)
{
    auto screen = open();
    EXPECT_TRUE(screen->dataArray().empty());
    ASSERT_TRUE(screen->tipView());
    const auto shown = texts(screen->view());
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::string("好听的歌曲就在这里")), shown.end());
    EXPECT_TRUE(screen->textField()->isFirstResponder());
    EXPECT_EQ(screen->textField()->placeholder(), XXAPMController::kPlaceholder);
    EXPECT_EQ(screen->textField()->frame().width(), 375 - 90);
    snapshot("song-list-empty");

    // A pull on the empty list only ends the pull.
    pullDown(*screen);
    // No request is expected, so there is no answer to wait for. The fixed pause gives a stray
    // request time to reach the peer before the count below is read.
    pump([] { return false; }, 200ms);
    EXPECT_FALSE(screen->refreshControl()->isPullDownRefreshing());
    EXPECT_EQ(m_peer.count("/V10/Song/Search"), 0u);
}

TEST_F(SongList, DownloadedSongsAreListedAndASearchFindingNothingKeepsThem)
{
    auto kept = catalogueSong(2);
    download(*kept);
    // Downloading alone leaves only the files; the screen lists a song at opening when it has both
    // a stored record and its files.
    XXUserDBManager::instance()->updateSong(*kept);
    // Stored but with its lyric file missing: not listed.
    auto partial = testSong(77, "partial");
    download(*partial);
    // Everything is downloaded first and then one file is taken away, so the missing lyric is the
    // only difference from the song that is listed.
    XXDownLoadManager::instance().deleteWithNetUrl(partial->dat());
    XXUserDBManager::instance()->updateSong(*partial);

    auto screen = open();
    EXPECT_EQ(names(*screen), (std::vector<std::string>{"Moon River"}));
    EXPECT_FALSE(screen->tipView());
    EXPECT_FALSE(screen->textField()->isFirstResponder());

    search(*screen, "no such song");
    EXPECT_EQ(names(*screen), (std::vector<std::string>{"Moon River"})) << "the old rows stay";
    // The tip comes back beside the kept rows, so a visible tip does not mean that the list is
    // empty.
    EXPECT_TRUE(screen->tipView());
    const auto said = toasts();
    EXPECT_NE(std::find(said.begin(), said.end(), std::string("没有找到哦,换个关键词试试吧!")), said.end());
}

TEST_F(SongList, ASearchPagesWithLoadMoreAndPullDownReloadsTheFirstPage)
{
    auto screen = open();
    search(*screen, "歌");
    ASSERT_EQ(screen->dataArray().size(), 30u);
    EXPECT_EQ(names(*screen).front(), "情歌 1");
    EXPECT_EQ(screen->page(), 1);
    EXPECT_FALSE(screen->tipView());
    EXPECT_TRUE(screen->isLoadMoreRefreshed()) << "a full page offers more";
    snapshot("song-list-search");

    scrollToEnd(*screen);
    // The second request in total: the search made the first, the drag this one.
    waitForAnswer(*screen, 2);
    EXPECT_EQ(screen->page(), 2);
    ASSERT_EQ(screen->dataArray().size(), 32u) << "page 2 is appended";
    EXPECT_EQ(names(*screen).back(), "情歌 32");
    // Load-more must repeat the searched word and change only the page number, or the appended
    // rows would belong to another search.
    const auto last = m_peer.requests().back();
    EXPECT_EQ(last.param("begin"), "2");
    EXPECT_EQ(last.param("keyword"), "歌");

    pullDown(*screen);
    waitForAnswer(*screen, 3);
    EXPECT_EQ(screen->page(), 1);
    EXPECT_EQ(screen->dataArray().size(), 30u) << "page 1 replaces the rows";
    EXPECT_EQ(m_peer.requests().back().param("begin"), "1");
}

TEST_F(SongList, AnEmptyNextPageTurnsThePageBackAndAFailedPullShowsNoToast)
{
    serveCatalogueOf(30);
    auto screen = open();
    search(*screen, "S");
    ASSERT_EQ(screen->dataArray().size(), 30u);
    toasts();
    // Counted after the first search, so the comparison at the end covers only the drags that
    // follow.
    const size_t toastsBefore = toasts().size();

    scrollToEnd(*screen);
    waitForAnswer(*screen, 2);
    EXPECT_EQ(m_peer.requests().back().param("begin"), "2");
    // Page 2 was requested, as the line above shows, but brought no rows, so the page number
    // returns to the last page that did.
    EXPECT_EQ(screen->page(), 1) << "the empty page 2 is asked again next time";
    EXPECT_EQ(screen->dataArray().size(), 30u);

    // A short list offers no load-more.
    serveCatalogueOf(12);
    pullDown(*screen);
    waitForAnswer(*screen, 3);
    EXPECT_EQ(screen->dataArray().size(), 12u);
    // 12 rows are fewer than the 30 of a full page, so there can be no second page.
    EXPECT_FALSE(screen->isLoadMoreRefreshed());

    serveCatalogueOf(0);
    pullDown(*screen);
    waitForAnswer(*screen, 4);
    // An empty answer to a pull leaves the 12 earlier rows in place instead of clearing the list.
    EXPECT_EQ(screen->dataArray().size(), 12u);
    EXPECT_EQ(toasts().size(), toastsBefore) << "a pull that finds nothing says nothing";
}

TEST_F(SongList, OnlyDownloadedSongsAreDeletedAndTheirRecordStays)
{
    auto song = catalogueSong(3);
    download(*song);
    auto screen = open();
    search(*screen, "小幸运");
    ASSERT_EQ(names(*screen), (std::vector<std::string>{"小幸运"}));
    search(*screen, "Moon");
    ASSERT_EQ(names(*screen), (std::vector<std::string>{"Moon River"}));

    // Not downloaded: no delete button.
    auto* table = screen->tableView();
    // The row is Moon River, whose files were not fetched in this test; a leftward swipe must not
    // open it for editing.
    ui::UIEvents::swipe(*table->cellForRow(ui::IndexPath{0, 0}), -150);
    EXPECT_FALSE(table->editingRow());

    search(*screen, "小幸运");
    ASSERT_EQ(screen->dataArray().size(), 1u);
    auto cell = std::dynamic_pointer_cast<XXAPMCell>(table->cellForRow(ui::IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    // The play picture depends on the files alone here: the song's record is not stored until the
    // next line.
    EXPECT_EQ(cell->rightButton()->imageForState(ui::ControlStateNormal)->name(), "music_play");
    // Stored before the delete, so that the check for a remaining record has one to find.
    XXUserDBManager::instance()->updateSong(*song);
    ui::UIEvents::swipe(*cell, -150);
    ASSERT_TRUE(table->editingRow());
    ui::UIEvents::tapView(*table->deleteButton());
    EXPECT_TRUE(screen->dataArray().empty());
    EXPECT_FALSE(isLocal(song->songurl()) || isLocal(song->musicurl()) || isLocal(song->dat()));
    EXPECT_TRUE(XXUserDBManager::instance()->findSongById(song->songid)) << "the stored record stays";

    // Found again, it has the download picture.
    search(*screen, "小幸运");
    // The cell is fetched again because the earlier pointer belongs to the row that was deleted.
    cell = std::dynamic_pointer_cast<XXAPMCell>(table->cellForRow(ui::IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->rightButton()->imageForState(ui::ControlStateNormal)->name(), "music_down");
}

TEST_F(SongList, ATappedRowDownloadsThenPlaysItsSong)
{
    auto screen = open();
    search(*screen, "晴天");
    ASSERT_EQ(screen->dataArray().size(), 1u);
    auto* table = screen->tableView();
    auto cell = std::dynamic_pointer_cast<XXAPMCell>(table->cellForRow(ui::IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    ui::UIEvents::tapView(cell->contentView());
    // The reference points into the screen's own rows, so the test must not search again while it
    // uses it.
    const auto& song = *screen->dataArray()[0];
    // The accompaniment's progress as the download manager tells it, and the
    // ring as the row shows it while the three files come in.
    std::vector<float> heard;
    // The listener joins the download that the tap has already started, and is keyed by the
    // accompaniment's address, so progress of the other two files is not mixed in.
    auto listen = XXDownLoadManager::progressBlock(
        platform::sessionFree([&](float p, const std::string&) { heard.push_back(p); }));
    ASSERT_TRUE(XXDownLoadManager::instance().addProgressCallBack(listen, song.musicurl()));
    std::vector<double> rings;
    // The condition doubles as a sampler: each time the pump tries it, a visible ring's progress
    // is recorded, until the button turns to the play picture.
    ASSERT_TRUE(pump([&] {
        if (!cell->progressView()->isHidden())
            rings.push_back(cell->progressView()->progress());
        return cell->rightButton()->imageForState(ui::ControlStateNormal)->name() == "music_play";
    }, 60s));
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](float p) { return p > 0 && p < 1; }))
        << "the accompaniment came in pieces";
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    // An empty list counts as sorted, so without this check the order test below would pass with
    // no ring ever shown.
    ASSERT_FALSE(rings.empty()) << "the ring showed while downloading";
    EXPECT_TRUE(std::is_sorted(rings.begin(), rings.end())) << "the ring only moves forward";
    EXPECT_TRUE(cell->progressView()->isHidden()) << "no ring once ready";
    EXPECT_TRUE(isLocal(song.songurl()) && isLocal(song.musicurl()) && isLocal(song.dat()));
    // The same tap now finds the files in place, so it plays the song and the button offers pause.
    ui::UIEvents::tapView(cell->contentView());
    EXPECT_EQ(cell->rightButton()->imageForState(ui::ControlStateNormal)->name(), "music_pause");
}

} // namespace
} // namespace karaoke_test
