// The gift panel as a viewer meets it: the gift button slides it up over the
// bar, its pages hold eight gifts, repeated taps step the count, the send
// button checks balance and target before the room screen sends, the
// recharge link opens the recharge screen, and a tap elsewhere closes it.
#include "RoomScreenFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectGiftCoverView.h"
#include "live_room/VMDirectRechargeOpener.h"
#include "model/VMGiftItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

#include <filesystem>

using live_room_test::ViewerRoomScreen;

namespace {

class GiftPanel : public ViewerRoomScreen {
protected:
    // A viewer in a room whose catalogue's first real category holds `count` gifts priced 30.
    void enter(size_t count, int stype = 1)
    {
        openViewer(stype);
        auto roomItem = me->currentRoomItem();
        anchor = std::make_shared<VMUserItem>();
        anchor->ID = 7001;
        anchor->setName("主播七");
        {
            std::scoped_lock hold(roomItem->userListLock);
            roomItem->anchorUserItem = anchor;
        }
        roomItem->addUserItem(anchor);
        auto recent = std::make_shared<VMSourceGiftCategoryItem>();
        auto category = std::make_shared<VMSourceGiftCategoryItem>();
        for (size_t i = 0; i < count; ++i) {
            auto gift = std::make_shared<VMGiftItem>();
            gift->ID = int64_t(100 + i);
            gift->name = "礼物" + std::to_string(i);
            gift->price = 30;
            gift->unit = "个";
            category->giftList.push_back(gift);
        }
        {
            std::scoped_lock hold(roomItem->giftListLock);
            roomItem->sourceGiftList = {recent, category};
        }
        room->OnLoginRoomSucc();
        advance(1000);
    }
    VMDirectCoverView& cover() { return *room->coverView(); }
    VMDirectGiftCoverView& open()
    {
        EXPECT_EQ(ui::UIEvents::tapView(*cover().giftBtn()), cover().giftBtn());
        advance(500);
        return *cover().giftView();
    }
    void tapCell(VMDirectGiftCoverView& panel, size_t i) { ASSERT_TRUE(ui::UIEvents::tapView(*panel.viewArray()[i])); }
    std::string badge(VMDirectGiftCoverView& panel, size_t i)
    {
        auto* label = dynamic_cast<ui::UILabel*>(panel.viewArray()[i]->viewWithTag(VMDirectGiftCoverView::kBadgeLabelTag));
        return label ? label->text() : std::string();
    }
    int gifts() const
    {
        const auto calls = services->calls();
        return int(std::count_if(calls.begin(), calls.end(),
                                 [](const auto& c) { return c.rfind("sendLiveZovuGiftToUser", 0) == 0; }));
    }

    std::shared_ptr<VMUserItem> anchor;
};

TEST_F(GiftPanel, PagesOfEightAndTheBadgeOfTheFourthColumn)
{
    struct Row {
        size_t gifts;
        int64_t pages;
    };
    for (const Row row : {Row{8, 1}, Row{9, 2}}) {
        SCOPED_TRACE(row.gifts);
        enter(row.gifts);
        auto& panel = open();
        EXPECT_EQ(panel.frame(), ui::Rect(0, 667 - 258, 375, 258));
        EXPECT_EQ(panel.pageNum(), row.pages);
        EXPECT_EQ(panel.pageControl()->numberOfPages(), int(row.pages));
        EXPECT_EQ(panel.scrollView()->contentSize().width, 375.0 * double(row.pages));
        if (row.gifts == 9) {
            EXPECT_EQ(panel.viewArray()[8]->frame().x(), 375);
        }
        EXPECT_TRUE(cover().bottomView()->isHidden());
        EXPECT_EQ(badge(panel, 0), "X1");
        tapCell(panel, 3);
        auto* b = panel.viewArray()[3]->viewWithTag(VMDirectGiftCoverView::kBadgeTag);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->center().x, 10);
        tapCell(panel, 2);
        b = panel.viewArray()[2]->viewWithTag(VMDirectGiftCoverView::kBadgeTag);
        EXPECT_EQ(b->frame().x(), 375 / 4.0 - 32);
        EXPECT_EQ(panel.viewArray()[3]->viewWithTag(VMDirectGiftCoverView::kBadgeTag), nullptr);
        if (row.gifts == 9) {
            const auto dir = std::filesystem::temp_directory_path() / "live-panel-shots";
            std::filesystem::create_directories(dir);
            EXPECT_TRUE(ui::renderPng(*room->view().window(), dir / "gift-panel.png"));
        }
        root->dismissViewController(false);
        advance(1000);
        room.reset();
    }
}

