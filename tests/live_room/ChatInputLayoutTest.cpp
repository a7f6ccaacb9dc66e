// The room overlay with the chat input open, as a user meets it after typing
// a line, in each kind of room: the input bar rides on the keyboard, and no
// text of the room lies over another (the room number, the names, the
// counts) nor is a face cut at the screen's top.
#include "RecordingPanelServices.h"
#include "RoomScreenFixture.h"

#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectGiftView.h"
#include "live_room/VMDirectReadyView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/XXChatCell.h"
#include "live_room/XXWinningView.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMMessageItem.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITextField.h"

#include <filesystem>
#include <set>
#include <sstream>

using live_room_test::RecordingPanelServices;
using live_room_test::RoomScreen;
using live_room_test::rosesFrom;
using live_room_test::shownOnScreen;

namespace {

// A phone's screen, whether the banners come first, and the picture kept.
struct ChatInputBannerCase {
    const char* why;
    ui::Rect screen;
    bool bannersFirst;
    const char* picture;
};

class ChatInputLayout : public RoomScreen {
protected:
    void SetUp() override
    {
        RoomScreen::SetUp();
        platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
        panel = std::make_shared<RecordingPanelServices>();
        LiveRoomPanelServices::install(panel);
    }
    void TearDown() override
    {
        if (auto* responder = ui::UIView::currentFirstResponder())
            responder->resignFirstResponder();
        LiveRoomPanelServices::install(nullptr);
        RoomScreen::TearDown();
    }
    // The viewer's room on a phone of this size, let in and slid in.
    VMDirectCoverView& enterOn(ui::Rect screen)
    {
        ui::setMainScreenBounds(screen);
        window = std::make_shared<ui::UIWindow>(ui::mainScreenBounds());
        root = std::make_shared<ui::UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        openViewer(1);
        room->OnLoginRoomSucc();
        advance(1000);
        return *room->coverView();
    }
    // The chat button opens the input, which then takes the text.
    void typeInTheInput(VMDirectCoverView& cover, const std::string& text)
    {
        ASSERT_TRUE(ui::UIEvents::tapView(*cover.chatBtn()));
        advance(500);
        ASSERT_TRUE(cover.textField()->isFirstResponder());
        ASSERT_TRUE(ui::UIEvents::typeText(text));
    }
    // The input closed, the banners gone, the room left.
    void leaveRoom(VMDirectCoverView& cover)
    {
        cover.textField()->resignFirstResponder();
        advance(6000);
        room.reset();
        root->dismissViewController(false);
        advance(1000);
    }
    // A 500-fold award of 阿明's, which the room shows as the big banner.
    void bigAwardOfAMing()
    {
        const nlohmann::json award = {{"AwardPropMultiple", 500}, {"AwardPropTimes", 1}, {"userName", "阿明"}};
        room->onAwardListBroadcast(nlohmann::json::array({award}), 11, "阿明", 3);
    }
    std::shared_ptr<RecordingPanelServices> panel;
};

TEST_F(ChatInputLayout, NoTextOfTheRoomLiesOverAnotherWithTheInputOpen)
{
    enum class Kind { SingleAnchor, MultiMic, AnchorsOwnLive };
    struct Row {
        const char* why;
        Kind kind;
    } rows[] = {
        // A viewer of one anchor's live: head pill, family button, audience strip.
        {"single-anchor room", Kind::SingleAnchor},
        // A viewer of a multi-mic room: the mic seats and their buttons above the bar.
        {"multi-mic room", Kind::MultiMic},
        // The anchor in his own live: his tools instead of the viewer's buttons.
        {"anchor's own live", Kind::AnchorsOwnLive},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        switch (row.kind) {
        case Kind::SingleAnchor: openViewer(1); break;
        case Kind::MultiMic: openViewer(0); break;
        case Kind::AnchorsOwnLive:
            openAnchor();
            room->startPlayWithRoomItem(me->currentRoomItem(), {{"roomid", 7}});
            if (room->readyView())
                room->readyView()->removeFromSuperview();
            break;
        }
        room->OnLoginRoomSucc();
        advance(1000);
        VMDirectCoverView& cover = *room->coverView();
        ASSERT_TRUE(ui::UIEvents::tapView(*cover.chatBtn()));
        advance(500);
        ASSERT_TRUE(cover.textField()->isFirstResponder());
        ASSERT_TRUE(ui::UIEvents::typeText("Hello room"));
        advance(1000);
        window->layoutIfNeeded();
        const std::string name = std::string("chat-input-") + (row.kind == Kind::SingleAnchor ? "single"
                                                               : row.kind == Kind::MultiMic  ? "multi-mic"
                                                                                             : "anchor");
        ASSERT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / (name + ".png")));

