/*
 * Opens the card that shows a user, the way the app's openers do, and checks what it asks of the
 * services, what it shows and when it goes away. open() sends a request through
 * VMDirectUserInfoOpener and then finds the card among the window's subviews. The fixture's panel
 * takes the place of the services: it logs requests as text lines and keeps their callbacks, so a
 * test plays an answer by calling one, at the moment and with the result it wants. Animations move
 * on with advance(), and the tests check the state before and after their end. Room type,
 * ownership and the users' powers are set before a card is opened, as they decide its buttons and
 * its management bar.
 */
#include "PanelFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMDirectUserInfoView.h"
#include "live_room/XXComplainOpener.h"
#include "model/VMMicInfoItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"

using live_room_test::PanelTest;

namespace {

class UserCard : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        VMDirectUserInfoView::installAsOpener();
        // With no opener set here, requests go to the card that installAsOpener() has just put in
        // place.
        VMDirectUserInfoOpener::setOpener({});
    }
    void TearDown() override
    {
        // The openers outlast a test, and the one the report test sets refers to that test's local
        // variables, so it must not stay behind.
        VMDirectUserInfoOpener::setDefaultOpener({});
        XXComplainOpener::setOpener({});
        PanelTest::TearDown();
    }

    // Opens the card as an opener would, and lets the entry animation end.
    std::shared_ptr<VMDirectUserInfoView> open(std::shared_ptr<VMUserItem> item, bool inRoom = true,
                                               bool noFollowEnable = false, bool settle = true)
    {
        VMDirectUserInfoOpener::Request request;
        request.parentController = root.get();
        request.isInRoom = inRoom;
        // Whatever the name suggests, true lets the card unfollow; with false a tap on a user
        // already followed asks nothing of the service.
        request.noFollowEnable = noFollowEnable;
        request.onFollowChange = [this](bool state) { followChanges.push_back(state); };
        request.item = std::move(item);
        VMDirectUserInfoOpener::open(request);
        // The entry animation swallows backdrop taps, so the test about that passes settle as
        // false and moves the clock itself.
        if (settle)
            advance(700);
        return shown();
    }
    // Finds the first card directly under the window. A card being dismissed stays there for 300,
    // so tests advance 400 before they open the next one or expect none.
    std::shared_ptr<VMDirectUserInfoView> shown() const
    {
        for (const auto& v : window->subviews())
            if (auto card = std::dynamic_pointer_cast<VMDirectUserInfoView>(v))
                return card;
        return nullptr;
    }
    // ASSERT_TRUE needs a function returning void, and a failure leaves just this helper; the
    // calling test goes on.
    static void tap(ui::UIView& view) { ASSERT_TRUE(ui::UIEvents::tapView(view)); }
    // Taps the card's backdrop above the card.
    void tapBackdrop() { ui::UIEvents::tap(*window, {187, 20}); }
    static ui::UILabel* manageLabel(VMDirectUserInfoView& card, int64_t tag)
    {
        return dynamic_cast<ui::UILabel*>(card.manageView().viewWithTag(tag));
    }

    // The states told to the opener's callback, in order, from cards opened through open().
    std::vector<bool> followChanges;
};

TEST_F(UserCard, ANullItemShowsNothing)
{
    open(nullptr);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(panel->log.empty());
}

TEST_F(UserCard, TheOpenerCarriesEachOpenersFlags)
{
    // One row per kind of opener: where the card is opened from decides
    // whether it is in a room and whether it may unfollow.
    struct Row {
        const char* opener;
        bool inRoom;
        bool noFollowEnable;
    } rows[] = {{"audience strip, anchor head, chat link", true, false},
                {"danmaku head, mic list, web link", false, false},
                {"user-center lists and search", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opener);
        auto card = open(user(7002), row.inRoom, row.noFollowEnable);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->isInRoom(), row.inRoom);
        EXPECT_EQ(card->noFollowEnable(), row.noFollowEnable);
        EXPECT_EQ(panel->called("GetAnchorLiveStatus 7002"), !row.inRoom); // only outside a room
        card->dismiss();
        advance(400);
        EXPECT_FALSE(shown());
        // The log would otherwise carry the live status request of the second row into the third,
        // where it would pass for a new one.
        panel->log.clear();
    }
}