TEST_F(GiftPanel, RepeatedTapsStepTheCountAndAnotherGiftStartsAtOne)
{
    enter(8);
    auto& panel = open();
    std::vector<std::string> shown;
    for (int i = 0; i < 8; ++i) {
        tapCell(panel, 0);
        advance(300);
        shown.push_back(badge(panel, 0));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"X11", "X66", "X188", "X520", "X1314", "X9999", "X1", "X11"}));
    EXPECT_EQ(panel.dataArray()[0]->sendCount, 11);
    EXPECT_EQ(panel.toUserLabel()->text(), "送给主播七 11个礼物0");
    tapCell(panel, 1);
    EXPECT_EQ(badge(panel, 1), "X1");
    EXPECT_EQ(panel.dataArray()[0]->sendCount, 1);
    EXPECT_EQ(badge(panel, 0), "");
}

// In a multi-mic room the host the gift goes to may be known by his number
// alone; the panel names him as the room does on his mic, else by number.
TEST_F(GiftPanel, AMultiMicRoomsPanelNamesWhomItGivesTo)
{
    enter(8, 0);
    anchor->setName("");
    auto roomItem = me->currentRoomItem();
    auto mic = std::make_shared<VMMicInfoItem>(0, true, 6, 5, 10, 0, 0);
    roomItem->addMicInfoItem(mic);
    auto speaker = std::make_shared<VMUserItem>();
    speaker->ID = anchor->ID;
    speaker->setName("麦麦 Mia");
    roomItem->settleMicSpeaker(0, std::optional<std::shared_ptr<VMUserItem>>(speaker));
    auto& panel = open();
    tapCell(panel, 1);
    EXPECT_EQ(panel.toUserLabel()->text(), "送给麦麦 Mia 1个礼物1");

    // Known nowhere by name: his number, as a banner names him.
    roomItem->settleMicSpeaker(0, std::optional<std::shared_ptr<VMUserItem>>(nullptr));
    tapCell(panel, 2);
    EXPECT_EQ(panel.toUserLabel()->text(), "送给7001 1个礼物2");
}

TEST_F(GiftPanel, SendingChecksBalanceAndTarget)
{
    me->setUserBalance(100);
    enter(8);
    auto& panel = open();
    EXPECT_EQ(panel.moneyLabel()->text(), "100K点");
    EXPECT_EQ(panel.currentGiftItem(), nullptr);
    // 30 x 4 = 120 is more than 100.
    for (int i = 0; i < 2; ++i) {
        tapCell(panel, 2);
        advance(300);
    }
    panel.dataArray()[2]->sendCount = 4;
    ASSERT_TRUE(ui::UIEvents::tapView(*panel.submitBtn()));
    EXPECT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(gifts(), 0);
    ui::UIAlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(0, false);
    panel.dataArray()[2]->sendCount = 3;
    ASSERT_TRUE(ui::UIEvents::tapView(*panel.submitBtn()));
    EXPECT_EQ(gifts(), 1);
    EXPECT_EQ(services->calls().back(), "sendLiveZovuGiftToUser 7001 102 礼物2 3");
    EXPECT_EQ(panel.currentGiftItem(), panel.dataArray()[2]);

    // A receiver who has left.
    me->currentRoomItem()->removeUserItem(anchor);
    ASSERT_TRUE(ui::UIEvents::tapView(*panel.submitBtn()));
    EXPECT_TRUE(toasted("用户已离开"));
    EXPECT_EQ(gifts(), 1);

    // Closing keeps the gift last sent for the current-gift view and stops the tick.
    auto kept = cover().giftView();
    ui::UIEvents::tap(*window, ui::Point{187, 200});
    advance(500);
    EXPECT_EQ(cover().giftView(), nullptr);
    EXPECT_EQ(cover().currentGiftItem(), kept->currentGiftItem());
    EXPECT_FALSE(kept->ticking());
    EXPECT_EQ(kept->superview(), nullptr);
    EXPECT_FALSE(cover().bottomView()->isHidden());
}

