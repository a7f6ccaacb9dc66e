/*
 * Downloads songs from an HTTP peer run by the test and checks both the cached file and what the
 * callers' blocks hear. A typical test gives the peer a route, starts a download, runs the main
 * loop until a block has recorded its call, then drains the loop so that surplus calls would show
 * up too. Cache files are named after the URL that was asked for, and a file counts as local only
 * with a record of its finished download beside it. Blocks are kept per URL, so several callers
 * share one transfer.
 */
#include "foundation/VMStringCategory.h"
#include "foundation/XXDownLoadManager.h"

#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"

#include "peers/HttpPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>

using namespace std::chrono_literals;
using peers::HttpPeer;
using peers::HttpPeerReply;

namespace {

// One call of a complete block, stored so that a test can count the calls and compare their
// arguments afterwards.
struct Completion {
    std::string url;
    std::string path;
    bool complete = false;
    std::optional<XXDownLoadError> error;
};

class XXDownLoadManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A file cached by an earlier test could answer a download at once, and no request would
        // reach the peer.
        std::filesystem::remove_all(platform::AppHome::documents() / "XXDownLoadPath");
        m_song = std::string(40000, '\0');
        // The pattern repeats after 251 bytes, which doesn't divide the 4,000-byte chunks, so
        // neighbouring chunks differ. A chunk lost, doubled or out of order therefore changes the
        // file. The data also contains NUL bytes, which text handling would cut at.
        for (size_t i = 0; i < m_song.size(); ++i)
            m_song[i] = static_cast<char>(i * 7 % 251);
        HttpPeerReply song = HttpPeerReply::text(m_song, "audio/mpeg");
        // Ten chunks, 10 ms apart, keep the transfer running long enough for a second request to
        // join it and for progress to be reported on the way.
        song.chunkSize = 4000;
        song.chunkDelay = 10ms;
        m_peer.route("GET", "/song.mp3", song);
    }

    // The block appends to the caller's list by reference, so the list must live until the block
    // has been called or removed.
    XXDownLoadManager::CompleteCallBack recordInto(std::vector<Completion>& list)
    {
        return XXDownLoadManager::completeBlock(
            platform::sessionFree([&list](const std::string& url, const std::string& path, bool complete,
                    const std::optional<XXDownLoadError>& error) { list.push_back({url, path, complete, error}); }));
    }

    // Keeps the progress values in order of arrival and ignores the URL; the list must outlive the
    // block here too.
    XXDownLoadManager::ProgressCallBack progressInto(std::vector<float>& list)
    {
        return XXDownLoadManager::progressBlock(
            platform::sessionFree([&list](float p, const std::string&) { list.push_back(p); }));
    }

    // Waits at most ten seconds, so a block that isn't called fails the caller's assertion instead
    // of hanging the test program.
    bool runUntil(const std::function<bool()>& done) { return platform::MainLoop::main().runUntil(done, 10s); }

    // Reads in binary mode so that the bytes compare exactly. A file that can't be opened gives an
    // empty text.
    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    HttpPeer m_peer;
    platform::HttpClient m_client;
    // Built from m_client, so it must stay declared after it. Destruction runs the other way
    // round: manager, then client, then peer.
    XXDownLoadManager m_manager{m_client};
    std::string m_song;
};

TEST_F(XXDownLoadManagerTest, CacheNamesAreTheUrlDigestAndAShortPathExtension)
{
    const std::string folder = (platform::AppHome::documents() / "XXDownLoadPath").string() + "/";
    EXPECT_EQ(m_manager.getLocalPath(), folder);
    // The manager was constructed before SetUp removed the folder, so the folder has to be made
    // again when its path is asked for.
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    struct Case {
        std::string url;
        std::string extension;
    };
    // The extension comes from the last part of the URL path, without query or fragment and with
    // its letter case kept. Dots in a folder or host name don't count, and an extension that is
    // too long or holds an escaped slash is dropped, so no URL can lead the name out of the
    // folder.
    for (const Case& c : {Case{"http://h/music/a.mp3", "mp3"}, Case{"http://h/music/a.mp3?x=1", "mp3"},
                          Case{"http://h/a.MP3#frag", "MP3"}, Case{"http://h/lyric", ""},
                          Case{"http://h/dir.v2/file", ""}, Case{"http://h.example.com", ""},
                          Case{"http://h/a.toolongext", ""}, Case{"http://h/a.m%2Fp3", ""},
                          Case{"http://h/a./../../x", ""}, Case{"http://h/a.mp3/", ""}}) {
        SCOPED_TRACE(c.url);
        std::string path = m_manager.localPathWithNetUrl(c.url);
        // The digest covers the whole URL, query included, so a.mp3 and a.mp3?x=1 are two files.
        // The dot is there even when no extension follows.
        EXPECT_EQ(path, folder + VMStringCategory::MD5(c.url) + "." + c.extension);
    }
    // Known MD5 of a known text.
    EXPECT_EQ(m_manager.localPathWithNetUrl("abc"), folder + "900150983cd24fb0d6963f7d28e17f72.");
}