        const auto shown = live_room_test::shownTexts(*window, *window);
        std::ostringstream all;
        for (const auto& [text, at] : shown)
            all << text << " " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height() << "\n";
        SCOPED_TRACE(all.str());
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const ui::Rect both = shown[i].second.intersection(shown[j].second);
                EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                    << "\"" << shown[i].first << "\" lies over \"" << shown[j].first << "\"";
            }
        // The head pill with the anchor's face stays whole on screen.
        if (ui::UIView* head = cover.headBGView(); head && shownOnScreen(*head)) {
            const ui::Rect at = head->convertRectTo(head->bounds(), window.get());
            EXPECT_GE(at.y(), 0) << "the faces at the top are cut";
        }
        // The mic or family panel (whose names show when it is slid out)
        // keeps clear of the room number.
        if (ui::UIView* panel = cover.micListBkView()) {
            const auto& number = room->roomIDLabel();
            const ui::Rect a = panel->convertRectTo(panel->bounds(), window.get());
            const ui::Rect b = number->convertRectTo(number->bounds(), window.get());
            EXPECT_TRUE(a.intersection(b).isEmpty()) << "the panel slides over \"" << number->text() << "\"";
        }
        cover.textField()->resignFirstResponder();
        advance(1000);
        room.reset();
        root->dismissViewController(false);
        advance(1000);
    }
}

// While the chat input is open the overlay rides up on the keyboard and the
// top bar is held in place: the banners and lanes are held with it, so none
// lands on the anchor's name, the audience or the 辉晶 pill, on the small
// phone as on the larger one, whether the banner came before the keyboard or
// after it.
TEST_F(ChatInputLayout, BannersKeepOffTheHeldTopBar)
{
    const ChatInputBannerCase rows[] = {
        {"320 x 568, banners while typing", ui::Rect(0, 0, 320, 568), false, "chat-input-banners-320.png"},
        {"375 x 667, banners while typing", ui::Rect(0, 0, 375, 667), false, "chat-input-banners-375.png"},
        // Shown already when the input opens: they must not ride up.
        {"320 x 568, banners before the input", ui::Rect(0, 0, 320, 568), true, "chat-input-banners-first-320.png"},
        {"375 x 667, banners before the input", ui::Rect(0, 0, 375, 667), true, "chat-input-banners-first-375.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        VMDirectCoverView& cover = enterOn(row.screen);
        auto banners = [&] {
            room->OnPublicChatNotify(rosesFrom(11, "阿明", 1));
            advance(int(VMDirectCoverView::kDrainInterval.count()));
            bigAwardOfAMing();
            advance(600);
        };
        if (row.bannersFirst)
            banners();
        ASSERT_NO_FATAL_FAILURE(typeInTheInput(cover, "Hello room"));
        advance(1000);
        if (!row.bannersFirst)
            banners();
        window->layoutIfNeeded();
        ASSERT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / row.picture));

        const ui::Rect bar = cover.topView()->convertRectTo(cover.topView()->bounds(), window.get());
        EXPECT_NEAR(bar.y(), 0, 0.5) << "the top bar is held at the screen's top";
        std::vector<std::pair<std::string, ui::Rect>> shown;
        ASSERT_FALSE(room->giftViews().empty()) << "no gift banner";
        for (const auto& banner : room->giftViews())
            shown.emplace_back("gift banner", banner->convertRectTo(banner->bounds(), window.get()));
        // The big award waits while the input is open (it would lie under
        // the risen chat lines): drawn nowhere, so not over the bar either.
        const auto bigAwardShown = [&] {
            for (const auto& view : cover.subviews())
                if (dynamic_cast<XXWinningView*>(view.get()) && view->tag() != ui::stringTag("winning")
                    && !view->isHidden())
                    return true;
            return false;
        };
        for (int waited = 0; waited < 50; ++waited) {
            ASSERT_FALSE(bigAwardShown()) << "a big award is drawn while the input is open";
            advance(100);
        }
        for (const auto& view : cover.subviews())
            if (dynamic_cast<XXWinningView*>(view.get()) && !view->isHidden())
                shown.emplace_back("award banner", view->convertRectTo(view->bounds(), window.get()));
        for (const auto& [what, at] : shown) {
            const ui::Rect both = at.intersection(bar);
            EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                << "the " << what << " at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
                << " lies over the top bar (to y " << bar.maxY() << ")";
        }
        leaveRoom(cover);
    }
}

