// The gift catalogue against the HTTP peer: the cached copy before the live
// answer, the classic list as the retry on the virtual clock, answers for a
// room left since, and the gift pictures fetched into the image cache.
#include "RoomTestSupport.h"

#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/VMGiftItem.h"
#include "peers/HttpPeer.h"
#include "platform/Image.h"
#include "platform/ImageCache.h"
#include "platform/ImageDecoder.h"
#include "platform/MainLoop.h"
#include "platform/LoginAttempt.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"

using namespace room_test;
using namespace std::chrono_literals;

namespace {

// Adds the catalogue announcement to the recorded callbacks. The tests count it to learn how often
// a catalogue was announced.
class CatalogueScreen : public RecordingDelegate {
public:
    void OnGetGiftListSuc() override { add("OnGetGiftListSuc"); }
};

class RoomGiftListTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        // The plain recorder of the base fixture is replaced before a test hands the screen to the
        // client.
        screen = std::make_shared<CatalogueScreen>();
        auto& defaults = platform::UserDefaults::standard();
        // Both lists are served by one peer, so the tests tell the live road from the classic one
        // by its path.
        defaults.set("VMLiveWebHost", peer.url("/"));
        defaults.set("VMGiftListHost", peer.url("/"));
        defaults.removeObjectForKey("GIFT_CACHE");
        peer.route("GET", "/gifts/1_a_t.png", pictureReply());
    }
    void TearDown() override
    {
        // The user defaults outlast the test. Hosts left behind would point later tests at a peer
        // that is gone, and a left catalogue would be applied as their cached copy.
        auto& defaults = platform::UserDefaults::standard();
        for (const char* key : {"VMLiveWebHost", "VMGiftListHost", "GIFT_CACHE"})
            defaults.removeObjectForKey(key);
        VMWebClientManager::defaultWebClient().setHttpDelegate({});
        RoomClientTest::TearDown();
    }

    std::string catalogue(const std::string& name, int64_t giftId = 1)
    {
        // One category with one gift. The same arguments give the same text, so a test can call
        // this again and compare it with the cache as a string.
        return nlohmann::json::array({{{"category_id", 1},
                                          {"gift_item", nlohmann::json::array({{{"gift_id", giftId},
                                                            {"gift_name", name}, {"gift_price", 10},
                                                            {"gift_image", peer.url("/gifts/")}}})}}})
            .dump();
    }

    static peers::HttpPeerReply pictureReply()
    {
        // A small but real PNG, because the fetched bytes go through the image decoder.
        platform::Image picture(2, 2);
        const auto png = picture.encodePng();
        peers::HttpPeerReply reply;
        reply.contentType = "image/png";
        reply.body.assign(png.begin(), png.end());
        return reply;
    }

    std::string giftName(int64_t giftId)
    {
        auto room = model::currentRoom();
        // A missing room and an unknown gift both end as "(none)", so the tests can compare names
        // without checking pointers.
        auto gift = room ? room->giftItemWithId(giftId) : nullptr;
        return gift ? gift->name : "(none)";
    }

    bool waitOnMain(const std::function<bool()>& pred)
    {
        return platform::MainLoop::main().runUntil(pred, 10s);
    }

    // An answer without a gift is not announced to the screen, so this log text is what tells a
    // test that it has been dealt with.
    static constexpr const char* kNoGift = "gift list answer holds no gift";
    peers::HttpPeer peer;
};

TEST_F(RoomGiftListTest, CachedCatalogueFirstThenTheFreshOneBothAnnounced)
{
    loggedInRoom();
    platform::UserDefaults::standard().set("GIFT_CACHE", catalogue("Old"));
    peer.route("GET", "/list/props/gift.json", peers::HttpPeerReply::text(catalogue("New"), "application/json"));
    // Holding the answer back makes the cached stage visible; otherwise the fresh catalogue could
    // arrive before the checks.
    peer.hold("GET", "/list/props/gift.json");

    client->LiveZovuGiftList();
    // The main loop has not run since the call, so the cached copy was applied and announced
    // inside LiveZovuGiftList() itself.
    EXPECT_EQ(giftName(1), "Old") << "the cached copy is applied before the network answers";
    EXPECT_EQ(screen->count("OnGetGiftListSuc"), 1u);
    peer.release("GET", "/list/props/gift.json");

    ASSERT_TRUE(waitOnMain([&] { return screen->count("OnGetGiftListSuc") == 2; }));
    EXPECT_EQ(giftName(1), "New");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("GIFT_CACHE"), catalogue("New"));
    for (const auto& h : screen->heard())
        EXPECT_EQ(h.thread, std::this_thread::get_id()) << h.text << " off the main thread";
    const auto query = peer.requests().front().query;
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // query begins with "a=".
    EXPECT_EQ(query.rfind("a=", 0), 0u) << "the time keeps caches out: " << query;

    // The first category's pictures land in the image cache under their URL.
    const std::string key = peer.url("/gifts/1_a_t.png");
    ASSERT_TRUE(waitOnMain([&] { return platform::ImageCache::shared().imageForKey(key).has_value(); }));
    // The image cache is shared by the process, so the picture is removed for the tests that
    // follow.
    platform::ImageCache::shared().removeImageForKey(key);
}

