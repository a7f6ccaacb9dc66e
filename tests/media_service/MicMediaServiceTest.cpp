// The mic media service against the HTTP services peer and the closed engine:
// media-server lookups with their retries, the "crshall=" reply table, the
// room mic configuration, the start of speaking, and the room screen's side.
#include "MediaTestSupport.h"

#include "ChatRoomVideoP2P/CMicAVConfig.h"
#include "QXVideo/EngineLog.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "media_service/VMMediaWebclientManger.h"
#include "model/VMAVSInfoItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMRoomItem.h"
#include "peers/HttpPeer.h"
#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using namespace media_test;

namespace {

// The room screen as far as this service reaches it: it keeps the latest
// frame of each mic and the media results it was told.
class FakeRoomScreen : public VMMediaWebclientMangerDelegate {
public:
    struct Frame {
        std::vector<char> rgb;
        int32_t width = 0;
        int32_t height = 0;
    };
    void playMicVideo(const char* frame, int32_t width, int32_t height, int32_t index) override
    {
        // A frame without a size leaves the map untouched, so a mic index missing from it
        // afterwards means nothing drawable came for that mic.
        if (width == 0 || height == 0)
            return;
        // The byte count comes from the size alone, three bytes per pixel: 4 x 2 gives 24, so the
        // caller's buffer must hold at least that many. The copy keeps the pixels for checks made
        // after the caller's buffer is gone. A later frame for the same mic replaces the earlier
        // one.
        frames[index] = Frame{std::vector<char>(frame, frame + size_t(width) * size_t(height) * 3), width, height};
    }
    void OnConnectionMediaResult(int32_t result) override { results.push_back(result); }

    std::map<int32_t, Frame> frames;
    std::vector<int32_t> results;
};

// Googletest builds a new fixture for each case, so the peer and the screen start empty every
// time. The service is one shared object that outlives them, which is why it is pointed at them in
// SetUp and detached again in TearDown, and why the cases set the room ID and flags they depend on
// themselves.
class MicMediaServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service().setDelegate(&screen);
        // Both lookup hosts lead to the same peer, whose port is already known because members are
        // constructed before SetUp runs.
        service().setLookupHosts("127.0.0.1:" + std::to_string(peer.port()),
                                 "127.0.0.1:" + std::to_string(peer.port()));
    }
    void TearDown() override
    {
        // The order matters: work already posted runs while this case's screen is still the
        // delegate, so it cannot spill into the next case. The delegate is then cleared before the
        // screen is destroyed with the fixture.
        platform::MainLoop::main().drain();
        service().setDelegate(nullptr);
        service().closeAvsMedia();
    }
    static VMMediaWebclientManger& service() { return VMMediaWebclientManger::defaultWebClient(); }
    // Delivers what the service posted to the main loop.
    void deliver() { platform::MainLoop::main().drain(); }

    peers::HttpPeer peer;
    FakeRoomScreen screen;
};

