// The overlay's mic controls as a viewer meets them: the apply-mic button
// through its sheets and the room's queue and speaker events, the identity
// check, the countdowns of speaking time, the family strip's requests and a
// tap over mic 2's picture.
#include "MicsFixture.h"

#include "live_room/VMApplyMicReadyView.h"
#include "live_room/VMMicListView.h"
#include "live_room/VMOnMicListView.h"
#include "live_room/XXPersonAuthView.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMMessageItem.h"
#include "platform/Image.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UITableView.h"

using live_room_test::MicsTest;

namespace {

class OverlayMics : public MicsTest {
protected:
    std::string buttonImage() { return cover().applyMicBtn()->imageForState(ui::ControlStateNormal)->name(); }
    // The sheet the last tap of the mic button opened, if it is still up.
    std::shared_ptr<VMApplyMicReadyView> sheet()
    {
        for (const auto& child : window->subviews())
            if (auto found = std::dynamic_pointer_cast<VMApplyMicReadyView>(child))
                return found;
        return nullptr;
    }
    // A finger on the middle of the view, through the window.
    void tapOnScreen(ui::UIView& view)
    {
        const ui::Rect f = view.convertRectTo(view.bounds(), nullptr);
        ui::UIEvents::tap(*window, ui::Point{f.midX(), f.midY()});
    }
    void tapMicButton()
    {
        ui::UIButton* button = cover().applyMicBtn();
        const ui::Rect f = button->convertRectTo(button->bounds(), nullptr);
        ui::UIEvents::tap(*window, ui::Point{f.midX(), f.midY()});
        advance(400); // the sheet slides up
    }
    void confirmSheet()
    {
        const auto up = sheet();
        ASSERT_TRUE(up);
        ui::UIButton* confirm = up->upperButton();
        const ui::Rect f = confirm->convertRectTo(confirm->bounds(), nullptr);
        ui::UIEvents::tap(*window, ui::Point{f.midX(), f.midY()});
        advance(400);
    }
    void queue(const std::vector<int64_t>& ids)
    {
        auto roomItem = me->currentRoomItem();
        {
            std::scoped_lock hold(roomItem->micOrderListLock);
            roomItem->micOrderList.clear();
            for (int64_t id : ids) {
                auto u = std::make_shared<VMUserItem>();
                u->ID = id;
                roomItem->micOrderList.push_back(u);
            }
        }
        room->OnMicOrderList();
    }
    int toasts(const std::string& text) const
    {
        const auto& shown = ui::ToastCenter::defaultCenter().history();
        return int(std::count(shown.begin(), shown.end(), text));
    }
};

TEST_F(OverlayMics, TheMicButtonGoesFromApplyingThroughTheQueueOntoTheMicAndBack)
{
    me->bAuth = true;
    enter();
    setMics({0, 7001, 6001});
    ASSERT_FALSE(cover().applyMicBtn()->isHidden());
    EXPECT_EQ(buttonImage(), "room_plus");

    tapMicButton();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->upperButton()->titleForState(ui::ControlStateNormal), "开始上麦");
    confirmSheet();
    EXPECT_EQ(std::count(panel->log.begin(), panel->log.end(), "applyMic"), 1);
    EXPECT_EQ(buttonImage(), "room_del") << "at once, before any answer";
    EXPECT_FALSE(sheet()) << "gone after the confirm";

    // First in the queue, twice: one warning.
    queue({5001, 6002});
    queue({5001, 6003});
    EXPECT_EQ(buttonImage(), "room_del");
    EXPECT_EQ(toasts(VMDirectCoverView::kNextOnMicText), 1);
    EXPECT_EQ(cover().micList()->dataArray().size(), 4u) << "the speakers of mics 1 and 2, then the two queued";

    // On the mic now: the speaker list turns the button.
    speakers({0, 7001, 5001});
    EXPECT_EQ(buttonImage(), "room_onMic");
    tapMicButton();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->upperButton()->titleForState(ui::ControlStateNormal), "确定下麦");
    confirmSheet();
    EXPECT_EQ(std::count(panel->log.begin(), panel->log.end(), "stopSpeak"), 1);
    speakers({0, 7001, 0});
    EXPECT_EQ(buttonImage(), "room_plus");

    // After a speaker change the next first place warns again.
    queue({5001});
    advance(5000); // toasts queue behind the ones still up
    EXPECT_EQ(toasts(VMDirectCoverView::kNextOnMicText), 2);
    // Out of the queue: the plain button.
    queue({6002});
    EXPECT_EQ(buttonImage(), "room_plus");
}

TEST_F(OverlayMics, AnUnverifiedViewerGetsTheIdentityCheckInsteadOfTheSheet)
{
    me->bAuth = false;
    enter();
    setMics({0, 7001, 0});
    tapMicButton();
    // The identity check (addUserAuth) instead: no sheet, no request.
    EXPECT_FALSE(sheet());
    EXPECT_EQ(std::count(panel->log.begin(), panel->log.end(), "applyMic"), 0);
    bool checkShown = false;
    for (const auto& child : window->subviews())
        checkShown = checkShown || std::dynamic_pointer_cast<XXPersonAuthView>(child) != nullptr;
    EXPECT_TRUE(checkShown) << "the identity check over the room";
}