TEST_F(XXDownLoadManagerTest, TwoRequestsForOneUrlMakeOneGetAndBothHearOnce)
{
    const std::string url = m_peer.url("/song.mp3");
    std::vector<Completion> first, second;
    std::vector<float> progress;
    auto firstBlock = recordInto(first);
    // True means that this call started a transfer.
    EXPECT_TRUE(m_manager.downloadWithUrl(url, progressInto(progress), firstBlock));
    // False means that no new transfer was started, not that the request failed: the second block
    // joins the running one and is called at its end.
    EXPECT_FALSE(m_manager.downloadWithUrl(url, nullptr, recordInto(second)));
    // The same block again is kept once.
    EXPECT_FALSE(m_manager.addCompleteCallBack(firstBlock, url));
    EXPECT_FALSE(m_manager.isLocalWithUrl(url));

    ASSERT_TRUE(runUntil([&] { return !first.empty() && !second.empty(); }));
    // Gives a wrongly repeated call the chance to arrive before the calls are counted.
    platform::MainLoop::main().drain();
    EXPECT_EQ(m_peer.count("/song.mp3"), 1u);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(first[0].complete);
    EXPECT_FALSE(first[0].error);
    EXPECT_EQ(first[0].url, url);
    EXPECT_EQ(first[0].path, m_manager.localPathWithNetUrl(url));
    EXPECT_EQ(second[0].path, first[0].path);
    EXPECT_EQ(fileText(first[0].path), m_song);
    EXPECT_TRUE(m_manager.isLocalWithUrl(url));

    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    // Progress may repeat a value but must not go back. Starting at 1 gives every step a
    // predecessor.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1], progress[i]);
    for (float p : progress)
        EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << p;
}

TEST_F(XXDownLoadManagerTest, CachedUrlAnswersAtOnceWithoutAnotherGet)
{
    const std::string url = m_peer.url("/song.mp3");
    std::vector<Completion> done;
    ASSERT_TRUE(m_manager.downloadWithUrl(url, nullptr, recordInto(done)));
    ASSERT_TRUE(runUntil([&] { return !done.empty(); }));

    std::vector<Completion> again;
    // False again, because no transfer is needed: the block is called before downloadWithUrl
    // returns. Callers must be ready for that.
    EXPECT_FALSE(m_manager.downloadWithUrl(url, nullptr, recordInto(again)));
    ASSERT_EQ(again.size(), 1u);  // synchronously, before any loop turn
    EXPECT_TRUE(again[0].complete);
    EXPECT_EQ(again[0].path, m_manager.localPathWithNetUrl(url));
    // Adding a block for a cached URL calls it at once and keeps nothing, hence false together
    // with a second entry in the list.
    EXPECT_FALSE(m_manager.addCompleteCallBack(recordInto(again), url));
    EXPECT_EQ(again.size(), 2u);
    platform::MainLoop::main().drain();
    EXPECT_EQ(m_peer.count("/song.mp3"), 1u);

    // Once deleted, the URL is no longer local and the next request would fetch it again.
    EXPECT_TRUE(m_manager.deleteWithNetUrl(url));
    EXPECT_FALSE(m_manager.isLocalWithUrl(url));
}