// The balance line is redrawn only when the room reports a change; the send
// asks the user's own balance, whatever the line still reads.
TEST_F(GiftPanel, TheSendAsksTheUsersBalanceNotTheBalanceLine)
{
    me->setUserBalance(100);
    enter(8);
    auto& panel = open();
    ASSERT_EQ(panel.moneyLabel()->text(), "100K点");
    tapCell(panel, 2);
    advance(300);
    panel.dataArray()[2]->sendCount = 4; // 120
    me->setUserBalance(5000000000);      // more than an int holds; the line still reads 100
    ASSERT_TRUE(ui::UIEvents::tapView(*panel.submitBtn()));
    EXPECT_TRUE(ui::UIAlertView::visibleAlerts().empty());
    EXPECT_EQ(gifts(), 1);

    panel.makeData("1000", 0); // the line reads 1000, the balance is 50
    me->setUserBalance(50);
    panel.dataArray()[2]->sendCount = 3; // 90
    ASSERT_TRUE(ui::UIEvents::tapView(*panel.submitBtn()));
    EXPECT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(gifts(), 1);
    ui::UIAlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(0, false);

    // Closed, the panel is let go once and its tick ends with it.
    std::weak_ptr<VMDirectGiftCoverView> closed = cover().giftView();
    ui::UIEvents::tap(*window, ui::Point{187, 200});
    advance(500);
    EXPECT_EQ(cover().giftView(), nullptr);
    EXPECT_TRUE(closed.expired());
    advance(1000); // a tick that outlived it would run on freed memory here
}

// A balance equal to price x count pays; one point less opens the balance
// alert and sends nothing.
TEST_F(GiftPanel, ABalanceEqualToTheGiftsCostSends)
{
    struct Row {
        int64_t balance;
        int count;
        bool sent;
    };
    const Row rows[] = {{120, 4, true}, {119, 4, false}, {30, 1, true}, {29, 1, false}};
    me->setUserBalance(1000);
    enter(8);
    auto& panel = open();
    tapCell(panel, 2);
    advance(300);
    int sent = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.balance << " for " << row.count);
        me->setUserBalance(row.balance);
        panel.dataArray()[2]->sendCount = row.count;
        ASSERT_TRUE(ui::UIEvents::tapView(*panel.submitBtn()));
        sent += row.sent;
        EXPECT_EQ(gifts(), sent);
        EXPECT_EQ(ui::UIAlertView::visibleAlerts().size(), row.sent ? 0u : 1u);
        for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        advance(3000); // past the send button's pause between gifts
    }
}

// No one to give to (no target, or a target of id 0 such as an empty mic's
// placeholder) is told per room kind, and nothing is sent.
TEST_F(GiftPanel, NoTargetIsToldPerRoomKind)
{
    struct Row {
        int stype;
        const char* toast;
        bool placeholder; // a target of id 0 rather than none
    };
    for (const Row row : {Row{0, "请选择送礼人", false}, Row{1, "礼物发送失败", false}, Row{0, "请选择送礼人", true},
                          Row{1, "礼物发送失败", true}}) {
        SCOPED_TRACE(testing::Message() << row.stype << (row.placeholder ? " id 0" : " none"));
        ui::ToastCenter::defaultCenter().reset();
        me->setUserBalance(1000);
        enter(8, row.stype);
        auto& panel = open();
        {
            auto roomItem = me->currentRoomItem();
            std::scoped_lock hold(roomItem->userListLock);
            roomItem->currentInterfaceUser = row.placeholder ? std::make_shared<VMUserItem>() : nullptr;
        }
        ASSERT_TRUE(ui::UIEvents::tapView(*panel.submitBtn()));
        EXPECT_TRUE(toasted(row.toast));
        EXPECT_FALSE(toasted("用户已离开"));
        EXPECT_EQ(gifts(), 0);
        root->dismissViewController(false);
        advance(1000);
        room.reset();
    }
}