TEST_F(OverlayMics, CountdownsShowTheMainMicsTimeAndEndEmpty)
{
    struct Row {
        int32_t seconds;
        const char* text;
    } rows[] = {
        {0, ""}, {-5, ""}, {1, "00:01"}, {59, "00:59"}, {61, "01:01"}, {3599, "59:59"}, {3600, "01:00:00"},
        {3700, "01:01:40"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VMDirectCoverView::formatTimeString(row.seconds), row.text) << row.seconds;

    enter();
    cover().setMicTime(1, 61);
    advance(1000);
    EXPECT_EQ(cover().timeLabel()->text(), "01:00");
    cover().setMicTime(1, 3700);
    advance(1000);
    EXPECT_EQ(cover().timeLabel()->text(), "01:01:39");

    // Mic 2 is not the main picture: its countdown runs without touching the line.
    cover().setMicTime(2, 3);
    advance(1000);
    EXPECT_EQ(cover().timeLabel()->text(), "01:01:38");
    EXPECT_TRUE(cover().micTimerRunning(2));
    advance(2000);
    EXPECT_FALSE(cover().micTimerRunning(2));
    EXPECT_EQ(cover().timeLenForMic(2), 0);

    // Mic 1 to its end: the line empties rather than showing 00:00.
    cover().setMicTime(1, 2);
    advance(1000);
    EXPECT_EQ(cover().timeLabel()->text(), "00:01");
    advance(1000);
    EXPECT_EQ(cover().timeLabel()->text(), "");
    EXPECT_FALSE(cover().micTimerRunning(1));
}

TEST_F(OverlayMics, TheFamilyStripAsksForPageOneAtEveryOpening)
{
    auto anchor = std::make_shared<VMUserItem>();
    enter(1);
    {
        auto roomItem = me->currentRoomItem();
        std::scoped_lock hold(roomItem->userListLock);
        roomItem->anchorUserItem->familyID = 33;
    }
    auto family = std::make_shared<VMUserItem>();
    family->ID = 7100;
    panel->anchorAnswer = {true, {family}};
    for (int i = 0; i < 3; ++i) { // open, close, open
        cover().doZovuOnMicListButtonClick();
        advance(300);
    }
    EXPECT_EQ(std::count(panel->log.begin(), panel->log.end(), "GetAnchorList 33 1"), 2);
    EXPECT_EQ(cover().micListBkView()->alpha(), 1);
    ASSERT_EQ(cover().onMicList()->dataArray().size(), 1u);

    // A failed list keeps the strip's content.
    cover().checkZovuMicButton();
    advance(300);
    EXPECT_EQ(cover().micListBkView()->alpha(), 0);
    panel->anchorAnswer = {false, {}};
    cover().doZovuOnMicListButtonClick();
    advance(300);
    EXPECT_EQ(cover().onMicList()->dataArray().size(), 1u);
}

TEST_F(OverlayMics, ATapOverMicTwoSwapsOnlyWhileARealSpeakerHoldsIt)
{
    enter();
    speakers({0, 7001, 8002}); // a placeholder speaker: no circle, a plain tap
    auto one = ui::make<XXZovuMediaView>(ui::mainScreenBounds(), false);
    auto two = ui::make<XXZovuMediaView>(ui::Rect(0, 0, 100, 178), false);
    auto holderOne = ui::make<ui::UIView>(ui::mainScreenBounds());
    auto holderTwo = ui::make<ui::UIView>(ui::Rect(263, 289, 100, 100));
    holderOne->addSubview(one);
    holderTwo->addSubview(two);
    one->setTag(XXZovuMediaView::kMicTagBase + 1);
    two->setTag(XXZovuMediaView::kMicTagBase + 2);
    room->addMediaView(one);
    room->addMediaView(two);

    // The tap is a plain tap on the overlay: it ends the typing of a chat line.
    ASSERT_TRUE(cover().textField());
    cover().textField()->becomeFirstResponder();
    ASSERT_TRUE(cover().textField()->isFirstResponder());
    cover().changeMainMic();
    advance(300);
    EXPECT_EQ(room->currentIndex(), 1);
    EXPECT_FALSE(cover().textField()->isFirstResponder()) << "onClick closed the keyboard";
    setMics({0, 7001, 8123});
    cover().changeMainMic();
    EXPECT_EQ(room->currentIndex(), 2);
}

TEST_F(OverlayMics, TheMicQueuePanelGivesWayToTheSecondMic)
{
    enter();
    speakers({0, 7001, 8123});
    ui::UIView* circle = room->mediaViewWithIndex(2)->superview();
    queue({6001, 6002});
    cover().zovuMicListButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    advance(300);
    EXPECT_EQ(cover().micListBkView()->alpha(), 1);
    EXPECT_EQ(circle->alpha(), 0);
    EXPECT_EQ(ring()->alpha(), 0);
    ASSERT_TRUE(png("mic-queue-open"));
    // Rebuilding the mic views closes it.
    speakers({0, 7001, 8123});
    advance(300);
    EXPECT_EQ(cover().micListBkView()->alpha(), 0);
}

} // namespace

