// The overlay's chat input as a user meets it: the chat button opens the
// keyboard, the bar turns into an input bar and the overlay rises; a line
// typed and sent passes the blank, length, price and flood checks before it
// reaches the room service; the "@name," address comes back after each send.
#include "RecordingPanelServices.h"
#include "RoomScreenFixture.h"

#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectDanMuSwitchView.h"
#include "model/VMMessageItem.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"
#include "support/Repeated.h"

using live_room_test::RecordingPanelServices;
using live_room_test::RoomScreen;

namespace {

using test_support::repeated;

class ChatInput : public RoomScreen {
protected:
    void SetUp() override
    {
        RoomScreen::SetUp();
        platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
        platform::UserDefaults::standard().set("getDanmuPrice", int64_t(10));
        panel = std::make_shared<RecordingPanelServices>();
        LiveRoomPanelServices::install(panel);
        openViewer(1);
        room->OnLoginRoomSucc();
        advance(1000); // the room screen has slid in
    }
    void TearDown() override
    {
        if (auto* responder = ui::UIView::currentFirstResponder())
            responder->resignFirstResponder();
        for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        LiveRoomPanelServices::install(nullptr);
        platform::UserDefaults::standard().removeObjectForKey("getDanmuPrice");
        RoomScreen::TearDown();
    }
    VMDirectCoverView& cover() { return *room->coverView(); }
    ui::UITextField& field() { return *cover().textField(); }
    // Opens the keyboard and lets the overlay finish rising (moving views take no touches).
    void openKeyboard()
    {
        auto* hit = ui::UIEvents::tapView(*cover().chatBtn());
        ASSERT_EQ(hit, cover().chatBtn());
        advance(500);
    }
    void closeKeyboard()
    {
        field().resignFirstResponder();
        advance(500);
    }
    ui::UIView* inputView(const char* tag) { return cover().bottomView()->viewWithTag(ui::stringTag(tag)); }
    // Taps the danmaku area right of the switch, where a thumb lands on it.
    void toggleDanMu()
    {
        ui::UIView* background = inputView("danMuBG");
        ASSERT_NE(background, nullptr);
        ui::UIEvents::tap(*window, background->convertPointTo(ui::Point{76, 22}, nullptr));
    }
    void type(const std::string& text)
    {
        field().setText("");
        if (!text.empty()) {
            ASSERT_TRUE(ui::UIEvents::typeText(text));
        }
    }
    void tapSend() { ASSERT_TRUE(ui::UIEvents::tapView(*inputView("sendBtn"))); }
    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        for (const auto& call : panel->log)
            if (call.rfind("SendChatID", 0) == 0)
                out.push_back(call);
        return out;
    }
    std::shared_ptr<RecordingPanelServices> panel;
};

