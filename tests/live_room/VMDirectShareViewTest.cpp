/*
 * Drives the share sheet of a live room by tapping its targets, then checks what reached the
 * outside share service and what the user is told. A test opens the sheet with openSheet(), taps a
 * button found by its tag and reads the newest recorded share back through lastShare(). The share
 * service, the alerts, the app host and the random seed live outside the test object, so SetUp
 * puts them into a known state first. Shares are recorded even while no service takes them, so
 * links and texts can be read without setting an outcome.
 */
#include "PanelFixture.h"

#include "live_room/LiveRoomRandom.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectShareView.h"

#include <set>
#include "platform/OutsideSdk.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "web_api/ServerURL.h"

using live_room_test::PanelTest;

namespace {

class ShareSheet : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // Walks a copy, since dismissing an alert may take it out of the list being walked.
        for (auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        platform::OutsideSdk::shared().reset();
        ServerURL::setAppHost("http://127.0.0.1:8080/");
        anchor = user(7001, "主播七");
        currentRoom->anchorUserItem = anchor;
        // A fixed seed makes the drawn share texts repeat from run to run; the test that expects
        // three different texts in thirty draws relies on it.
        LiveRoomRandom::seed(3);
    }
    void TearDown() override
    {
        for (auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        platform::OutsideSdk::shared().reset();
        ServerURL::setAppHost("");
        sheet.reset();
        PanelTest::TearDown();
    }
    void openSheet()
    {
        // The bounds are read at the time of the call, so a test may change the screen first; a
        // height of 568 puts the sheet at y 391.
        const ui::Rect screen = ui::mainScreenBounds();
        sheet = ui::make<VMDirectShareView>(ui::Rect(0, screen.height() - 177, screen.width(), 177));
        sheet->setParentController(root);
        root->view().addSubview(sheet);
        advance(500);
    }
    ui::UIButton& button(int64_t tag) { return *dynamic_cast<ui::UIButton*>(sheet->viewWithTag(tag)); }
    // Gives an empty Share when nothing was recorded, so a test fails on a wrong value and not on
    // back() of an empty list.
    platform::OutsideSdk::Share lastShare() const
    {
        auto all = platform::OutsideSdk::shared().shares();
        return all.empty() ? platform::OutsideSdk::Share{} : all.back();
    }

    std::shared_ptr<VMUserItem> anchor;
    std::shared_ptr<VMDirectShareView> sheet;
};

TEST_F(ShareSheet, ButtonsSpreadByTheScreensWidth)
{
    // The numbers fit a centred row of four buttons 62 wide: on 320 points (320 - 4 * 62 - 3 * 20)
    // / 2 leaves 6 at the left, and on 414 with gaps of 35 it leaves 30.5.
    struct Row {
        double width;
        double gap;
        double first;
    } rows[] = {{320, 20, 6}, {375, 35, 11}, {414, 35, 30.5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        ui::setMainScreenBounds(ui::Rect(0, 0, row.width, 568));
        openSheet();
        EXPECT_EQ(button(VMDirectShareView::kWechatTag).frame().x(), row.first);
        EXPECT_EQ(button(VMDirectShareView::kWeiboTag).frame().x() - button(VMDirectShareView::kWechatTag).frame().maxX(),
                  row.gap);
        EXPECT_EQ(button(VMDirectShareView::kQQTag).frame().y(), 49);
        EXPECT_EQ(sheet->panel()->frame().y(), 0);
        sheet->removeFromSuperview();
    }
    // The screen bounds outlast the test, so they are set back for those that follow.
    ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
}

TEST_F(ShareSheet, TheAnchorsOwnZovuIsNoMultiMicRoom)
{
    VMTempData::instance().isMine = true;
    // Set on purpose although the room is the user's own: after the share the flag must be false
    // again, and the link must have no hid part.
    panel->fangjian = true;
    openSheet();
    ASSERT_TRUE(ui::UIEvents::tapView(button(VMDirectShareView::kWechatTag)));
    const auto shared = lastShare();
    EXPECT_EQ(shared.platform, 1);
    EXPECT_EQ(shared.kind, platform::OutsideSdk::Share::Kind::WebPage);
    EXPECT_EQ(shared.url, "http://127.0.0.1:8080/frontend/web/index.php?r=share/index&uid=5001&user_id=5001&stype=1&opt=0");
    EXPECT_EQ(shared.title, "『我』的直播");
    EXPECT_FALSE(panel->fangjian);
    EXPECT_EQ(shared.thumbnailWidth, 120); // no avatar cached: the app's picture
}

TEST_F(ShareSheet, AMultiMicViewerSharesTheRoomAndWeiboGetsAnImage)
{
    panel->fangjian = true;
    openSheet();
    ASSERT_TRUE(ui::UIEvents::tapView(button(VMDirectShareView::kWeiboTag)));
    // Here uid is the sharer and user_id the anchor, where the anchor's own share has 5001 in
    // both; stype is 0 and hid is added.
    const std::string url =
        "http://127.0.0.1:8080/frontend/web/index.php?r=share/index&uid=5001&user_id=7001&stype=0&opt=0&hid=7";
    auto weibo = lastShare();
    EXPECT_EQ(weibo.platform, 0);
    EXPECT_EQ(weibo.kind, platform::OutsideSdk::Share::Kind::Image);
    // The image share carries its link at the end of the text, after two spaces.
    EXPECT_TRUE(weibo.description.ends_with("  " + url)) << weibo.description;
    EXPECT_NE(weibo.description.find("主播七"), std::string::npos);
    struct Row {
        int64_t tag;
        int32_t platform;
    } rows[] = {{VMDirectShareView::kMomentsTag, 2}, {VMDirectShareView::kQQTag, 4}};
    for (const Row& row : rows) {
        ASSERT_TRUE(ui::UIEvents::tapView(button(row.tag)));
        auto page = lastShare();
        EXPECT_EQ(page.platform, row.platform);
        EXPECT_EQ(page.kind, platform::OutsideSdk::Share::Kind::WebPage);
        EXPECT_EQ(page.url, url);
        EXPECT_EQ(page.description.find("http"), std::string::npos); // the plain share text
    }
    EXPECT_TRUE(png(*window, "share-sheet"));
}

TEST_F(ShareSheet, TheOutcomeShowsInAnAlertAndTheSheetStays)
{
    // A share service that takes the share.
    platform::OutsideSdk::shared().setShareOutcome(0);
    openSheet();
    ASSERT_TRUE(ui::UIEvents::tapView(button(VMDirectShareView::kQQTag)));
    advance(0);
    ASSERT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::UIAlertView::visibleAlerts().back()->title(), "分享");
    EXPECT_EQ(ui::UIAlertView::visibleAlerts().back()->message(), "分享成功");
    EXPECT_EQ(ui::UIAlertView::visibleAlerts().back()->buttonTitles(), (std::vector<std::string>{"确定"}));
    // Closed so that the alert found next can come from the second share alone.
    ui::UIAlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0, false);
    platform::OutsideSdk::shared().setShareOutcome(-2);
    sheet->clickButton(VMDirectShareView::kWechatTag);
    advance(0);
    ASSERT_FALSE(ui::UIAlertView::visibleAlerts().empty());
    EXPECT_EQ(ui::UIAlertView::visibleAlerts().back()->message(), "失败原因Code: -2\n");
    EXPECT_TRUE(sheet->superview());
    // Cancelling takes 500: the sheet is still attached at 499, and advance(0) then lets work
    // queued at the end run.
    sheet->cancelButton();
    advance(499);
    EXPECT_TRUE(sheet->superview());
    advance(1);
    advance(0);
    EXPECT_FALSE(sheet->superview());
}