// A line sent with the return key while gifts cross the room: the keyboard
// stays up, so the banners and awards are held under the top bar, which is
// where the risen chat list now is. The line just sent (the list's newest
// row) is drawn over by none of them, on the small phone as on the larger
// one, whether they came before the line or just after it.
TEST_F(ChatInputLayout, TheLineJustSentWithReturnIsCoveredByNoBanner)
{
    const ChatInputBannerCase rows[] = {
        {"320 x 568, banners crossing as the line is sent", ui::Rect(0, 0, 320, 568), true, "chat-line-banners-320.png"},
        {"375 x 667, banners crossing as the line is sent", ui::Rect(0, 0, 375, 667), true, "chat-line-banners-375.png"},
        {"375 x 667, banners right after the line", ui::Rect(0, 0, 375, 667), false, "chat-line-banners-after-375.png"},
    };
    const std::string said = "我的第一句";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        VMDirectCoverView& cover = enterOn(row.screen);
        // Three senders, so the banners take all three lanes.
        auto banners = [&] {
            room->OnPublicChatNotify(rosesFrom(11, "阿明", 30));
            room->OnPublicChatNotify(rosesFrom(12, "小红", 30));
            room->OnPublicChatNotify(rosesFrom(13, "老王", 30));
            advance(200);
            bigAwardOfAMing();
            advance(600);
        };
        if (row.bannersFirst)
            banners();
        ASSERT_NO_FATAL_FAILURE(typeInTheInput(cover, said));
        panel->log.clear();
        ASSERT_TRUE(ui::UIEvents::pressReturn());
        ASSERT_EQ(panel->log, std::vector<std::string>{"SendChatID 0 " + said + " 0"});
        // The room service shows the user's own line as it sends it.
        auto line = std::make_shared<VMMessageItem>(said, 0, 0);
        line->fromID = me->ID;
        line->fromName = me->name();
        room->OnPublicChatNotify(line);
        advance(300);
        if (!row.bannersFirst)
            banners();
        ASSERT_TRUE(cover.textField()->isFirstResponder()) << "the return key keeps the keyboard up";
        ASSERT_EQ(room->giftViews().size(), 3u);
        window->layoutIfNeeded();
        ASSERT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / row.picture));

        // The row of the line, and the overlay's part the chat list is in.
        ui::UIView* shownRow = nullptr;
        for (const auto& cell : cover.tableView()->visibleCells())
            if (auto* chat = dynamic_cast<XXChatCell*>(cell.get());
                chat && chat->label() && chat->label()->textContainer()
                && chat->label()->textContainer()->attributedText().string().find(said) != std::string::npos)
                shownRow = chat;
        ASSERT_NE(shownRow, nullptr) << "the line is not in the chat list";
        const ui::Rect at = shownRow->convertRectTo(shownRow->bounds(), window.get());
        ui::UIView* list = shownRow;
        while (list && list->superview() != &cover)
            list = list->superview();
        ASSERT_NE(list, nullptr);
        // The banners and lanes the overlay draws after the chat list, over the row.
        const std::set<std::string> lanes{"VMDirectGiftView", "XXWinningView", "XXlevelupMessageView", "XXYDanMuView"};
        const auto& parts = cover.subviews();
        const auto after = std::find_if(parts.begin(), parts.end(), [&](const auto& v) { return v.get() == list; });
        for (auto it = after + 1; it != parts.end(); ++it) {
            ui::UIView& part = **it;
            if (!lanes.count(part.className()) || !shownOnScreen(part))
                continue;
            const ui::Rect over = part.convertRectTo(part.bounds(), window.get());
            const ui::Rect both = over.intersection(at);
            std::string said;
            part.describe(said);
            EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                << part.className() << said << " at " << over.x() << "," << over.y() << " " << over.width() << "x"
                << over.height() << " is drawn over the line just sent, at " << at.x() << "," << at.y() << " "
                << at.width() << "x" << at.height();
        }
        leaveRoom(cover);
    }
}

} // namespace