TEST_F(ChatInput, SendingChecksBlanksLengthAndPrice)
{
    struct Row {
        const char* why;
        bool danMu;
        std::string text;
        int64_t balance;
        bool sent;
        const char* toast; // nullptr: none expected
        bool alert;
    };
    const Row rows[] = {
        {"blanks only are dropped without a word", false, "   ", 100, false, nullptr, false},
        {"an empty text reaches the service, which refuses it", false, "", 100, true, "发送信息不能为空", false},
        {"140 units of chat fit", false, repeated("好", 140), 0, true, nullptr, false},
        {"141 units of chat do not", false, repeated("好", 141), 0, false,
         "文字字数超出限制,弹幕内容20字,普通聊天内容140字", false},
        {"a character outside the BMP counts as two units", false, repeated("好", 139) + "😀", 0, false,
         "文字字数超出限制,弹幕内容20字,普通聊天内容140字", false},
        {"20 units of danmaku fit", true, repeated("a", 20), 10, true, nullptr, false},
        {"21 units of danmaku do not", true, repeated("a", 21), 10, false,
         "文字字数超出限制,弹幕内容20字,普通聊天内容140字", false},
        {"a balance equal to the price pays", true, "弹幕", 10, true, nullptr, false},
        {"one below the price opens the balance alert", true, "弹幕", 9, false, nullptr, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ui::ToastCenter::defaultCenter().reset();
        panel->log.clear();
        me->setUserBalance(row.balance);
        openKeyboard();
        ASSERT_TRUE(field().isFirstResponder());
        if (row.danMu != cover().isDanMu())
            toggleDanMu(); // the rows with the switch on come last
        ASSERT_EQ(cover().isDanMu(), row.danMu);
        type(row.text);
        tapSend();
        EXPECT_EQ(sent().size(), row.sent ? 1u : 0u);
        if (row.toast) {
            EXPECT_TRUE(toasted(row.toast));
        } else {
            EXPECT_TRUE(ui::ToastCenter::defaultCenter().history().empty());
        }
        EXPECT_EQ(ui::UIAlertView::visibleAlerts().size(), row.alert ? 1u : 0u);
        for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        if (field().isFirstResponder())
            closeKeyboard();
        advance(3000);
    }
}

TEST_F(ChatInput, KindFollowsTheSwitchAndADanmakuClosesTheKeyboard)
{
    me->setUserBalance(100);
    openKeyboard();
    type("你好");
    tapSend();
    EXPECT_TRUE(field().isFirstResponder());
    EXPECT_EQ(field().text(), "");
    toggleDanMu();
    EXPECT_EQ(field().placeholder(), "10K点/条");
    type("飞吧");
    tapSend();
    EXPECT_EQ(sent(), (std::vector<std::string>{"SendChatID 0 你好 0", "SendChatID 0 飞吧 16"}));
    EXPECT_FALSE(field().isFirstResponder());
    advance(500);
    // The switch is made again at the next opening and remembers its state.
    openKeyboard();
    auto* danMu = dynamic_cast<VMDirectDanMuSwitchView*>(inputView("danMu"));
    ASSERT_NE(danMu, nullptr);
    EXPECT_TRUE(danMu->isDanMu());
    toggleDanMu();
    EXPECT_EQ(field().placeholder(), "说点什么吧...");
}

TEST_F(ChatInput, TheKeyboardBringsTheSwitchInItsLastStateAndAnyTapInTheFirstEightyFourPointsTogglesIt)
{
    platform::UserDefaults::standard().set("getDanmuPrice", int64_t(3));
    openKeyboard();
    ASSERT_NE(inputView("sendBtn"), nullptr);
    ui::UIView* area = inputView("danMuBG");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->frame(), ui::Rect(0, 0, 84, 44));
    auto* danMu = dynamic_cast<VMDirectDanMuSwitchView*>(inputView("danMu"));
    ASSERT_NE(danMu, nullptr);
    EXPECT_EQ(danMu->frame().x(), 12);
    EXPECT_FALSE(danMu->isDanMu());

    // x 80 of the bar lies beside the switch, in the clear area.
    const ui::Point beside = cover().bottomView()->convertPointTo(ui::Point{80, 22}, nullptr);
    ui::UIEvents::tap(*window, beside);
    EXPECT_TRUE(cover().isDanMu());
    EXPECT_EQ(field().placeholder(), "3K点/条");
    advance(200);
    EXPECT_TRUE(danMu->isDanMu());
    ui::UIEvents::tap(*window, beside);
    EXPECT_EQ(field().placeholder(), "说点什么吧...");
    ui::UIEvents::tap(*window, beside);
    EXPECT_EQ(field().placeholder(), "3K点/条");

    closeKeyboard();
    for (const char* tag : {"sendBtn", "danMuBG", "danMu"})
        EXPECT_EQ(inputView(tag), nullptr) << tag;
    // Made again on, at once, without telling the overlay anything new.
    openKeyboard();
    danMu = dynamic_cast<VMDirectDanMuSwitchView*>(inputView("danMu"));
    ASSERT_NE(danMu, nullptr);
    EXPECT_TRUE(danMu->isDanMu());
    EXPECT_EQ(danMu->sliderView()->frame().x(), 24.5);
    EXPECT_EQ(field().placeholder(), "3K点/条");
}

TEST_F(ChatInput, AMutedUserKeepsTheKeyboardClosed)
{
    me->isLimitSpeak = true;
    openKeyboard();
    EXPECT_FALSE(field().isFirstResponder());
    EXPECT_TRUE(toasted("您已被禁言"));
}