TEST_F(ShareSheet, WithoutAShareServiceNoTargetReportsSuccess)
{
    openSheet();
    for (int64_t tag : {VMDirectShareView::kWechatTag, VMDirectShareView::kWeiboTag, VMDirectShareView::kMomentsTag,
                        VMDirectShareView::kQQTag}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(ui::UIEvents::tapView(button(tag)));
        advance(0);
        ASSERT_FALSE(ui::UIAlertView::visibleAlerts().empty());
        EXPECT_EQ(ui::UIAlertView::visibleAlerts().back()->message(),
                  "失败原因Code: " + std::to_string(platform::OutsideSdk::kNoShareService) + "\n");
        for (auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
    }
}

TEST_F(ShareSheet, ANamelessOwnerIsFetchedFirst)
{
    anchor->setName("");
    openSheet();
    sheet->clickButton(VMDirectShareView::kQQTag);
    EXPECT_TRUE(platform::OutsideSdk::shared().shares().empty());
    ASSERT_TRUE(panel->userInfo.count(7001));
    panel->userInfo[7001](true, user(7001, "取回的名字"), "");
    EXPECT_EQ(lastShare().title, "『取回的名字』的直播");
    // The fetched name is not kept on the anchor: this click has to fetch again, and as that
    // answer fails the count of shares stays at 1.
    sheet->clickButton(VMDirectShareView::kQQTag);
    panel->userInfo[7001](false, nullptr, "用户不存在");
    EXPECT_EQ(platform::OutsideSdk::shared().shares().size(), 1u);
    EXPECT_TRUE(toasted("分享失败"));
}

TEST_F(ShareSheet, TheShareTextIsOneOfThreeDrawnEachTime)
{
    openSheet();
    std::set<std::string> texts;
    for (int i = 0; i < 30; ++i) {
        sheet->clickButton(VMDirectShareView::kWechatTag);
        texts.insert(lastShare().description);
    }
    EXPECT_EQ(texts.size(), 3u);
    for (const auto& text : texts)
        EXPECT_NE(text.find("主播七"), std::string::npos);
}

} // namespace