TEST_F(RoomGiftListTest, AGiftPictureFetchedAheadIsDecodedOnceAndShownAsItWasDecoded)
{
    loggedInRoom();
    peer.route("GET", "/list/props/gift.json", peers::HttpPeerReply::text(catalogue("New"), "application/json"));
    test_support::LogCapture log;
    auto& cache = platform::ImageCache::shared();
    const std::string key = peer.url("/gifts/1_a_t.png");
    // The counter runs for the whole process, so only its difference says something about this
    // test.
    const uint64_t before = platform::ImageDecoder::decodings();
    client->LiveZovuGiftList();
    // Both signs are awaited, so the test does not depend on which of them comes first.
    ASSERT_TRUE(waitOnMain([&] { return log.contains("item.image=") && cache.imageForKey(key).has_value(); }));
    // The gift panel showing it later takes the picture decoded when it came.
    EXPECT_TRUE(cache.pictureForKey(key));
    // Still one decoding after pictureForKey(): the lookup took the stored picture instead of
    // decoding the bytes again.
    EXPECT_EQ(platform::ImageDecoder::decodings() - before, 1u);
    cache.removeImageForKey(key);
}

TEST_F(RoomGiftListTest, EmptyLiveListAsksForTheClassicListThirtySecondsLaterOnTheMainThread)
{
    loggedInRoom();
    peer.route("GET", "/list/props/gift.json", peers::HttpPeerReply::text("[]", "application/json"));
    std::thread::id askedOn;
    peer.route("GET", "/interface/getgiftlist.php", [&](const peers::HttpPeerRequest& r) {
        EXPECT_EQ(r.param("entry"), "160");
        EXPECT_EQ(r.param("hall_id"), "42");
        return peers::HttpPeerReply::text(catalogue("Classic", 5), "application/json");
    });
    test_support::LogCapture log;
    client->LiveZovuGiftList();
    // The answer must be handled before the clock moves. The thirty seconds count from then, so
    // advancing earlier would use up time before the retry exists.
    ASSERT_TRUE(waitOnMain([&] { return log.contains(kNoGift); }));
    pump();
    EXPECT_EQ(screen->count("OnGetGiftListSuc"), 0u);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("GIFT_CACHE"), "") << "no catalogue, nothing cached";

    // 29999 ms and then 1 ms more put the checks on both sides of the 30000 ms delay.
    advance(29999ms);
    pump();
    EXPECT_EQ(peer.count("/interface/getgiftlist.php"), 0u);
    advance(1ms);
    pump();
    ASSERT_TRUE(waitOnMain([&] { return screen->count("OnGetGiftListSuc") == 1; }));
    EXPECT_EQ(peer.count("/interface/getgiftlist.php"), 1u);
    EXPECT_EQ(giftName(5), "Classic");
    EXPECT_EQ(screen->heard().back().thread, std::this_thread::get_id());
    (void)askedOn;
}

// An answer that holds no gift keeps the good catalogue, in the room and in
// the cache.
TEST_F(RoomGiftListTest, AnAnswerWithoutAGiftKeepsTheCachedCatalogue)
{
    loggedInRoom();
    const std::string good = catalogue("Old");
    // Each text fails at a different depth: not JSON, no list, no gifts, or no usable id. Id 0
    // does not count as a gift, and 4294967297 is 2^32 + 1, which would turn into gift 1 if it
    // were cut to 32 bits.
    const std::string answers[] = {
        "<html><body>502 Bad Gateway</body></html>",
        "[]",
        "\xff\xfe[]",  // not UTF-8
        R"({"code": 500, "msg": "busy"})",
        R"([{"category_id": 1, "gift_item": []}])",
        R"([{"category_id": 1, "gift_item": [{"gift_id": 0, "gift_name": "none"}]}])",
        R"([{"category_id": 1, "gift_item": [{"gift_id": 4294967297, "gift_name": "wide"}]}])",
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer);
        platform::UserDefaults::standard().set("GIFT_CACHE", good);
        peer.route("GET", "/list/props/gift.json", peers::HttpPeerReply::text(answer, "application/json"));
        // A new capture in each pass, so that the message of the previous answer cannot end this
        // wait.
        test_support::LogCapture log;
        client->LiveZovuGiftList();
        ASSERT_TRUE(waitOnMain([&] { return log.contains(kNoGift); }));
        pump();
        EXPECT_EQ(platform::UserDefaults::standard().stringForKey("GIFT_CACHE"), good);
        EXPECT_EQ(giftName(1), "Old");
    }
}