// A cached song is trusted only while it is the file its download ended
// with: one cut short (as a full disk or a kill before the disk had it
// leaves it), one grown, or one whose download's end was never recorded, is
// fetched again before anyone sings it, and is whole afterwards.
TEST_F(XXDownLoadManagerTest, ASongFileThatIsNotWholeIsFetchedAgain)
{
    const std::string url = m_peer.url("/song.mp3");
    // The name depends on the URL alone, so the path is known before anything has been downloaded.
    const std::filesystem::path cached = m_manager.localPathWithNetUrl(url);
    struct Row {
        const char* damage;
        std::function<void()> make;
    };
    // Each row damages the cache in its own way when the loop calls it. The size check has to
    // notice a file that is too long as well as one that is too short, and the last row leaves the
    // song intact but removes the ".whole" record, whose name is the song's name with that suffix
    // added.
    const Row rows[] = {
        {"cut to 1,000 bytes", [&] { std::filesystem::resize_file(cached, 1000); }},
        {"grown by a byte", [&] { std::ofstream(cached, std::ios::app | std::ios::binary) << 'x'; }},
        {"its end never recorded", [&] { std::filesystem::remove(std::filesystem::path(cached) += ".whole"); }},
    };
    std::vector<Completion> first;
    ASSERT_TRUE(m_manager.downloadWithUrl(url, nullptr, recordInto(first)));
    ASSERT_TRUE(runUntil([&] { return !first.empty(); }));
    ASSERT_TRUE(first[0].complete);
    // Counts the first download; each row must add exactly one request, so the peer has seen 2, 3
    // and 4 after the three rows.
    size_t gets = 1;
    for (const Row& row : rows) {
        // Each row needs a whole file to damage, which the previous row's new download has left
        // behind.
        ASSERT_TRUE(m_manager.isLocalWithUrl(url)) << row.damage;
        row.make();
        EXPECT_FALSE(m_manager.isLocalWithUrl(url)) << row.damage;
        std::vector<Completion> again;
        EXPECT_TRUE(m_manager.downloadWithUrl(url, nullptr, recordInto(again))) << row.damage;
        ASSERT_TRUE(runUntil([&] { return !again.empty(); })) << row.damage;
        EXPECT_TRUE(again[0].complete) << row.damage;
        EXPECT_EQ(m_peer.count("/song.mp3"), ++gets) << row.damage;
        EXPECT_EQ(fileText(cached), m_song) << row.damage;
    }
    EXPECT_TRUE(m_manager.isLocalWithUrl(url));
}

TEST_F(XXDownLoadManagerTest, TextAnswerFailsWithNotABinaryFileAndLeavesNoFile)
{
    // The URL ends in .mp3 and the status is a success, so the text content type alone must make
    // this download fail.
    m_peer.route("GET", "/page.mp3", HttpPeerReply::text("<html>login first</html>", "text/html; charset=utf-8"));
    const std::string url = m_peer.url("/page.mp3");
    std::vector<Completion> done;
    ASSERT_TRUE(m_manager.downloadWithUrl(url, nullptr, recordInto(done)));
    ASSERT_TRUE(runUntil([&] { return !done.empty(); }));
    platform::MainLoop::main().drain();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].complete);
    ASSERT_TRUE(done[0].error);
    // The error carries the requested URL as its domain, which tells callers which download
    // failed.
    EXPECT_EQ(done[0].error->domain, url);
    EXPECT_EQ(done[0].error->code, -2016);
    EXPECT_EQ(done[0].error->userInfo.value("ERROR_NAME", ""), "NOT A BINARY FILE");
    EXPECT_FALSE(std::filesystem::exists(m_manager.localPathWithNetUrl(url)));
    EXPECT_FALSE(m_manager.isLocalWithUrl(url));
    // Nothing is left half-way: the URL can be fetched again.
    EXPECT_TRUE(m_manager.downloadWithUrl(url, nullptr, recordInto(done)));
    // The block adds to the same list, so a second entry shows that the new request ran to its end
    // instead of waiting on the failed one.
    ASSERT_TRUE(runUntil([&] { return done.size() == 2; }));
}

