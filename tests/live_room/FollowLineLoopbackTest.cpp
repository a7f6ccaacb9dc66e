// A follow from the user card in a room, against the loopback web services
// and room server: the private line that tells the followed user reaches the
// room server only for a follow the service made, once; a follow refused or
// never answered leaves the card unfollowed and says it failed.
#include "PanelFixture.h"
#include "RoomScreenLoopbackFixture.h"

#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMDirectUserInfoView.h"
#include "model/VMCurrentRoomItem.h"
#include "peers/HttpPeer.h"
#include "peers/PeerText.h"
#include "peers/RoomRecords.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"
#include "platform/HttpInFlight.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "web_api/NSObjectHTTP.h"
#include "web_api/ServerURL.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kFollowLine = "我偷偷地关注了你~~!!";
constexpr const char* kFailureToast = "网络连接失败，请检查网络设置";
// A user of the world, in the room.
constexpr int64_t kFollowed = 2001;

struct Answer {
    const char* name;
    peers::HttpPeerFailure failure;
    bool made;
    // The follow's deadline. Held past it, an answer is a time-out whatever it
    // says, so only the row of a follow never answered holds it that short;
    // the others must outlast the hold on a loaded machine.
    std::chrono::milliseconds deadline;
};

void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.name; }

class FollowLine : public live_room_test::RoomScreenLoopback, public ::testing::WithParamInterface<Answer> {
protected:
    void SetUp() override
    {
        RoomScreenLoopback::SetUp();
        // The card's pictures, which size its buttons.
        ui::UIImage::clearNamedCache();
        ui::UIImage::setBundle(&live_room_test::panelBundle());
        m_web.serve(peers::serviceRoutes(m_world));
        ServerURL::setApiHost(m_web.url("/"));
        ServerURL::setExternalHost("127.0.0.1:" + std::to_string(m_web.port()));
        me->zorpToken = m_world->tokenOf(me->ID);
        NSObjectHTTP::setTimeoutForTesting(GetParam().deadline);
        VMDirectUserInfoView::installAsOpener();
    }
    void TearDown() override
    {
        for (const auto& view : std::vector(window->subviews()))
            if (dynamic_cast<VMDirectUserInfoView*>(view.get()))
                view->removeFromSuperview();
        VMDirectUserInfoOpener::setDefaultOpener({});
        NSObjectHTTP::setTimeoutForTesting(NSObjectHTTP::kTimeout);
        ServerURL::setApiHost("");
        ServerURL::setExternalHost("");
        RoomScreenLoopback::TearDown();
    }
    static void wait(std::chrono::milliseconds time) { loop().runUntil([] { return false; }, time); }
    bool toasted(const std::string& text) const
    {
        const auto& shown = ui::ToastCenter::defaultCenter().history();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
    // The private follow lines to the followed user that reached the room server within the wait.
    size_t followLines(std::chrono::milliseconds wait)
    {
        size_t lines = 0;
        while (const auto record = peer.waitForRecord(peers::rid::Chat, wait)) {
            const auto chat = peers::decodeChat(record->bytes);
            if (!chat || chat->toUserId != kFollowed || chat->type != 2)
                continue;
            const auto text = peers::convertText(chat->content, "GB18030", "UTF-8").value_or(chat->content);
            lines += chat->content == kFollowLine || text == kFollowLine;
        }
        return lines;
    }

    std::shared_ptr<peers::ServiceWorld> m_world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer m_web;
};

TEST_P(FollowLine, GoesToTheRoomOnlyForAFollowMade)
{
    const Answer& answer = GetParam();
    m_web.fail("GET", "/mmora/follow", answer.failure);
    // The answer waits until the card has been read with the follow asked.
    m_web.hold("GET", "/mmora/follow");
    enter(1);
    auto followed = std::make_shared<VMUserItem>();
    followed->ID = kFollowed;
    followed->setName("listed");
    me->currentRoomItem()->addUserItem(followed);
    const auto card = openCard(followed);
    ASSERT_TRUE(card);
    // The card's own loads first, then the tap (it takes none while it pops in,
    // which a loaded machine stretches).
    ASSERT_TRUE(loop().runUntil([&] { return card->backdropTapInstalled() && platform::httpRequestsInFlight() == 0; },
                                10s));
    ASSERT_EQ(card->focusBtn().currentTitle(), "关注");
    for (int i = 0; i < 20 && m_web.count("/mmora/follow") == 0; ++i) {
        ui::UIEvents::tapView(card->focusBtn());
        loop().runUntil([this] { return m_web.count("/mmora/follow") > 0; }, 500ms);
    }
    ASSERT_EQ(m_web.count("/mmora/follow"), 1u);
    // Until the answer nothing is shown or told as made.
    wait(300ms);
    EXPECT_EQ(card->focusBtn().currentTitle(), "关注");
    EXPECT_EQ(followLines(300ms), 0u);
    m_web.release("GET", "/mmora/follow");
    ASSERT_TRUE(loop().runUntil([] { return platform::httpRequestsInFlight() == 0; }, 10s));
    loop().drain();
    EXPECT_EQ(card->focusBtn().currentTitle(), answer.made ? "已关注" : "关注");
    EXPECT_EQ(m_world->follows(peers::ServiceWorld::kAccountId, kFollowed), answer.made);
    EXPECT_EQ(toasted(kFailureToast), !answer.made);
    EXPECT_EQ(followLines(2000ms), answer.made ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, FollowLine,
                         ::testing::Values(Answer{"made", peers::HttpPeerFailure::None, true, 30s},
                                           Answer{"refused", peers::HttpPeerFailure::Refused, false, 30s},
                                           Answer{"timedOut", peers::HttpPeerFailure::Timeout, false, 2s}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
