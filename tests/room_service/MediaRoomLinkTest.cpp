// What the mic media service hands up to the room client through the media
// link reaches the room screen: a media server's new round-trip time.
#include "RoomTestSupport.h"

#include "media_service/VMMediaWebclientManger.h"
#include "model/VMAVSInfoItem.h"
#include "model/VMRoomItem.h"

#include <thread>

using namespace room_test;

namespace {

// Makes room 42 current, with two media servers and the recording screen as the client's delegate.
// The servers share port 8000 and differ in address, so a row can miss on address or on port
// alone.
class MediaRoomLinkTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        client->setDelegate(screen);
        VMRoomItem room;
        room.ID = 42;
        user->setUpCurrentRoomItemWithRoomItem(room);
        auto current = user->currentRoomItem();
        std::lock_guard lock(current->avsInfoListLock);
        current->avsInfoList.push_back(std::make_shared<VMAVSInfoItem>("north", "10.0.0.9", 8000));
        current->avsInfoList.push_back(std::make_shared<VMAVSInfoItem>("south", "10.0.0.10", 8000));
    }
};

} // namespace

TEST_F(MediaRoomLinkTest, ANewRoundTripTimeReachesTheRoomScreenOnTheMainThread)
{
    struct Row {
        int32_t rtt;
        const char* address;
        uint16_t port;
        const char* heard;  // nullptr: nothing
        const char* why;
    };
    // The rows build on each other: the second is silent only because the first left 37 behind.
    // The last three use 50, a time neither server has had, so their silence comes from the failed
    // match and not from an unchanged value.
    const Row rows[] = {
        {37, "10.0.0.9", 8000, "OnCalcTRR north 37", "a known server's first time"},
        {37, "10.0.0.9", 8000, nullptr, "the same time again is no change"},
        {41, "10.0.0.9", 8000, "OnCalcTRR north 41", "a changed time"},
        {12, "10.0.0.10", 8000, "OnCalcTRR south 12", "the other server"},
        {50, "10.0.0.9", 8001, nullptr, "another port: no server of the room"},
        {50, "10.0.0.11", 8000, nullptr, "an unknown address"},
        {50, nullptr, 8000, nullptr, "no address"},
    };
    auto& media = VMMediaWebclientManger::defaultWebClient();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        markHeard();
        // From another thread, as the engine's receive thread reports it.
        std::thread([&] { media.OnCalcTRR(row.rtt, row.address, row.port); }).join();
        // The join means the report has been made by now; pumping lets this thread deliver what
        // was posted to it.
        pump();
        const auto heard = withPrefix(heardSince(), "OnCalcTRR");
        if (row.heard)
            EXPECT_EQ(heard, std::vector<std::string>{row.heard});
        else
            EXPECT_TRUE(heard.empty());
    }
    // Goes through everything heard in all rows and checks that each time arrived on the test's
    // own thread, though every one was reported from another.
    for (const Heard& h : screen->heard())
        if (h.text.rfind("OnCalcTRR", 0) == 0) {
            EXPECT_EQ(h.thread, std::this_thread::get_id()) << h.text;
        }
}
