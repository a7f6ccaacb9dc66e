// The room time of a newly registered account: a stay runs from the room
// login's success to the leave, and what the stays add up to reaches the
// statistics host of the demo world's HTTP services at the next report.
#include "RoomTestSupport.h"

#include "foundation/VMUitily.h"
#include "model/VMCurrentUserItem.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "web_api/ServerURL.h"
#include "web_api/VMPromotionManager.h"

#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"

using namespace std::chrono_literals;
using room_test::RoomClientTest;

namespace {

class RoomOnlineTime : public RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        m_peer.serve(peers::serviceRoutes(std::make_shared<peers::ServiceWorld>()));
        ServerURL::setStatisticsHost("127.0.0.1:" + std::to_string(m_peer.port()));
        VMUitily::defaultUitily().setNetWorkStatusOverride(1);
        manager().setValidTime(0);
        manager().setStartDate(std::nullopt);
    }
    void TearDown() override
    {
        manager().setValidTime(0);
        manager().setStartDate(std::nullopt);
        VMUitily::defaultUitily().setNetWorkStatusOverride(std::nullopt);
        ServerURL::setStatisticsHost("");
        RoomClientTest::TearDown();
    }
    static VMPromotionManager& manager() { return VMPromotionManager::defaultManager(); }

    // A room stay that, by its start date, lasted this long.
    void stay(std::chrono::seconds length)
    {
        loggedInRoom();
        if (auto start = manager().startDate())
            manager().setStartDate(*start - length);
        client->LogOutRoom();
    }

    peers::HttpPeer m_peer;
};

TEST_F(RoomOnlineTime, StaysOfANewAccountAddUpAndAreReportedOnce)
{
    user->isNew = true;
    loggedInRoom();
    EXPECT_TRUE(manager().startDate().has_value()) << "the room login's success opens the stay";
    client->LogOutRoom();
    EXPECT_FALSE(manager().startDate().has_value()) << "leaving closes it";

    manager().setValidTime(0);
    stay(30s);
    stay(15s);
    EXPECT_NEAR(manager().validTime(), 45, 1);

    manager().sendPromotion(false);
    ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    const auto sent = m_peer.requests().front();
    EXPECT_EQ(sent.path, "/extend.php");
    EXPECT_EQ(sent.param("ontime"), "45");
    EXPECT_EQ(sent.param("userid"), std::to_string(user->ID));
    EXPECT_TRUE(platform::MainLoop::main().runUntil([] { return manager().validTime() == 0; }, 5s));
}

TEST_F(RoomOnlineTime, AnOlderAccountsStaysCountNothing)
{
    user->isNew = false;
    stay(30s);
    EXPECT_EQ(manager().validTime(), 0);
    manager().sendPromotion(false);
    platform::MainLoop::main().runUntil([] { return false; }, 100ms);
    EXPECT_EQ(m_peer.count("/extend.php"), 0u);
}

} // namespace