TEST_F(XXDownLoadManagerTest, ErrorStatusFailsAndLeavesNoFile)
{
    // The type is binary this time, so the failure can come from the status alone.
    m_peer.route("GET", "/gone.mp3", HttpPeerReply::text("", "application/octet-stream", 404));
    const std::string url = m_peer.url("/gone.mp3");
    std::vector<Completion> done;
    ASSERT_TRUE(m_manager.downloadWithUrl(url, nullptr, recordInto(done)));
    ASSERT_TRUE(runUntil([&] { return !done.empty(); }));
    ASSERT_TRUE(done[0].error);
    EXPECT_FALSE(done[0].complete);
    // An answer with a bad status is kept apart from a failure to connect, and its code is the
    // HTTP status.
    EXPECT_EQ(done[0].error->kind, XXDownLoadError::Kind::BadStatus);
    EXPECT_EQ(done[0].error->code, 404);
    EXPECT_FALSE(std::filesystem::exists(m_manager.localPathWithNetUrl(url)));
    // An empty URL starts nothing.
    EXPECT_FALSE(m_manager.downloadWithUrl("", nullptr, nullptr));
}

TEST_F(XXDownLoadManagerTest, ConnectionRefusedIsANetworkFailure)
{
    std::string url;
    {
        // This peer exists just long enough to give a URL with a port of its own. After the block
        // nobody listens there, so the connection is refused.
        HttpPeer gone;
        url = gone.url("/x.mp3");
    }
    std::vector<Completion> done;
    ASSERT_TRUE(m_manager.downloadWithUrl(url, nullptr, recordInto(done)));
    ASSERT_TRUE(runUntil([&] { return !done.empty(); }));
    ASSERT_TRUE(done[0].error);
    // No HTTP answer arrived, so the kind is Network and not BadStatus.
    EXPECT_EQ(done[0].error->kind, XXDownLoadError::Kind::Network);
    EXPECT_FALSE(done[0].complete);
    EXPECT_FALSE(std::filesystem::exists(m_manager.localPathWithNetUrl(url)));
}

TEST_F(XXDownLoadManagerTest, AnswerWithoutLengthCompletesWithProgressZeroUntilTheEnd)
{
    HttpPeerReply unsized = HttpPeerReply::text(m_song, "application/octet-stream");
    unsized.chunkSize = 5000;
    unsized.chunkDelay = 10ms;
    // Without a length the share received can't be worked out while the data comes in.
    unsized.sized = false;
    m_peer.route("GET", "/stream.aac", unsized);
    const std::string url = m_peer.url("/stream.aac");
    std::vector<Completion> done;
    std::vector<float> progress;
    ASSERT_TRUE(m_manager.downloadWithUrl(url, progressInto(progress), recordInto(done)));
    ASSERT_TRUE(runUntil([&] { return !done.empty(); }));
    platform::MainLoop::main().drain();
    EXPECT_TRUE(done[0].complete);
    EXPECT_EQ(fileText(done[0].path), m_song);
    ASSERT_FALSE(progress.empty());
    // The last value is left out, since it is the 1.0 reported at the end. Those before it must be
    // exactly 0; dividing by an unknown length of zero could give NaN or infinity instead.
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_FALSE(std::isnan(progress[i]));
        EXPECT_EQ(progress[i], 0.0f);
    }
    EXPECT_EQ(progress.back(), 1.0f);
}

TEST_F(XXDownLoadManagerTest, RedirectedDownloadKeepsItsBlocksAndItsName)
{
    // The song lies behind a redirect, so the URL asked for and the URL that delivers the data
    // differ.
    m_peer.route("GET", "/old/song.mp3", HttpPeerReply::redirect("/song.mp3"));
    const std::string url = m_peer.url("/old/song.mp3");
    std::vector<Completion> done;
    std::vector<float> progress;
    ASSERT_TRUE(m_manager.downloadWithUrl(url, progressInto(progress), recordInto(done)));
    ASSERT_TRUE(runUntil([&] { return !done.empty(); }));
    platform::MainLoop::main().drain();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].complete);
    // Blocks, file name and cache lookup all go by the URL first asked for. Using the redirect's
    // target would lose the blocks and leave the file where a later lookup misses it.
    EXPECT_EQ(done[0].url, url);
    EXPECT_EQ(done[0].path, m_manager.localPathWithNetUrl(url));
    EXPECT_EQ(fileText(done[0].path), m_song);
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(m_manager.isLocalWithUrl(url));
}