TEST_F(UserCard, TheOwnCardOffersNothingToDo)
{
    auto card = open(me);
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->jubaoBtn());
    EXPECT_FALSE(card->isZovuAuth());
    auto& focus = card->focusBtn();
    EXPECT_EQ(focus.currentTitle(), "关注");
    // Grey is how the follow button shows that it does nothing: its title is the same as for a
    // user who can be followed.
    EXPECT_TRUE(ui::sameColor(*focus.titleColorForState(ui::ControlStateNormal), ui::rgb(102, 102, 102)));
    tap(focus);
    EXPECT_FALSE(panel->called("follow"));
    EXPECT_FALSE(card->giftBtn()->isEnabled());
    // 312 is the height without the management bar; a card with the bar has 351.
    EXPECT_EQ(card->contentView().bounds().height(), 312);
    // In a room the own follows come from the follow cache, not the service.
    EXPECT_FALSE(panel->called("getFollowNum"));
    EXPECT_EQ(card->followsLabel()->text(), "0");
}

TEST_F(UserCard, PlaceholderIdsGetTheStandardCardWithInertButtons)
{
    VMTempData::instance().iRoomType = false; // a multi-mic room: managers would see the bar
    for (int64_t id : {0, 8001, 8002, 8003, 9001, 9002, 9003}) {
        SCOPED_TRACE(id);
        // Power 0 would bring the management bar for an ordinary user in such a room, so it is the
        // id that keeps it away here.
        auto card = open(user(id, "", 0));
        ASSERT_TRUE(card);
        EXPECT_FALSE(card->isZovuAuth());
        EXPECT_EQ(card->focusBtn().currentTitle(), "关注");
        EXPECT_TRUE(ui::sameColor(*card->focusBtn().titleColorForState(ui::ControlStateNormal), ui::rgb(102, 102, 102)));
        tap(card->focusBtn());
        // This is the title on a card without the management bar; with the bar the gift button
        // reads 礼物.
        EXPECT_EQ(card->giftBtn()->currentTitle(), "送礼");
        EXPECT_FALSE(card->giftBtn()->hasActions(ui::ControlEventTouchUpInside));
        card->dismiss();
        advance(400);
    }
    EXPECT_FALSE(panel->called("follow"));
}

TEST_F(UserCard, ARobotIsFollowedOnlyInTheLocalCache)
{
    auto robot = user(30001, "机器人");
    // The flag makes the robot, not the id: the card tests it to keep both the profile request and
    // the follow away from the services.
    robot->isRobot = true;
    auto card = open(robot, true, true);
    EXPECT_EQ(card->fansLabel()->text(), "0");
    EXPECT_FALSE(panel->called("GetUserInfo")); // a robot asks no service
    tap(card->focusBtn());
    EXPECT_FALSE(panel->called("follow"));
    // No answer is played back here, as the local cache takes the follow at the tap and the fans
    // go from 0 to 1 at once.
    EXPECT_TRUE(panel->followed.count(30001));
    EXPECT_EQ(card->fansLabel()->text(), "1");
    card->dismiss();
    advance(400);
    // A followed robot shows one fan.
    card = open(robot);
    EXPECT_EQ(card->fansLabel()->text(), "1");
    EXPECT_EQ(card->focusBtn().currentTitle(), "已关注");
}