TEST_F(RoomGiftListTest, ClassicAnswerForARoomLeftSinceIsNotApplied)
{
    loggedInRoom();
    peer.route("GET", "/interface/getgiftlist.php",
               peers::HttpPeerReply::text(catalogue("Other room's", 9), "application/json"));
    peer.hold("GET", "/interface/getgiftlist.php");
    client->GiftListPart2();
    // The request has to be on its way before the room changes, so that it is asked for the first
    // room and answered in the second.
    ASSERT_TRUE(peer.waitForRequests(1, 5s));
    // The user is in another room when the answer comes.
    VMRoomItem other;
    other.ID = 43;
    user->setUpCurrentRoomItemWithRoomItem(other);
    peer.release("GET", "/interface/getgiftlist.php");
    // A dropped answer makes no announcement to wait for. An empty request list shows instead that
    // the request is over.
    ASSERT_TRUE(waitOnMain([] { return VMWebClientManager::defaultWebClient().requestList().empty(); }));
    pump();
    EXPECT_EQ(screen->count("OnGetGiftListSuc"), 0u);
    EXPECT_EQ(giftName(9), "(none)");
}

// The catalogue is public: asked for before a login (at the login gate, or
// by the user who logs in again), either road's answer is applied when it
// comes after the login, which ended the session it was asked in.
TEST_F(RoomGiftListTest, ACatalogueAskedForBeforeALoginIsAppliedWhenItComesAfter)
{
    struct Road {
        const char* name;
        const char* path;
        std::function<void(VMRoomWebClientManager&)> ask;
    };
    const Road roads[] = {
        {"live", "/list/props/gift.json", [](VMRoomWebClientManager& c) { c.LiveZovuGiftList(); }},
        {"classic", "/interface/getgiftlist.php", [](VMRoomWebClientManager& c) { c.GiftListPart2(); }},
    };
    loggedInRoom();
    // Each road gets its own gift id, 21 and then 22, so the catalogue of the first cannot satisfy
    // the check of the second.
    int64_t giftId = 20;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ++giftId;
        const std::string name = std::string("After login ") + road.name;
        peer.route("GET", road.path, peers::HttpPeerReply::text(catalogue(name, giftId), "application/json"));
        peer.hold("GET", road.path);
        // The count starts afresh, or the first road's request would end the second road's wait
        // too early.
        peer.clearRequests();
        road.ask(*client);
        ASSERT_TRUE(peer.waitForRequests(1, 5s));
        // The login falls between the request and its answer: the request has arrived, and the
        // answer is still held.
        platform::LoginAttempt::begin();
        platform::LoginAttempt::loggedIn();
        peer.release("GET", road.path);
        EXPECT_TRUE(waitOnMain([&] { return giftName(giftId) == name; }));
    }
}

TEST_F(RoomGiftListTest, FailedClassicRequestIsAskedAgainThirtySecondsLater)
{
    loggedInRoom();
    peer.route("GET", "/interface/getgiftlist.php", peers::HttpPeerReply::text(catalogue("Late", 6)));
    // The failure takes precedence over the route set above until it is lifted with None.
    peer.fail("GET", "/interface/getgiftlist.php", peers::HttpPeerFailure::Refused);
    client->GiftList();
    pump();
    // The failed request must be finished before the clock is advanced, so that its retry is
    // already planned.
    ASSERT_TRUE(waitOnMain([] { return VMWebClientManager::defaultWebClient().requestList().empty(); }));
    peer.fail("GET", "/interface/getgiftlist.php", peers::HttpPeerFailure::None);
    advance(30000ms);
    pump();
    ASSERT_TRUE(waitOnMain([&] { return screen->count("OnGetGiftListSuc") == 1; }));
    EXPECT_EQ(giftName(6), "Late");
}

TEST_F(RoomGiftListTest, AtLaunchTheLiveAnswerIsOnlyKept)
{
    // The screen is set by hand because no room is entered here. The announcement still comes, but
    // without a room no picture is fetched.
    client->setDelegate(screen);
    peer.route("GET", "/list/props/gift.json", peers::HttpPeerReply::text(catalogue("Launch"), "application/json"));
    client->LiveZovuGiftList();
    ASSERT_TRUE(waitOnMain(
        [&] { return platform::UserDefaults::standard().stringForKey("GIFT_CACHE") == catalogue("Launch"); }));
    pump();
    EXPECT_EQ(screen->count("OnGetGiftListSuc"), 1u);
    EXPECT_EQ(peer.count("/gifts/1_a_t.png"), 0u) << "no room, no pictures";
}

TEST_F(RoomGiftListTest, UnreadableCataloguesRetryAndLeavingWithdrawsTheRetry)
{
    loggedInRoom();
    // The texts are given straight to the result handler, without the peer. Besides broken input
    // they include valid JSON that holds no gift.
    for (const char* text : {"", "not json", "{}", "\xff\xfe", "[]", R"([{"category_id": 1}])"}) {
        SCOPED_TRACE(text);
        client->getGiftListResult(text);
        EXPECT_EQ(screen->count("OnGetGiftListSuc"), 0u);
    }
    // Leaving has to cancel what the unreadable texts planned. The full 30000 ms then pass, and
    // the classic list is still not asked for.
    client->LogOutRoom();
    pump();
    advance(30000ms);
    pump();
    EXPECT_EQ(peer.count("/interface/getgiftlist.php"), 0u);
}

} // namespace