TEST_F(ChatInput, FloodCounterRefusesTheThirdWithinASecond)
{
    openKeyboard();
    auto attempt = [&](const char* text) {
        type(text);
        tapSend();
    };
    attempt("一");
    advance(300);
    attempt("二");
    advance(300);
    attempt("三");
    EXPECT_TRUE(toasted("您发送消息频率过快,休息一下~~!!"));
    EXPECT_EQ(field().text(), "三"); // a refused line stays for another try
    EXPECT_TRUE(field().enablesReturnKeyAutomatically());
    advance(500);
    attempt("四"); // the counter is 4 now: refused too
    advance(1000);
    EXPECT_FALSE(field().enablesReturnKeyAutomatically());
    attempt("五");
    EXPECT_EQ(sent(), (std::vector<std::string>{"SendChatID 0 一 0", "SendChatID 0 二 0", "SendChatID 0 五 0"}));
}

// A line the room refuses stays in the field for another try, whether the
// send button or the return key sent it.
TEST_F(ChatInput, ARefusedLineStaysInTheFieldWhicheverKeySentIt)
{
    struct Row {
        const char* why;
        bool returnKey;
        int32_t answer; // the room service's answer; 1: muted by a manager
        int flood;      // sends just before, within the second
    };
    const Row rows[] = {
        {"muted, send button", false, 1, 0},
        {"muted, return key", true, 1, 0},
        {"flood, send button", false, 5, 2},
        {"flood, return key", true, 5, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        openKeyboard();
        for (int i = 0; i < row.flood; ++i) {
            type("先");
            tapSend();
        }
        panel->chatAnswer = row.answer;
        type("再说一句");
        if (row.returnKey)
            ui::UIEvents::pressReturn(); // answered no: the line stays for editing
        else
            tapSend();
        EXPECT_EQ(field().text(), "再说一句");
        panel->chatAnswer = 5;
        closeKeyboard();
        advance(3000);
    }
}

TEST_F(ChatInput, AddressComesBackAfterEachReturnUntilEmptied)
{
    auto anchor = std::make_shared<VMUserItem>();
    anchor->ID = 7002;
    anchor->setName("小九");
    me->currentRoomItem()->addUserItem(anchor);
    room->OnUserListRefresh();  // the audience strip finds the names of the lines
    openKeyboard();
    // A tap on a name in a chat line while typing addresses the line.
    auto line = std::make_shared<VMMessageItem>();
    line->setChatType(0);
    line->fromID = 7002;
    line->fromName = "小九";
    line->content = "晚上好";
    cover().updateMessage(line);
    advance(200);
    ASSERT_EQ(cover().talkList().size(), 1u);
    const auto& runs = cover().talkList().front().N->attributedText().runs();
    const auto link = std::find_if(runs.begin(), runs.end(), [](const auto& run) { return static_cast<bool>(run.link); });
    ASSERT_NE(link, runs.end());
    ui::AttributedLabel label;
    cover().attributedLabelTappedLink(label, *link);
    EXPECT_EQ(field().text(), "@小九,");

    ASSERT_TRUE(ui::UIEvents::typeText("你好"));
    ASSERT_TRUE(ui::UIEvents::pressReturn());
    EXPECT_EQ(field().text(), "@小九,");
    advance(1000);
    ASSERT_TRUE(ui::UIEvents::typeText("再见"));
    tapSend(); // the send button leaves the field empty
    EXPECT_EQ(field().text(), "");
    closeKeyboard();
    openKeyboard(); // an empty field takes the address again when the keyboard opens
    EXPECT_EQ(field().text(), "@小九,");
    advance(1000);
    // Emptying the field once forgets the address.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ui::UIEvents::deleteBackward());
    EXPECT_EQ(field().text(), "");
    ASSERT_TRUE(ui::UIEvents::typeText("好"));
    ASSERT_TRUE(ui::UIEvents::pressReturn());
    EXPECT_EQ(field().text(), "");
    EXPECT_EQ(sent(), (std::vector<std::string>{"SendChatID 0 @小九,你好 0", "SendChatID 0 @小九,再见 0",
                                                "SendChatID 0 好 0"}));
}

TEST_F(ChatInput, KeyboardLiftsTheOverlayAndStopsThePageSwipe)
{
    const ui::Rect before = cover().frame();
    openKeyboard();
    const double height = ui::UIView::keyboardFrame().height();
    ASSERT_GT(height, 0);
    advance(1000);
    EXPECT_EQ(cover().frame().y(), -height);
    EXPECT_EQ(cover().frame().x(), before.x());
    EXPECT_FALSE(room->scrollView()->isScrollEnabled());
    EXPECT_TRUE(cover().keyBoardVisble());
    EXPECT_FALSE(field().isHidden());
    EXPECT_TRUE(cover().chatBtn()->isHidden());
    EXPECT_TRUE(cover().fenPingBtn()->isHidden());
    EXPECT_TRUE(cover().giftBtn()->isHidden());
    ASSERT_NE(inputView("sendBtn"), nullptr);
    EXPECT_EQ(inputView("sendBtn")->frame(), ui::Rect(375 - 70, 0, 70, 44));
    EXPECT_EQ(inputView("danMu")->center().y, field().center().y);

    field().resignFirstResponder();
    advance(1000);
    EXPECT_EQ(cover().frame(), before);
    EXPECT_TRUE(room->scrollView()->isScrollEnabled());
    EXPECT_FALSE(cover().keyBoardVisble());
    EXPECT_TRUE(field().isHidden());
    EXPECT_FALSE(cover().chatBtn()->isHidden());
    EXPECT_FALSE(cover().giftBtn()->isHidden());
    EXPECT_EQ(inputView("sendBtn"), nullptr);
    EXPECT_EQ(inputView("danMu"), nullptr);
}

// Each of the three keyboard notifications does its own share, told apart by
// posting them one at a time: will-show lifts by the keyboard's height (here
// one of 300 points), did-show stops the page swipe, did-hide restores the bar.
TEST_F(ChatInput, EachKeyboardNotificationDoesItsOwnShare)
{
    openKeyboard();
    auto post = [](const char* name, double height, bool showing) {
        const nlohmann::json up = {0, 667 - height, 375, height};
        const nlohmann::json down = {0, 667, 375, height};
        platform::NotificationCenter::defaultCenter().post(
            name, {},
            {{"UIKeyboardFrameBeginUserInfoKey", showing ? down : up},
             {"UIKeyboardFrameEndUserInfoKey", showing ? up : down},
             {"UIKeyboardAnimationDurationUserInfoKey", 0.25},
             {"UIKeyboardAnimationCurveUserInfoKey", 7}});
    };
    post("UIKeyboardDidHideNotification", 300, false);
    EXPECT_EQ(cover().frame().y(), 0);
    EXPECT_TRUE(room->scrollView()->isScrollEnabled());
    EXPECT_FALSE(cover().keyBoardVisble());
    EXPECT_TRUE(field().isHidden());
    EXPECT_FALSE(cover().chatBtn()->isHidden());
    for (const char* tag : {"sendBtn", "danMuBG", "danMu"})
        EXPECT_EQ(inputView(tag), nullptr) << tag;

    post("UIKeyboardWillShowNotification", 300, true);
    advance(250);
    EXPECT_EQ(cover().frame().y(), -300);
    EXPECT_TRUE(room->scrollView()->isScrollEnabled()); // the swipe stops only once the keyboard is up
    EXPECT_FALSE(field().isHidden());
    for (const char* tag : {"sendBtn", "danMuBG", "danMu"})
        EXPECT_NE(inputView(tag), nullptr) << tag;

    post("UIKeyboardDidShowNotification", 300, true);
    EXPECT_FALSE(room->scrollView()->isScrollEnabled());
    EXPECT_TRUE(cover().keyBoardVisble());
    EXPECT_EQ(cover().frame().y(), -300);
}

TEST_F(ChatInput, FixedLinesKeepTheFieldAndTheSwitch)
{
    openKeyboard();
    toggleDanMu();
    type("未完");
    cover().sendMessageWithText("回来了,继续直播");
    EXPECT_EQ(sent(), (std::vector<std::string>{"SendChatID 0 回来了,继续直播 0"}));
    EXPECT_EQ(field().text(), "未完");
    EXPECT_TRUE(cover().isDanMu());
    EXPECT_TRUE(field().isFirstResponder());
}

} // namespace