// The line tells the followed user of a follow the service made: it goes
// with the answer, once per unfollowed-to-followed change, and the card shows
// the follow from then on.
TEST_F(UserCard, FollowingInARoomSendsOnePrivateLinePerFollowOnceItIsMade)
{
    auto card = open(user(7002), true, true);
    panel->fanNum[7002](true, 4);
    EXPECT_EQ(card->fansLabel()->text(), "4");
    tap(card->focusBtn());
    EXPECT_EQ(panel->log.back(), "follow 7002 f");
    EXPECT_FALSE(panel->called("SendChatID")) << "the line went before the follow was made";
    EXPECT_EQ(card->focusBtn().currentTitle(), "关注");
    EXPECT_EQ(card->fansLabel()->text(), "4");
    tap(card->focusBtn()); // the follow is still on its way: no second one
    EXPECT_EQ(panel->count("follow 7002 f"), 1);
    // back() is the newest pending answer, and code 0 means the service made the follow. From here
    // the changes follow in one go: the line is sent, the title turns and the fans go from 4 to 5.
    panel->follows.back()(0, "");
    EXPECT_EQ(panel->log.back(), "SendChatID 7002 我偷偷地关注了你~~!! 2");
    EXPECT_EQ(card->focusBtn().currentTitle(), "已关注");
    EXPECT_EQ(card->fansLabel()->text(), "5");
    tap(card->focusBtn()); // unfollows (noFollowEnable) and sends nothing
    panel->follows.back()(0, "");
    EXPECT_EQ(card->fansLabel()->text(), "4");
    tap(card->focusBtn());
    panel->follows.back()(0, "");
    EXPECT_EQ(panel->count("SendChatID 7002 我偷偷地关注了你~~!! 2"), 2);
    EXPECT_EQ(panel->count("follow 7002 f"), 2);
    EXPECT_EQ(panel->count("follow 7002 c"), 1);
    // One entry for each answered change; the tap made while the first follow was on its way left
    // none.
    EXPECT_EQ(followChanges, (std::vector<bool>{true, false, true}));
}

TEST_F(UserCard, UnfollowingNeedsTheOpenersLeaveAndNeverGoesBelowZero)
{
    // Put into the cache before the card is opened, which then starts out as followed.
    panel->followed.insert(7002);
    auto card = open(user(7002), false, false);
    EXPECT_EQ(card->focusBtn().currentTitle(), "已关注");
    tap(card->focusBtn());
    EXPECT_FALSE(panel->called("follow"));
    card->dismiss();
    advance(400);

    card = open(user(7002), false, true);
    EXPECT_EQ(card->fansLabel()->text(), "0"); // the count has not come
    tap(card->focusBtn());
    EXPECT_EQ(panel->log.back(), "follow 7002 c");
    EXPECT_EQ(card->fansLabel()->text(), "0");
    EXPECT_FALSE(panel->called("SendChatID")); // outside a room
}

// A follow the service refuses, for want of a network or its time-out (-1)
// or by its own answer (any code but 0), is never shown or told as made, and
// the failure is said whether the card is still up or was closed meanwhile.
TEST_F(UserCard, AFailedFollowIsNeitherShownNorToldAndSaysSo)
{
    // A user of his own for each answer: the follow of the one before stays.
    int64_t id = 7002;
    for (const bool closed : {false, true}) {
        for (int64_t code : {-1, 1, 40001}) {
            // Raised before its first use, so the six rounds take the ids 7003 to 7008.
            ++id;
            SCOPED_TRACE(std::to_string(code) + (closed ? ", the card closed meanwhile" : ""));
            followChanges.clear();
            // The same message is expected in every round, so a toast left from the round before
            // would hide a missing one.
            ui::ToastCenter::defaultCenter().reset();
            panel->follows.clear();
            auto card = open(user(id), true, true);
            // The count comes as text here and as a number in other tests; the card must take both
            // and still add to it, from 9 to 10.
            panel->fanNum[id](true, "9");
            tap(card->focusBtn());
            EXPECT_EQ(card->fansLabel()->text(), "9");
            ASSERT_EQ(panel->follows.size(), 1u);
            if (closed) {
                card->dismiss();
                advance(400);
                ASSERT_FALSE(shown());
                // Gives up the test's own hold on the card while the request is still open, so the
                // answer cannot lean on a card kept alive by the test.
                card.reset();
            }
            panel->follows.back()(code, "网络连接失败，请检查网络设置");
            // The log is not cleared between rounds; the id inside the line keeps the counts of
            // the rounds apart.
            EXPECT_EQ(panel->count("SendChatID " + std::to_string(id) + " 我偷偷地关注了你~~!! 2"), 0);
            EXPECT_TRUE(followChanges.empty());
            EXPECT_TRUE(toasted("网络连接失败，请检查网络设置"));
            if (closed)
                continue;
            EXPECT_FALSE(card->isFocus());
            EXPECT_EQ(card->focusBtn().currentTitle(), "关注");
            EXPECT_EQ(card->fansLabel()->text(), "9");
            // Tapped again, and made this time.
            tap(card->focusBtn());
            // The tap before this reached the service because the failed answer had ended the
            // pending follow. Were it still counted as pending, the tap would be swallowed and no
            // new answer would be there to play.
            panel->follows.back()(0, "");
            EXPECT_TRUE(card->isFocus());
            EXPECT_EQ(card->fansLabel()->text(), "10");
            EXPECT_EQ(panel->count("SendChatID " + std::to_string(id) + " 我偷偷地关注了你~~!! 2"), 1);
            card->dismiss();
            advance(400);
        }
    }
}

