// The demo world's figures as its web services answer them, driven by
// cpp-httplib's own client: the exchange page and the withdrawal summary
// show what the user earned (辉晶), not the coins he holds, and the level
// service answers the wealth level the room server last announced; the
// gift catalogue gives a gift's receiver the share the room credits him.
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace peers {
namespace {

class WorldFigures : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer.serve(serviceRoutes(world));
        client.set_read_timeout(std::chrono::seconds(10));
    }
    // A form request of the account, as the client signs them.
    nlohmann::json post(const std::string& path, std::string form)
    {
        form += "&user_id=" + std::to_string(ServiceWorld::kAccountId) + "&token="
                + world->tokenOf(ServiceWorld::kAccountId);
        auto answer = client.Post(path, form, "application/x-www-form-urlencoded");
        if (!answer)
            return {};
        return nlohmann::json::parse(answer->body, nullptr, false);
    }

    std::shared_ptr<ServiceWorld> world = std::make_shared<ServiceWorld>();
    HttpPeer peer;
    httplib::Client client{"127.0.0.1", peer.port()};
};

TEST_F(WorldFigures, TheExchangePageAndTheWithdrawalSummaryShowTheEarnings)
{
    const int64_t me = ServiceWorld::kAccountId;
    ASSERT_EQ(world->balance(me), ServiceWorld::kStartBalance);
    EXPECT_EQ(world->earnings(me), 0);
    EXPECT_EQ(world->creditEarnings(me, 420), 420);
    EXPECT_EQ(world->creditEarnings(me, 0), 420);
    EXPECT_EQ(world->creditEarnings(me, -5), 420) << "a debit is no earning";

    auto page = client.Get("/withdrawals.html?a=1.0&uid=" + std::to_string(me));
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("辉晶：420"), std::string::npos) << page->body;
    EXPECT_EQ(page->body.find(std::to_string(ServiceWorld::kStartBalance)), std::string::npos)
        << "the page shows the coin balance:\n"
        << page->body;

    const auto summary = post("/paycenter/withdrawcash/index.html", "a=1");
    ASSERT_TRUE(summary.is_object());
    EXPECT_EQ(summary["data"]["info"]["myVirtualIn"], 420) << summary.dump();
    EXPECT_EQ(summary["data"]["info"]["myVirtualOut"], 420) << summary.dump();
}

// The contribution list and the exchange page are of one figure: the givers
// the list names gave what the page counts, and no one is listed before
// anyone gave.
TEST_F(WorldFigures, TheContributionListAddsUpToTheExchangePage)
{
    const int64_t me = ServiceWorld::kAccountId;
    const auto list = [&] {
        auto page = client.Get("/frontend/web/index.php?r=rankinglist/contribution&user_id=" + std::to_string(me));
        return page ? page->body : std::string();
    };
    const std::string none = list();
    EXPECT_NE(none.find("还没有人为你贡献辉晶"), std::string::npos) << none;
    EXPECT_EQ(none.find("— "), std::string::npos) << none;

    const auto& viewers = world->viewers();
    world->creditEarnings(me, 300, viewers.at(0).id);
    world->creditEarnings(me, 500, viewers.at(1).id);
    world->creditEarnings(me, 100, viewers.at(0).id);
    const std::string given = list();
    const auto first = given.find("1. " + viewers.at(1).name + " — 500 辉晶");
    const auto second = given.find("2. " + viewers.at(0).name + " — 400 辉晶");
    EXPECT_NE(first, std::string::npos) << given;
    EXPECT_NE(second, std::string::npos) << given;
    EXPECT_LT(first, second);
    auto exchange = client.Get("/withdrawals.html?uid=" + std::to_string(me));
    ASSERT_TRUE(exchange);
    EXPECT_NE(exchange->body.find("辉晶：900"), std::string::npos) << exchange->body;
}

TEST_F(WorldFigures, TheLevelServiceAnswersTheLevelTheRoomAnnounced)
{
    const int64_t viewer = world->viewers().at(1).id;
    const auto level = [&] {
        const auto answer = post("/userinfo/getuserinfo/getlevle.html", "uid=" + std::to_string(viewer));
        return answer.is_object() ? answer["data"].value("consumelevle", -1) : -1;
    };
    EXPECT_EQ(level(), 1);
    world->setWealthLevel(viewer, 4);
    EXPECT_EQ(world->wealthLevel(viewer), 4);
    EXPECT_EQ(level(), 4);
    world->setWealthLevel(viewer, 0);  // no level: kept as it was
    EXPECT_EQ(level(), 4);
}

// The room credits a gift's receiver its whole worth (price times count),
// and the client tells the receiving anchor his share as the catalogue's
// "div" of that worth: a share of nothing had the anchor told he got 0.
TEST_F(WorldFigures, TheGiftCatalogueGivesTheReceiverTheWholeWorthTheRoomCredits)
{
    for (const char* path : {"/list/props/gift.json", "/interface/getgiftlist.php"}) {
        auto answer = client.Get(path);
        ASSERT_TRUE(answer) << path;
        const auto catalogue = nlohmann::json::parse(answer->body, nullptr, false);
        ASSERT_TRUE(catalogue.is_array() && !catalogue.empty()) << answer->body;
        size_t gifts = 0;
        for (const auto& category : catalogue)
            for (const auto& gift : category.at("gift_item")) {
                ++gifts;
                EXPECT_EQ(gift.at("div"), 1) << path << ": " << gift.dump();
            }
        EXPECT_EQ(gifts, world->gifts().size()) << path;
    }
}

} // namespace
} // namespace peers