TEST_F(XXDownLoadManagerTest, RemovedBlocksAreNotCalledButTheFileIsStillCached)
{
    const std::string url = m_peer.url("/song.mp3");
    std::vector<Completion> done;
    std::vector<float> progress;
    ASSERT_TRUE(m_manager.downloadWithUrl(url, progressInto(progress), recordInto(done)));
    // The blocks are removed before the loop has turned, so none of them has been called yet. The
    // transfer itself goes on.
    m_manager.removeComplete(url);
    m_manager.removeProgress(url);
    m_manager.removeComplete("");
    // With the blocks gone nothing announces the end, so the test watches the cache instead.
    ASSERT_TRUE(runUntil([&] { return m_manager.isLocalWithUrl(url); }));
    platform::MainLoop::main().drain();
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(fileText(m_manager.localPathWithNetUrl(url)), m_song);
}

TEST_F(XXDownLoadManagerTest, EmptyBlocksAreNotAdded)
{
    EXPECT_FALSE(m_manager.addCompleteCallBack(nullptr, "http://h/a.mp3"));
    EXPECT_FALSE(m_manager.addProgressCallBack(nullptr, "http://h/a.mp3"));
    // A block wrapped around an empty function counts as empty, just like a null one; adding it
    // would mean calling nothing later.
    EXPECT_FALSE(m_manager.addCompleteCallBack(XXDownLoadManager::completeBlock({}), "http://h/a.mp3"));
    auto block = XXDownLoadManager::progressBlock(platform::sessionFree([](float, const std::string&) {}));
    // Blocks can be registered for a URL that isn't being downloaded. The same block a second time
    // is refused, as the next line checks.
    EXPECT_TRUE(m_manager.addProgressCallBack(block, "http://h/a.mp3"));
    EXPECT_FALSE(m_manager.addProgressCallBack(block, "http://h/a.mp3"));
    m_manager.removeProgress("http://h/a.mp3");
}

TEST_F(XXDownLoadManagerTest, BlockMayStartTheUrlAgainAfterAFailure)
{
    // The count belongs to the handler: the peer's thread answers over a
    // socket, which orders nothing with this frame's end.
    auto served = std::make_shared<std::atomic<int>>(0);
    // The first request is answered with 503 and later ones with data, so the retry can succeed.
    m_peer.route("GET", "/flaky.mp3", [served](const peers::HttpPeerRequest&) {
        return ++*served == 1 ? HttpPeerReply::text("busy", "text/plain", 503)
                             : HttpPeerReply::text("OK-DATA", "application/octet-stream");
    });
    const std::string url = m_peer.url("/flaky.mp3");
    std::vector<Completion> retried;
    auto retry = recordInto(retried);
    std::vector<Completion> first;
    // Restarts the URL from inside its own complete block. The manager must have let go of the
    // failed transfer before it calls the blocks; otherwise the new request would join a dead one
    // and downloadWithUrl would answer false.
    auto firstBlock = XXDownLoadManager::completeBlock(platform::sessionFree(
        [&](const std::string& u, const std::string&, bool complete, const std::optional<XXDownLoadError>&) {
            first.push_back({u, {}, complete, {}});
            // Retrying on failure alone keeps a successful download from starting another.
            if (!complete) {
                EXPECT_TRUE(m_manager.downloadWithUrl(u, nullptr, retry));
            }
        }));
    ASSERT_TRUE(m_manager.downloadWithUrl(url, nullptr, firstBlock));
    ASSERT_TRUE(runUntil([&] { return !retried.empty(); }));
    // The retry registered its own block, so the first one must not be carried over and called
    // again.
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(retried[0].complete);
    EXPECT_EQ(fileText(retried[0].path), "OK-DATA");
}

TEST(XXDownLoadManagerShared, IsOneManager)
{
    // The addresses are compared: both calls must answer the same object, or callers would not
    // share transfers and blocks.
    EXPECT_EQ(&XXDownLoadManager::instance(), &XXDownLoadManager::instance());
}

} // namespace