// A follow made after its card was closed still tells the user and the opener.
TEST_F(UserCard, AFollowMadeAfterTheCardClosedIsToldOnce)
{
    auto card = open(user(7002), true, true);
    tap(card->focusBtn());
    card->dismiss();
    advance(400);
    // Without the test's hold on the card, the private line and the opener's callback have to come
    // from what the pending request itself keeps.
    card.reset();
    panel->follows.back()(0, "");
    EXPECT_EQ(panel->count("SendChatID 7002 我偷偷地关注了你~~!! 2"), 1);
    EXPECT_EQ(followChanges, (std::vector<bool>{true}));
    EXPECT_FALSE(toasted("网络连接失败，请检查网络设置"));
}

TEST_F(UserCard, TheProfileCountsAndLevelsFillTheCard)
{
    auto card = open(user(7002, "原名"), false);
    auto fetched = user(7002, "新名字");
    fetched->setUserIntro("签名");
    // sexType 1 selects nv_icon; the layout test leaves the value alone and gets nan_icon.
    fetched->sexType = 1;
    panel->userInfo[7002](true, fetched, "");
    panel->followNum[7002](true, 12);
    panel->fanNum[7002](true, "34");
    // Numbers and texts are mixed, and the level keys are spelled incomelevle and consumelevle.
    // The card has to get through such an answer without throwing on a type it did not expect.
    panel->levels[7002](true, {{"incomebase", 2}, {"income", "900"}, {"incomelevle", 7},
                               {"consumebase", 1}, {"consume", 50}, {"consumelevle", "3"}});
    EXPECT_EQ(card->nameLabel()->text(), "新名字");
    EXPECT_EQ(card->sexImageView()->image()->name(), "nv_icon");
    EXPECT_EQ(card->followsLabel()->text(), "12");
    EXPECT_EQ(card->fansLabel()->text(), "34");
    EXPECT_EQ(card->introLabel().text(), "签名");
    EXPECT_EQ(card->finishedLabel()->text(), "澄屿号:7002");
    // A live anchor outside a room shows the live animation.
    EXPECT_TRUE(card->onMicImageView()->isHidden());
    panel->liveStatus[7002](true, {{"roomid", "9"}});
    EXPECT_FALSE(card->onMicImageView()->isHidden());
    EXPECT_TRUE(card->onMicImageView()->isAnimating());
    EXPECT_TRUE(png(*window, "user-card"));
}