TEST_F(MicMediaServiceTest, FailedLookupsStopAfterFiveAndReportTen)
{
    // The peer answers with status 200, so it is the body, which has no crshall= part, that makes
    // the lookup count as failed.
    peer.route("GET", "/fcgi_bin/get_multavs_crs_info.fcgi", peers::HttpPeerReply::text("busy", "text/plain", 200));
    service().setCurrentRoomID(1001);
    service().getAvsAdressWithRoomID(1001);
    ASSERT_TRUE(waitFor([&] { return !screen.results.empty(); }, std::chrono::seconds(60)));
    const bool online = VMUitily::defaultUitily().examineNetWorkStatus() != 0;
    // Repeats happen only while the machine has a network.
    EXPECT_EQ(peer.count("/fcgi_bin/get_multavs_crs_info.fcgi"), online ? 5u : 1u);
    // The tries together produce one report, not one for each failure.
    EXPECT_EQ(screen.results, std::vector<int32_t>{10});
    const auto requests = peer.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].query, "id=1001");

    // The next room gets its own five tries.
    screen.results.clear();
    // The peer's log would otherwise still hold the first room's requests, and the count below
    // would be 10 instead of 5 on a machine with a network.
    peer.clearRequests();
    service().setCurrentRoomID(1002);
    service().getAvsAdressWithRoomID(1002);
    ASSERT_TRUE(waitFor([&] { return !screen.results.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(peer.count("/fcgi_bin/get_multavs_crs_info.fcgi"), online ? 5u : 1u);
}

TEST_F(MicMediaServiceTest, GbReplyFillsTheMediaServers)
{
    // Each group holds four fields; the checks below read the port from the second and the name
    // from the fourth. The first name is not ASCII, so it matches the literal below only if the
    // GB18030 text was converted on its way into the list.
    peers::HttpPeerReply reply = peers::HttpPeerReply::text("count=2;crshall={1001,(10.0.0.1,8000,x,主服务器)(10.0.0.2,8001,y,srvB)}");
    reply.gb18030 = true;
    peer.route("GET", "/fcgi_bin/get_multavs_crs_info.fcgi", reply);
    service().setCurrentRoomID(1001);
    service().getAvsAdressWithRoomID(1001);
    // The lookup finishes in its own time, so the case waits for the list to fill before it reads
    // any entry.
    ASSERT_TRUE(waitFor([&] { return service().avsInfoList().size() == 2; }, std::chrono::seconds(10)));
    const auto servers = service().avsInfoList();
    EXPECT_EQ(servers[0]->avsName, "主服务器");
    EXPECT_EQ(servers[0]->voicePort, 8000);
    EXPECT_EQ(servers[1]->avsName, "srvB");
    // A usable reply ends the lookup: no repeat follows it.
    EXPECT_EQ(peer.count("/fcgi_bin/get_multavs_crs_info.fcgi"), 1u);
}

TEST_F(MicMediaServiceTest, CrshallReplies)
{
    struct Row {
        // An empty optional stands for a request that brought no reply at all, which is different
        // from a reply with unusable text.
        std::optional<std::string> reply;
        // Not compared when dropped is set, since the list must then still hold the seeded server.
        std::vector<std::string> servers;  // names kept, in order
        bool reportsTen;
        bool dropped;  // the list is left as it was
        const char* why;
    };
    // A reply can leave no server in two ways. The port that is no number belongs to a reply that
    // is accepted, so the old list is replaced by an empty one; with count=0 the reply is refused
    // and the old list stays.
    const Row rows[] = {
        {"count=2;crshall={7,(1.1.1.1,80,a,one)(2.2.2.2,81,b,two)}", {"one", "two"}, false, false, "two groups"},
        {"count=2;crshall={7,(1.1.1.1,80,one)(2.2.2.2,81,b,two)}", {"two"}, false, false,
         "a three-field group is skipped"},
        {"count=3;crshall={7,(1.1.1.1,80,a,one)(2.2.2.2,81,b,two", {"one"}, false, false,
         "a missing ) ends the parse with what was read"},
        {"count=0;crshall={7,(1.1.1.1,80,a,one)}", {}, true, true, "N below 1"},
        {"count=x;crshall={7,(1.1.1.1,80,a,one)}", {}, true, true, "no number at index 6"},
        {"count=1;crshall={8,(1.1.1.1,80,a,one)}", {}, false, true, "another room's reply is dropped silently"},
        {"count=1;crshall={7,(1.1.1.1,port,a,one)}", {}, false, false, "a port that is no number skips the group"},
        {"count=1;crshall={", {}, false, true, "nothing after the mark: no room id"},
        {"short", {}, true, true, "no crshall= at all"},
        {std::nullopt, {}, true, true, "no reply"},
        {"count=9;crshall={7,(1.1.1.1,80,a,one)}", {"one"}, false, false, "N larger than the groups there are"},
    };
    service().setCurrentRoomID(7);
    for (const Row& row : rows) {
        // Seeding one known server before each row is what tells a dropped reply, which leaves
        // "previous" in place, from an accepted one that yields an empty list.
        service().OnGetRoomAvsAdress(std::string("count=1;crshall={7,(9.9.9.9,1,z,previous)}"));
        screen.results.clear();
        service().OnGetRoomAvsAdress(row.reply);
        // The result 10 reaches the screen through the main loop, so it has to be delivered before
        // the results are counted.
        deliver();
        std::vector<std::string> names;
        for (const auto& s : service().avsInfoList())
            names.push_back(s->avsName);
        if (row.dropped)
            EXPECT_EQ(names, std::vector<std::string>{"previous"}) << row.why;
        else
            EXPECT_EQ(names, row.servers) << row.why;
        EXPECT_EQ(screen.results.size(), row.reportsTen ? 1u : 0u) << row.why;
    }
}

TEST_F(MicMediaServiceTest, RoomConfigurationIsTakenOnlyWhenAwaited)
{
    const std::string config = "hall_id=77\nmic_num=3\nav_property={m1,2;x}{m3;y} big=0\n";
    service().setCurrentRoomID(77);
    // This sets the service's flag alone; no engine is opened here.
    service().setIsOpenAvsSuc(true);
    service().setIsNeedGetRoomMicInfo(false);
    service().OnGetRoomMicCifInfo(config);
    EXPECT_FALSE(service().isGetRoomMicInfo());
    EXPECT_EQ(service().roomMicNum(), 0);

    // Another room's configuration, or a closed engine, is dropped too.
    service().setIsNeedGetRoomMicInfo(true);
    service().OnGetRoomMicCifInfo("hall_id=78\nmic_num=3\n");
    EXPECT_FALSE(service().isGetRoomMicInfo());

    // The same text that was dropped above is taken now that the awaiting flag is up and the
    // hall_id matches the current room.
    service().OnGetRoomMicCifInfo(config);
    EXPECT_TRUE(service().isGetRoomMicInfo());
    // Taking a configuration lowers the awaiting flag, so a further one is dropped until the flag
    // is raised again.
    EXPECT_FALSE(service().isNeedGetRoomMicInfo());
    // The service keeps one more than the mic_num of 3.
    EXPECT_EQ(service().roomMicNum(), 4);
    EXPECT_FALSE(service().isBigVideo());
    service().setIsOpenAvsSuc(false);

    // An empty reply reports 10.
    service().OnGetRoomMicCifInfo(std::string());
    // Neither the awaiting flag nor the engine flag is up at this point, so the report for an
    // empty reply does not depend on them.
    deliver();
    EXPECT_EQ(screen.results, std::vector<int32_t>{10});
}

TEST_F(MicMediaServiceTest, RoomInformationRequestRetriesFourTimes)
{
    peer.fail("GET", "/fcgi_bin/get_hall_info.fcgi", peers::HttpPeerFailure::Refused);
    // The service counts a room's failed requests for as long as the process
    // lives: each run of this case (the program's cases share a process, and
    // a case may run again) asks for a room of its own.
    static int64_t nextRoom = 55;
    const int64_t room = nextRoom++;
    service().setCurrentRoomID(room);
    service().getRoomInfo(room);
    ASSERT_TRUE(waitFor([&] { return !screen.results.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(screen.results, std::vector<int32_t>{10});
    // Five failures are counted: the first request and its four repeats.
    EXPECT_EQ(service().getRoomMicInfoNum(), 5);
}

// Collects the engine's log lines while it exists, so a case can check which calls reached the
// engine and in what order. The sink holds a pointer to this object, so the destructor must remove
// it before the lock and the lines go away. The lock lets lines arrive from one thread while
// another searches.
struct EngineLines {
    std::mutex lock;
    std::vector<std::string> lines;
    EngineLines()
    {
        cohost::SetEngineLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(line);
        });
    }
    ~EngineLines() { cohost::SetEngineLogSink({}); }
    // Index of the first line holding text at or after `from`; -1 when none.
    int find(const std::string& text, int from = 0)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (size_t i = size_t(from); i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return int(i);
        return -1;
    }
};

TEST_F(MicMediaServiceTest, StartOnTheClosedEngineBeginsThenStopsAndAnswersNo)
{
    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = 42;
    VMRoomItem roomItem;
    roomItem.ID = 5000;
    user->setUpCurrentRoomItemWithRoomItem(roomItem);
    // The service finds the room and its mic list through the web client's current user, so this
    // must be in place before speaking is started.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);

    EngineLines engine;
    // An empty mic list: no engine call at all.
    EXPECT_FALSE(service().startLiveZovuSpeaker());
    EXPECT_EQ(engine.find("BeginSpeak"), -1);

    auto room = user->currentRoomItem();
    {
        // The list is shared with the service, so entries are added under its own lock.
        std::lock_guard<std::mutex> guard(room->micListLock);
        room->micList.push_back(std::make_shared<VMMicInfoItem>(0, true, 0, 0, 0, 0, 0));
        // The live speaker is started on mic 1; entry 0 alone would not provide it.
        room->micList.push_back(std::make_shared<VMMicInfoItem>(1, true, 0, 0, 0, 0, 0));
    }
    EXPECT_FALSE(service().startLiveZovuSpeaker());
    const int begin = engine.find("TEST_INTERFACE -- BeginSpeak Failed");
    ASSERT_GE(begin, 0);
    // The search starts at the failure line itself, so a greater index means the stop was logged
    // after the refused begin.
    EXPECT_GT(engine.find("CChatRoomVideo::StopSpeak  停止发言 !", begin), begin);
    EXPECT_FALSE(service().isStartSpeaker());
    EXPECT_FALSE(service().isOnlyMusic());
    // The web client outlives the case and would otherwise keep this user for the cases that
    // follow.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
}

TEST_F(MicMediaServiceTest, StopSpeakerWhileNotSpeakingOnlyLogs)
{
    EngineLines engine;
    service().stopSpeaker();
    EXPECT_EQ(engine.find("StopSpeak"), -1);
}

TEST_F(MicMediaServiceTest, SpeakerTypes)
{
    struct Row {
        int32_t type;
        bool onlyMusicAfter;
    };
    service().setIsOnlyMusic(false);
    // The flag carries over from row to row, so their order matters: type 2 comes a second time to
    // raise the flag again, giving type 1 something to clear.
    const Row rows[] = {{2, true}, {3, true}, {0, false}, {2, true}, {1, false}, {-1, false}};
    for (const Row& row : rows) {
        service().setSpeakerType(row.type);
        EXPECT_EQ(service().isOnlyMusic(), row.onlyMusicAfter) << row.type;
    }
}

TEST_F(MicMediaServiceTest, MicTableAndSwitchesOnAClosedEngine)
{
    const auto mics = service().avsMicInfoList();
    ASSERT_EQ(mics.size(), 14u);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(mics[size_t(i)]->micIndex, i);
        ASSERT_TRUE(mics[size_t(i)]->speakerUserItem());
        EXPECT_EQ(mics[size_t(i)]->speakerUserItem()->ID, 0);
    }
    EngineLines engine;
    // Before the speaker list, nothing reaches the engine.
    service().setIsQueryAvsSuc(false);
    // Index 20 lies outside the table of 14, whose indexes run from 0 to 13.
    service().closeVideoMicOfIndex(20);
    EXPECT_EQ(engine.find("SuspendVideo"), -1);
    // Above 13 it reaches the engine only inside a room.
    service().setIsQueryAvsSuc(true);
    service().setCurrentRoomID(0);
    service().closeVideoMicOfIndex(20);
    EXPECT_EQ(engine.find("SuspendVideo"), -1);
    service().setCurrentRoomID(9);
    service().closeVideoMicOfIndex(20);
    // The engine's complaint about the unknown mic is the proof that the call arrived. The same
    // search found nothing after the two earlier calls, so the line belongs to this one.
    EXPECT_GE(engine.find("CChatRoomVideo::SuspendVideo 指定的麦:20 不存在。"), 0);
    service().setIsQueryAvsSuc(false);
}

TEST_F(MicMediaServiceTest, MicVideoReachesTheRoomScreen)
{
    const std::vector<char> rgb(4 * 2 * 3, 7);
    // The service takes the mic index before width and height, while the screen takes it last:
    // this is mic 3 with a frame of 4 x 2. The frame is handed over within the call, so no
    // delivery through the main loop is needed before the checks.
    service().playMicVideo(rgb.data(), int32_t(rgb.size()), 3, 4, 2);
    service().playMicVideo(rgb.data(), 0, 5, 0, 2);  // no size: ignored by the screen
    ASSERT_EQ(screen.frames.count(3), 1u);
    EXPECT_EQ(screen.frames[3].width, 4);
    EXPECT_EQ(screen.frames[3].rgb.size(), rgb.size());
    EXPECT_EQ(screen.frames.count(5), 0u);
}

// A screen that clears itself as the delegate while an engine thread is
// handing it a frame is not called once the clearing has returned: the
// clearing waits for that frame, so the screen may then be freed.
TEST_F(MicMediaServiceTest, ClearingTheDelegateWaitsForAFrameBeingHandedOver)
{
    struct SlowScreen : VMMediaWebclientMangerDelegate {
        // A promise can be fulfilled once, so this screen can take a single frame; a second would
        // throw.
        std::promise<void> entered;
        std::shared_future<void> release;
        std::atomic<bool> inside{false};
        void playMicVideo(const char*, int32_t, int32_t, int32_t) override
        {
            inside = true;
            entered.set_value();
            release.wait();
            // Cleared as the last step before returning, so a delegate change that did not wait
            // for the frame would still find it true.
            inside = false;
        }
    };
    std::promise<void> letGo;
    SlowScreen slow;
    slow.release = letGo.get_future().share();
    service().setDelegate(&slow);
    const std::vector<char> rgb(4 * 2 * 3, 7);
    std::thread engine([&] { service().playMicVideo(rgb.data(), int32_t(rgb.size()), 2, 4, 2); });
    // The clearing must not start before the frame is inside the screen. If it came first, the
    // frame would find no delegate and there would be nothing to wait for.
    slow.entered.get_future().wait();
    std::atomic<bool> cleared{false};
    // Starts as true so that the final check passes only if the screen thread has stored false. It
    // needs no atomic because it is read after that thread is joined.
    bool insideWhenCleared = true;
    std::thread screenThread([&] {
        service().setDelegate(nullptr);
        insideWhenCleared = slow.inside;
        cleared = true;
    });
    // The clearing does not return while the frame is still being handed over.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(cleared);
    // The frame must be released before the joins: the engine thread waits for this promise and
    // the screen thread waits for the frame, so joining first would hang.
    letGo.set_value();
    engine.join();
    screenThread.join();
    EXPECT_TRUE(cleared);
    EXPECT_FALSE(insideWhenCleared);
    // Makes the fixture's screen the delegate again before the local one goes out of scope.
    service().setDelegate(&screen);
}

TEST(MicConfigParser, Texts)
{
    struct Row {
        const char* text;
        int32_t answer;
        // The sum over all groups read, each giving its commas before the semicolon plus one:
        // {m3,4,5;y} has two commas and gives 3.
        uint32_t count;
        // Without a big= in the text the answer is 1 once a group was read. When no group is found
        // it is 0, even if the text says big=1.
        uint8_t big;
        const char* why;
    };
    // The second group begins 2008 characters in, beyond the limit; had it been read, the count
    // would be 3 instead of 2.
    const std::string longText = "{m1,2;a}" + std::string(2000, 'x') + "{m3;b}";
    // Each group is 8 characters long, so 200 of them make 1600 characters, of which 1024 / 8 =
    // 128 groups fit. Unlimited reading would give 400 rather than 256. Both strings must outlive
    // the table, which keeps bare pointers to their text.
    const std::string manyGroups = [] {
        std::string t;
        for (int i = 0; i < 200; ++i)
            t += "{m1,2;a}";
        return t;
    }();
    const Row rows[] = {
        {"big=0{m1,2;x,y}", 1, 2, 0, "one comma before the semicolon; big=0"},
        {"big=1 no groups here", 0, 0, 0, "no {m"},
        {" { m 1 , 2 ; x } big = 0", 1, 2, 0, "spaces anywhere are ignored"},
        {"{m1,2;x}{m3,4,5;y}", 1, 5, 1, "two groups: 2 + 3, big by default"},
        {"{m1,2;x}{m3,4", 1, 2, 1, "a group without its } is not read"},
        {"{m1,2;x}}}{m3;y}", 1, 2, 1, "a } before its { ends the groups"},
        {"{m1,2,3}", 1, 3, 1, "no semicolon: the commas of the whole group"},
        {longText.c_str(), 1, 2, 1, "only the first 1024 characters after {m are read"},
        {manyGroups.c_str(), 1, 256, 1, "1024 characters hold 128 whole groups of 2"},
        {"", 0, 0, 0, "empty text"},
    };
    for (const Row& row : rows) {
        cohost::CMicAVConfig parser;
        // The value 99 is not expected in any row, so a 0 below shows that the parser wrote the
        // result. Empty text is answered that way, while a null pointer leaves both outputs alone.
        uint32_t count = 99;
        uint8_t big = 99;
        EXPECT_EQ(parser.InitAVConfigParam(row.text, &count, &big), row.answer) << row.why;
        EXPECT_EQ(count, row.count) << row.why;
        EXPECT_EQ(big, row.big) << row.why;
    }
    cohost::CMicAVConfig parser;
    uint32_t count = 99;
    uint8_t big = 99;
    EXPECT_EQ(parser.InitAVConfigParam(nullptr, &count, &big), 0);
    EXPECT_EQ(count, 99u);  // untouched
    EXPECT_EQ(big, 99);
}

} // namespace