// A speaker on a mic of a multi-mic room opens his tools menu where the
// chat lines run: the menu is drawn over them, none of their text reading
// through it.
TEST_F(OverlayMics, ASpeakersToolsMenuIsDrawnOverTheChatLines)
{
    const auto tile = live_room_test::takeShippedPicture("video_toos_bg.png");
    ASSERT_TRUE(tile);
    platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
    enter();
    speakers({0, 7001, 5001});
    ASSERT_FALSE(cover().settingBtn()->isHidden());
    for (int i = 0; i < 12; ++i) {
        auto line = std::make_shared<VMMessageItem>();
        line->setChatType(0);
        line->fromID = 3001 + i;
        line->fromName = "Viewer" + std::to_string(i);
        line->content = "WWWWWWWWWWWWWWWWWWWW 大家好大家好 " + std::to_string(i);
        cover().updateMessage(line);
    }
    advance(1500); // the chat list's buffer drains every 0.08 s

    ui::UIButton* settings = cover().settingBtn();
    const ui::Rect s = settings->convertRectTo(settings->bounds(), nullptr);
    ui::UIEvents::tap(*window, ui::Point{s.midX(), s.midY()});
    advance(400);
    ui::UIView* panel = cover().toolsPanel();
    ASSERT_NE(panel, nullptr);
    const ui::Rect at = panel->convertRectTo(panel->bounds(), nullptr);
    ui::UIView& list = *cover().tableView();
    const ui::Rect chat = list.convertRectTo(list.bounds(), nullptr);
    ASSERT_FALSE(at.intersection(chat).isEmpty()) << "the menu opens where the chat runs";

    const platform::Image frame = ui::renderImage(*window);
    const auto png = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-speaker-tools-over-chat.png";
    ASSERT_TRUE(frame.writePng(png));
    // The menu's margin beside its items' pictures (x 0 to 15) and under
    // the last item: nothing but the tile where it overlaps the chat.
    const auto want = tile->pixel(0, 0);
    int foreign = 0, looked = 0;
    for (int y = int(at.y()) + 1; y < int(at.maxY()) - 1; ++y)
        for (int x = int(at.x()) + 1; x < int(at.x()) + 14; ++x) {
            if (!chat.contains(ui::Point{double(x), double(y)}))
                continue;
            const auto p = frame.pixel(x, y);
            ++looked;
            foreign += std::abs(p.r - want.r) > 8 || std::abs(p.g - want.g) > 8 || std::abs(p.b - want.b) > 8;
        }
    EXPECT_GT(looked, 100);
    EXPECT_EQ(foreign, 0) << "the chat reads through the menu in " << png;
}

// What a tools item says when it cannot act (the song list while the
// catalogue is not on offer, the flash on the front camera) is read whole:
// the toast, whose box lets what is under it show through, stands above the
// menu, which stays open, and lies over none of its items nor any other text
// of the room.
TEST_F(OverlayMics, AToolsItemsToastLiesOverNoneOfTheMenusItems)
{
    const auto tile = live_room_test::takeShippedPicture("video_toos_bg.png");
    ASSERT_TRUE(tile);
    platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
    platform::UserDefaults::standard().set("IS_SHENHE", false);
    enter();
    speakers({0, 7001, 5001});
    const struct Row {
        int64_t item;
        const char* toast;
        const char* picture;
    } rows[] = {
        {3, VMDirectCoverView::kNoSongsToast, "live-room-song-toast-over-tools.png"},
        {0, "前置摄像头不支持闪光灯", "live-room-flash-toast-over-tools.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.toast);
        if (!cover().toolsPanel()) {
            tapOnScreen(*cover().settingBtn());
            advance(400);
        }
        ui::UIView* panel = cover().toolsPanel();
        ASSERT_NE(panel, nullptr);
        ui::UIView* item = panel->viewWithTag(ui::stringTag("photoToolsBtn") + row.item);
        ASSERT_NE(item, nullptr);
        tapOnScreen(*item);
        // From the tap until the toast has gone: never over another text.
        bool said = false;
        for (int step = 0; step < 30; ++step) {
            advance(100);
            if (ui::ToastCenter::defaultCenter().currentText() != row.toast)
                continue;
            const auto texts = live_room_test::shownTexts(*window, *window);
            const auto toast = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == row.toast; });
            if (!said) {
                said = true;
                ASSERT_NE(toast, texts.end()) << "the toast is not drawn in the room's window";
                ASSERT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / row.picture));
            }
            if (toast == texts.end())
                continue; // fading out
            for (const auto& [text, at] : texts) {
                const ui::Rect both = at.intersection(toast->second);
                if (text != row.toast) {
                    EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                        << "\"" << text << "\" reads through the toast " << step * 100 << " ms after the tap";
                }
            }
        }
        EXPECT_TRUE(said) << "the toast never showed";
        EXPECT_NE(cover().toolsPanel(), nullptr) << "the menu stays open";
        advance(3000); // gone, so the next row's toast shows at once
    }
}