TEST_F(UserCard, LayoutOfSignatureNameAndManagementCard)
{
    auto quiet = user(7002);
    quiet->setUserIntro("嗨");
    auto card = open(quiet);
    // The pill is 17.5 wider than its label at both ends of the range: 67.5 around 50 for one
    // character, 268.5 around 251 for a very long text.
    EXPECT_EQ(card->introPill()->frame().width(), 67.5);
    EXPECT_EQ(card->introLabel().frame().width(), 50);
    card->dismiss();
    advance(400);

    // Forty wide letters and a signature of 120 push the labels to their limits, 150 for the name
    // and 251 for the signature.
    auto talkative = user(7003, std::string(40, 'W'));
    talkative->setUserIntro(std::string(120, 'M'));
    card = open(talkative);
    EXPECT_EQ(card->introLabel().frame().width(), 251);
    EXPECT_EQ(card->introPill()->frame().width(), 268.5);
    EXPECT_EQ(card->nameLabel()->frame().width(), 150);
    EXPECT_EQ(card->sexImageView()->image()->name(), "nan_icon");
    card->dismiss();
    advance(400);

    VMTempData::instance().iRoomType = false; // a multi-mic room, and I outrank him
    card = open(user(7004, "小四", 20));
    EXPECT_TRUE(card->isZovuAuth());
    EXPECT_EQ(card->contentView().bounds().height(), 351);
    EXPECT_EQ(VMDirectUserInfoView::kManageCardHeight, 351);
    // The bar takes the lowest 50 of the card, so it starts at y 301.
    EXPECT_EQ(card->manageView().frame().y(), VMDirectUserInfoView::kManageCardHeight - 50);
    EXPECT_EQ(card->giftBtn()->currentTitle(), "礼物");
    EXPECT_TRUE(png(*window, "user-card-manage"));
}

TEST_F(UserCard, TheBackdropDismissesOnlyAfterTheEntryAnimation)
{
    auto card = open(user(7002), true, false, false);
    ASSERT_TRUE(card);
    advance(500);
    tapBackdrop();
    // Long enough for the entry to end and a dismissal to follow, which shows that the early tap
    // was dropped and not merely put off.
    advance(1000);
    EXPECT_TRUE(shown()); // still entering: the tap was lost
    EXPECT_TRUE(card->backdropTapInstalled());
    // A tap inside the card does not dismiss it.
    ui::UIEvents::tap(*window, {187, 333});
    // A dismissal takes 300, so a tap wrongly taken for the backdrop would have removed the card
    // by now.
    advance(500);
    EXPECT_TRUE(shown());
    tapBackdrop();
    // Pins the length of the exit: the card is still there at 299 and gone at 300.
    advance(299);
    EXPECT_TRUE(shown());
    advance(1);
    EXPECT_FALSE(shown());
}

TEST_F(UserCard, TappingALiveAnchorsAvatarOutsideARoomEntersHisRoom)
{
    auto card = open(user(7002), false);
    tap(*card->headBtn());
    ASSERT_TRUE(panel->liveStatus.count(7002));
    // Set between the tap and its answer, to show that entering another user's room clears it: the
    // login line below must read isMine=0.
    VMTempData::instance().isMine = true;
    panel->liveStatus[7002](true, {{"roomid", "77"}, {"stype", "1"}, {"id", 7002}, {"url", "rtmp://x/live/77"},
                                   {"userInfo", {{"nick_nm", "七号"}, {"user_id", 7002}, {"photo_num", 3}}}});
    // The line records the shared state at the moment of the login, so the flags have to be right
    // before the call and not just afterwards.
    EXPECT_EQ(room->calls().front(), "liveZovuUserLoginRoom 77 isMine=0 iRoomType=1 players=0");
    advance(400);
    EXPECT_FALSE(shown());
    auto* presented = root->presentedViewController();
    ASSERT_TRUE(presented);
    // The room screen is not presented by itself but as the top of a navigation controller.
    auto* navigation = dynamic_cast<ui::UINavigationController*>(presented);
    ASSERT_TRUE(navigation);
    auto* screen = dynamic_cast<VMDirectSeedingCtrl*>(navigation->topViewController());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->coverView()->liveZovuUserInfo());
    EXPECT_EQ(screen->coverView()->liveZovuUserInfo()->name(), "七号");
    EXPECT_EQ(screen->roomIPInfo().value("roomid", ""), "77");
}

TEST_F(UserCard, InsideARoomTheAvatarNeverEntersARoom)
{
    auto card = open(user(7002), true);
    tap(*card->headBtn());
    EXPECT_FALSE(panel->called("GetAnchorLiveStatus"));
    EXPECT_TRUE(room->calls().empty());
    // Not live: a tap outside a room stops the animation and enters nothing.
    card->dismiss();
    advance(400);
    card = open(user(7003), false);
    // An answer that succeeds counts as live even when the object is empty, so the animation
    // starts.
    panel->liveStatus[7003](true, nlohmann::json::object());
    EXPECT_FALSE(card->onMicImageView()->isHidden());
    tap(*card->headBtn());
    // The tap asks for the status again instead of trusting the first answer; this refusal hides
    // the animation and no room is entered.
    panel->liveStatus[7003](false, "主播不在麦上");
    EXPECT_TRUE(card->onMicImageView()->isHidden());
    EXPECT_TRUE(room->calls().empty());
}