TEST_F(GiftPanel, RechargeLinkPerLoginKind)
{
    for (const char* kind : {"MORA", "PHONE", "QQ", "WECHAT", "WEIBO"}) {
        SCOPED_TRACE(kind);
        platform::UserDefaults::standard().set("logintype", std::string(kind));
        enter(8);
        auto& panel = open();
        panel.layoutIfNeeded();
        EXPECT_EQ(panel.rechargeBtn()->isHidden(), std::string(kind) == "MORA");
        if (std::string(kind) == "QQ") {
            ASSERT_TRUE(ui::UIEvents::tapView(*panel.rechargeBtn()));
            ASSERT_EQ(recharges.size(), 1u);
            EXPECT_EQ(recharges.front().hall_id, 7);
            EXPECT_TRUE(room->isPush());
        }
        root->dismissViewController(false);
        advance(1000);
        room.reset();
    }
}

TEST_F(GiftPanel, AnEmptyCatalogueOpensNothing)
{
    enter(8);
    {
        auto roomItem = me->currentRoomItem();
        std::scoped_lock hold(roomItem->giftListLock);
        roomItem->sourceGiftList.clear();
    }
    EXPECT_EQ(ui::UIEvents::tapView(*cover().giftBtn()), cover().giftBtn());
    EXPECT_EQ(cover().giftView(), nullptr);
    EXPECT_TRUE(toasted("礼物列表加载中,请稍等"));
}

} // namespace

namespace {

class CurrentGift : public GiftPanel {
protected:
    // Sends three of gift 2 from the panel and closes it.
    void sendFromPanel()
    {
        me->setUserBalance(1000);
        enter(8);
        auto& panel = open();
        tapCell(panel, 2);
        advance(300);
        ASSERT_TRUE(ui::UIEvents::tapView(*panel.submitBtn()));
        ui::UIEvents::tap(*window, ui::Point{187, 200});
        advance(500);
    }
};

// The button lies where the open panel's send button is, under its
// translucent ground: it is put away while the panel is open.
TEST_F(CurrentGift, AReopenedPanelPutsItAwayWhileOpen)
{
    sendFromPanel();
    ASSERT_TRUE(cover().currentGiftShown());
    open();
    EXPECT_FALSE(cover().currentGiftShown());
}

TEST_F(CurrentGift, ShowsTheLastGiftAndHidesThirtySecondsAfterTheLastSend)
{
    sendFromPanel();
    ASSERT_TRUE(cover().currentGiftShown());
    EXPECT_EQ(cover().currenGiftView()->frame(), ui::Rect(375 - 86, 667 - 146, 73, 73));
    EXPECT_EQ(cover().numberOfCurrentGiftLabel()->text(), "x1");
    EXPECT_EQ(cover().currentGiftLabel()->text(), "30");
    EXPECT_EQ(gifts(), 1);
    advance(28500); // 29 s after the send
    ASSERT_TRUE(ui::UIEvents::tapView(*cover().currenGiftView()));
    EXPECT_EQ(gifts(), 2);
    EXPECT_NEAR(cover().progressView()->progressLayer()->presentationValue("strokeEnd")->number(), 1.0, 1e-6);
    advance(29000);
    EXPECT_TRUE(cover().currentGiftShown());
    advance(1000);
    EXPECT_FALSE(cover().currentGiftShown());
    EXPECT_EQ(cover().currentGiftItem(), nullptr);
}

TEST_F(CurrentGift, ARepeatSendChecksBalanceAndTarget)
{
    sendFromPanel();
    // A balance exactly the price sends.
    me->setUserBalance(30);
    ASSERT_TRUE(ui::UIEvents::tapView(*cover().currenGiftView()));
    EXPECT_EQ(gifts(), 2);
    me->setUserBalance(29);
    ASSERT_TRUE(ui::UIEvents::tapView(*cover().currenGiftView()));
    EXPECT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(gifts(), 2);
    ui::UIAlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(0, false);

    me->setUserBalance(1000);
    advance(10000);
    const double before = cover().progressView()->progressLayer()->presentationValue("strokeEnd")->number();
    me->currentRoomItem()->removeUserItem(anchor);
    ASSERT_TRUE(ui::UIEvents::tapView(*cover().currenGiftView()));
    EXPECT_TRUE(toasted("用户已离开"));
    EXPECT_EQ(gifts(), 2);
    // The view and its countdown stay as they were.
    EXPECT_TRUE(cover().currentGiftShown());
    EXPECT_NEAR(cover().progressView()->progressLayer()->presentationValue("strokeEnd")->number(), before, 1e-6);
}

} // namespace
