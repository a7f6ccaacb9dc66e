// The room overlay with the chat input open, as a user meets it after typing
// a line, in each kind of room: the input bar rides on the keyboard, and no
// text of the room lies over another (the room number, the names, the
// counts) nor is a face cut at the screen's top.
#include "RecordingPanelServices.h"
#include "RoomScreenFixture.h"

#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectReadyView.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITextField.h"

#include <filesystem>
#include <sstream>

using live_room_test::RecordingPanelServices;
using live_room_test::RoomScreen;

namespace {

bool shownOnScreen(ui::UIView& view)
{
    for (ui::UIView* v = &view; v; v = v->superview())
        if (v->isHidden() || v->alpha() <= 0.01)
            return false;
    return true;
}

// Every label showing text, with its frame in the window.
void labels(ui::UIView& view, ui::UIWindow& window, std::vector<std::pair<std::string, ui::Rect>>& out)
{
    if (view.isHidden() || view.alpha() <= 0.01)
        return;
    if (auto* label = dynamic_cast<ui::UILabel*>(&view); label && !label->text().empty() && shownOnScreen(view)) {
        const ui::Rect at = view.convertRectTo(view.bounds(), &window);
        if (!at.intersection(window.bounds()).isEmpty())
            out.emplace_back(label->text(), at);
    }
    for (const auto& child : view.subviews())
        labels(*child, window, out);
}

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

        std::vector<std::pair<std::string, ui::Rect>> shown;
        labels(*window, *window, shown);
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

} // namespace