TEST_F(UserCard, TheGiftButtonChoosesTheReceiverAndTellsTheOverlay)
{
    nlohmann::json posted;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "USERINFOCLICK", this, [&](const platform::Notification& n) { posted = n.userInfo; });
    auto shownUser = user(7002);
    auto card = open(shownUser);
    tap(*card->giftBtn());
    // The observer writes to a local variable, so it is taken off before the test ends.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    // Compares pointers: the chosen receiver must be the very object the card was opened with, not
    // an equal copy.
    EXPECT_EQ(currentRoom->currentInterfaceUser, shownUser);
    EXPECT_EQ(posted, (nlohmann::json{{"type", "0"}}));
    advance(400);
    EXPECT_FALSE(shown());
}

TEST_F(UserCard, AnAnswerToADismissedCardChangesOnlyThatCard)
{
    auto card = open(user(7002), false);
    card->dismiss();
    advance(400);
    // Counted after the card has left, so that a view added by a late answer would show as a
    // difference.
    const size_t windowViews = window->subviews().size();
    panel->fanNum[7002](true, 3);
    panel->userInfo[7002](true, user(7002, "晚到"), "");
    panel->liveStatus[7002](true, nlohmann::json::object());
    // The test still holds the card, which is why its label can be read although it is no longer
    // in the window.
    EXPECT_EQ(card->fansLabel()->text(), "3");
    EXPECT_FALSE(card->superview());
    EXPECT_EQ(window->subviews().size(), windowViews);
}

// --- Management --------------------------------------------------------------------------

TEST_F(UserCard, WhoSeesWhichTopLeftButtonAndBar)
{
    // The mute button needs isMine and inRoom together; the second row loses it through inRoom
    // alone. The bar needs a multi-mic room and a shown user of lower power: 20 brings it, while
    // 40, equal to the viewer's, does not.
    struct Row {
        const char* viewer;
        bool isMine;
        bool inRoom;
        bool multiMic;
        int32_t shownPower;
        const char* button; // "" for none
        bool bar;
    } rows[] = {
        {"anchor of his zovu, card in the room", true, true, false, 0, "禁言", false},
        {"anchor, card opened outside the room", true, false, false, 0, "举报", false},
        {"viewer of a live zovu", false, true, false, 0, "举报", false},
        {"manager in a multi-mic room, lower user", false, true, true, 20, "举报", true},
        {"multi-mic room, user of equal power", false, true, true, 40, "举报", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.viewer);
        VMTempData::instance().isMine = row.isMine;
        // iRoomType is false in a multi-mic room, hence the negation.
        VMTempData::instance().iRoomType = !row.multiMic;
        auto card = open(user(7002, "小七", row.shownPower), row.inRoom);
        ASSERT_TRUE(card->jubaoBtn());
        EXPECT_EQ(card->jubaoBtn()->currentTitle(), row.button);
        EXPECT_EQ(card->isZovuAuth(), row.bar);
        card->dismiss();
        advance(400);
    }
}

TEST_F(UserCard, MuteAndUnmuteFromTheSheet)
{
    VMTempData::instance().isMine = true;
    auto target = user(7002);
    auto card = open(target);
    tap(*card->jubaoBtn());
    advance(300);
    ASSERT_TRUE(card->jubaoView());
    // The cancel button comes first in the sheet and the action second; the tests reach them by
    // these positions.
    ASSERT_EQ(card->jubaoView()->subviews().size(), 2u);
    auto* action = dynamic_cast<ui::UIButton*>(card->jubaoView()->subviews()[1].get());
    EXPECT_EQ(action->currentTitle(), "禁言");
    tap(*action);
    // Operation 12 mutes and 13 lifts the mute. The line ends in a space because the text that
    // follows the last number is empty here.
    EXPECT_EQ(panel->log.back(), "liveZovuManage 7002 12 0 ");
    EXPECT_FALSE(card->jubaoView());
    EXPECT_EQ(card->jubaoBtn()->currentTitle(), "解禁"); // at once, before the state word changes
    // The sheet still reads the user's state; muted, it unmutes.
    target->isLimitSpeak = true;
    tap(*card->jubaoBtn());
    advance(300);
    action = dynamic_cast<ui::UIButton*>(card->jubaoView()->subviews()[1].get());
    EXPECT_EQ(action->currentTitle(), "解禁");
    // 1001 stands for the answer without a network. The sheet closes all the same, but the card's
    // button keeps its title because nothing was changed.
    panel->manageAnswer = 1001;
    tap(*action);
    EXPECT_EQ(panel->log.back(), "liveZovuManage 7002 13 0 ");
    EXPECT_TRUE(toasted("网络不可用,请检查网络设置！"));
    EXPECT_EQ(card->jubaoBtn()->currentTitle(), "解禁"); // kept without network
    EXPECT_FALSE(card->jubaoView());
}

TEST_F(UserCard, TheMuteSheetCancelsAtOnceAndItsBackdropSlidesItOut)
{
    VMTempData::instance().isMine = true;
    auto card = open(user(7002));
    tap(*card->jubaoBtn());
    advance(300);
    auto* cancel = dynamic_cast<ui::UIButton*>(card->jubaoView()->subviews()[0].get());
    EXPECT_EQ(cancel->currentTitle(), "取消");
    tap(*cancel);
    EXPECT_FALSE(card->jubaoView());
    tap(*card->jubaoBtn());
    advance(300);
    // A backdrop tap slides the sheet out over 300, so it is still there right after the tap,
    // while the cancel button removed it without any time passing.
    ui::UIEvents::tap(*window, {187, 100});
    EXPECT_TRUE(card->jubaoView());
    advance(300);
    EXPECT_FALSE(card->jubaoView());
    EXPECT_FALSE(panel->called("liveZovuManage"));
    EXPECT_TRUE(shown());
}

TEST_F(UserCard, TheManagementBarsCellsAndTheirConditions)
{
    VMTempData::instance().iRoomType = false;
    // The two conditions are independent. Appointing depends on the viewer's power being above 30,
    // taking to a mic on the shown user neither speaking nor having login source 162.
    struct Row {
        const char* why;
        int32_t myPower;
        int32_t loginSource;
        bool speaking;
        bool appoint;
        bool mics;
    } rows[] = {
        {"power above 30 may appoint", 40, 13, false, true, true},
        {"power 30 may not appoint", 30, 13, false, false, true},
        {"a speaker cannot be taken to a mic", 40, 13, true, true, false},
        {"login source 162 cannot be taken to a mic", 40, 162, false, true, false},
    };
    const ui::Color grey = ui::rgb(102, 102, 102);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        me->power = row.myPower;
        // Power 10 is below the viewer's in every row, so the bar is there even for the viewer
        // with 30.
        auto target = user(7002, "小七", 10);
        target->loginSource = row.loginSource;
        // The room is shared by the rows, so the speaker of an earlier one has to go first.
        currentRoom->clearMicList();
        if (row.speaking) {
            currentRoom->addMicInfoItem(std::make_shared<VMMicInfoItem>());
            target->micIndex = 1;
            currentRoom->addSpeakerItem(target);
        }
        auto card = open(target);
        ASSERT_TRUE(card->isZovuAuth());
        // Grey marks a cell that is switched off, so the colour must match exactly when the row
        // does not allow the action.
        EXPECT_EQ(ui::sameColor(manageLabel(*card, 10010)->textColor(), grey), !row.appoint);
        EXPECT_EQ(ui::sameColor(manageLabel(*card, 10012)->textColor(), grey), !row.mics);
        EXPECT_EQ(ui::sameColor(manageLabel(*card, 10013)->textColor(), grey), !row.mics);
        panel->log.clear();
        for (int64_t tag : {10011, 10012, 10013})
            tap(*manageLabel(*card, tag));
        // Cell 10011 works in all rows. Cells 10012 and 10013 differ in the last number they send,
        // 1 or 2, and when greyed they must log nothing at all.
        std::vector<std::string> expected{"liveZovuManage 7002 14 0 看你不爽~~"};
        if (row.mics) {
            expected.push_back("manageMic 7002 3 1");
            expected.push_back("manageMic 7002 3 2");
        }
        EXPECT_EQ(panel->log, expected);
        // This cell is checked by the sheet it opens, or does not open, rather than by a line in
        // the log.
        tap(*manageLabel(*card, 10010));
        EXPECT_EQ(bool(card->addAuthView()), row.appoint);
        card->dismiss();
        advance(400);
    }
}

TEST_F(UserCard, TheAdminSheetOffersByTheUsersPower)
{
    VMTempData::instance().iRoomType = false;
    // Above all the powers in the table, so the bar and its appoint cell are available in each
    // row.
    me->power = 50;
    // The powers are matched exactly, not by range: 0 and 20 can be appointed with operation 10,
    // 30 and 40 dismissed with 11, and values between or beside them, such as 21 or 39, get no
    // upper button.
    struct Row {
        int32_t power;
        const char* title; // nullptr: no upper button
        int operation;
    } rows[] = {{20, "任命管理员", 10}, {0, "任命管理员", 10}, {30, "解除管理员", 11}, {40, "解除管理员", 11},
                {21, nullptr, 0},        {25, nullptr, 0},        {29, nullptr, 0},        {31, nullptr, 0},
                {35, nullptr, 0},        {39, nullptr, 0},        {41, nullptr, 0},        {49, nullptr, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.power);
        auto card = open(user(7002, "小七", row.power));
        tap(*manageLabel(*card, 10010));
        advance(300);
        ASSERT_TRUE(card->addAuthView());
        const auto& buttons = card->addAuthView()->subviews();
        // A sheet with one button has just the cancel button, at index 0.
        ASSERT_EQ(buttons.size(), row.title ? 2u : 1u);
        if (row.title) {
            auto* upper = dynamic_cast<ui::UIButton*>(buttons[1].get());
            EXPECT_EQ(upper->currentTitle(), row.title);
            panel->log.clear();
            tap(*upper);
            EXPECT_EQ(panel->log, (std::vector<std::string>{"manageUser 7002 " + std::to_string(row.operation) + " 0"}));
            advance(300);
            EXPECT_FALSE(card->addAuthView());
        }
        card->dismiss();
        advance(400);
    }
    // The log was last cleared in the row with power 40, so it still covers all the rows without
    // an upper button; none of them may have sent a request.
    EXPECT_FALSE(panel->called("manageUser 7002 0"));
}

TEST_F(UserCard, AReportPushesTheReportScreenAndKeepsTheRoomAlive)
{
    // The report is pushed on a navigation controller, so this test builds its own around a room
    // screen. The request is filled in by hand because open() uses the fixture's root as parent.
    auto screen = ui::make<VMDirectSeedingCtrl>();
    auto navigation = ui::make<ui::UINavigationController>(screen);
    window->setRootViewController(navigation);
    std::vector<int64_t> reported;
    XXComplainOpener::setOpener([&](ui::UINavigationController& nav, int64_t id) {
        EXPECT_EQ(&nav, navigation.get());
        reported.push_back(id);
    });
    VMDirectUserInfoOpener::Request request;
    request.parentController = screen.get();
    request.isInRoom = true;
    request.item = user(7002);
    VMDirectUserInfoOpener::open(request);
    advance(700);
    auto card = shown();
    ASSERT_TRUE(card);
    tap(*card->jubaoBtn());
    EXPECT_EQ(reported, (std::vector<int64_t>{7002}));
    // The test never sets this itself: the card marks the room screen as it hands over to the
    // report opener.
    EXPECT_TRUE(screen->isPush());
    advance(400);
    EXPECT_FALSE(shown());
    // Gives the window its usual root back before the local screen and navigation controller go
    // out of scope.
    window->setRootViewController(root);
}

} // namespace
