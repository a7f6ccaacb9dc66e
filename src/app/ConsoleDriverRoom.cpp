// The room commands of a logged-in user, done on the screens as a finger
// would: enter taps the room's cell on the home tab and watches the live-room
// screen that opens until it is in the room and its player shows a picture;
// say taps the room screen's chat button, types the line and presses return;
// leave taps its close button. While that screen is up, the console hears
// the room through a tee beside it, so the session's lines go on.
#include "ConsoleDriver.h"

#include "ConsoleOutput.h"
#include "ConsoleRoomScreen.h"
#include "ConsoleRoomTee.h"
#include "ConsoleScreens.h"
#include "ConsoleTouch.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/XXBiliVideoView.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/XXHomeObj.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIWindow.h"
#include "room_service/VMRoomWebClientManager.h"

namespace {

// How long the home tab's list may take to show the room's cell, and the
// player its first picture.
constexpr std::chrono::milliseconds kCellWait{15000};
constexpr std::chrono::milliseconds kPictureWait{15000};
constexpr std::chrono::milliseconds kCloseWait{10000};
constexpr std::chrono::milliseconds kPollStep{50};
// Where on the room's picture a tap finds nothing but the picture: between
// the audience strip at the top and the chat at the bottom.
constexpr double kPictureSpot = 0.3;
// The room screen's guide over a first visit.
constexpr int64_t kGuideTagNumber = 101010;
const std::string kGuideTag = "#" + std::to_string(kGuideTagNumber);

ui::UIView* findView(ui::UIView& view, const std::function<bool(ui::UIView&)>& wanted)
{
    if (wanted(view))
        return &view;
    for (const auto& child : view.subviews())
        if (ui::UIView* found = findView(*child, wanted))
            return found;
    return nullptr;
}

} // namespace

VMDirectSeedingCtrl* ConsoleDriver::shownRoomScreen()
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!window)
        return nullptr;
    ui::UIView* view = findView(*window, [](ui::UIView& v) {
        return dynamic_cast<VMDirectSeedingCtrl*>(v.viewController()) != nullptr;
    });
    return view ? dynamic_cast<VMDirectSeedingCtrl*>(view->viewController()) : nullptr;
}

bool ConsoleDriver::hearRoomScreen()
{
    auto client = VMRoomWebClientManager::defaultWebClient();
    if (!client || !m_roomOnScreen || !shownRoomScreen())
        return false;
    auto delegate = client->delegate();
    if (delegate && delegate == m_tee)
        return m_tee->screen() != nullptr;
    // The room screen claims the client for itself as it appears (and again
    // on some of its own steps): the tee takes its place beside it.
    if (!delegate || !delegate->isKindOfClass("VMDirectSeedingCtrl"))
        return false;
    m_tee = std::make_shared<ConsoleRoomTee>(delegate, m_screen);
    client->setDelegate(m_tee);
    return true;
}

struct ConsoleDriver::Poll {
    std::function<bool()> waiting;
    std::function<bool()> ready;
    std::function<void(bool)> then;
    std::chrono::steady_clock::time_point until;
};

void ConsoleDriver::pollUntil(std::function<bool()> ready, std::chrono::milliseconds limit,
                              std::function<void(bool)> then)
{
    pollStep(std::make_shared<Poll>(
        Poll{waitingCommand(), std::move(ready), std::move(then), std::chrono::steady_clock::now() + limit}));
}

void ConsoleDriver::pollStep(const std::shared_ptr<Poll>& poll)
{
    // A command that has timed out takes its poll with it.
    if (!poll->waiting())
        return;
    if (poll->ready())
        return poll->then(true);
    if (std::chrono::steady_clock::now() > poll->until)
        return poll->then(false);
    platform::MainLoop::main().postDelayed(kPollStep, [this, poll] { pollStep(poll); }, this, "poll");
}

void ConsoleDriver::enterThroughHome(const std::shared_ptr<XXHomeObj>& room)
{
    ConsoleScreens::shared().showHome();
    const std::string title = room->title;
    const int64_t id = room->ID;
    // The home tab's list comes from the site on its own: its cell is waited
    // for, and a cell further down is scrolled to as a person would.
    pollUntil(
        [title] {
            ui::UIWindow* window = ConsoleTouch::keyWindow();
            if (!window)
                return false;
            if (ConsoleTouch::reachableView(*window, title))
                return true;
            ConsoleTouch::scrollTowards(*window, title);
            return false;
        },
        kCellWait,
        [this, title, id](bool shown) {
            if (!shown) {
                console::event("error", "enter: room " + std::to_string(id) + " (\"" + title
                                            + "\") is not on the home tab's screen");
                return done();
            }
            const auto tapped = ConsoleTouch::tap(title);
            if (!tapped.ok) {
                console::event("error", "enter: " + tapped.text);
                return done();
            }
            m_roomOnScreen = true;
            // In once the screen says so and the console hears it beside the screen.
            pollUntil(
                [this] {
                    VMDirectSeedingCtrl* screen = shownRoomScreen();
                    return screen && hearRoomScreen() && screen->isLoginRoomSuc();
                },
                kCommandTimeout - kCellWait,
                [this, id](bool in) {
                    if (!in) {
                        console::event("error", "enter: the room screen did not enter room " + std::to_string(id));
                        return done();
                    }
                    m_screen->printEntered();
                    // The snapshot shows the room as a viewer meets it: the
                    // player's picture once it has started, and a first
                    // visit's guide, which lies over the whole room, taken
                    // away by a tap as a person's does (once the screen has
                    // come to rest and takes touches).
                    pollUntil(
                        [this] {
                            VMDirectSeedingCtrl* screen = shownRoomScreen();
                            if (!screen)
                                return true;
                            if (findView(screen->view(), [](ui::UIView& v) { return v.tag() == kGuideTagNumber; })) {
                                if (ui::UIWindow* window = ConsoleTouch::keyWindow();
                                    window && ConsoleTouch::reachableView(*window, kGuideTag))
                                    ConsoleTouch::tap(kGuideTag);
                                return false;
                            }
                            return !screen->biliVideoView() || screen->biliVideoView()->isRendered();
                        },
                        kPictureWait,
                        [this](bool playing) {
                            if (!playing)
                                console::event("note", "the room's player has shown no picture yet");
                            ConsoleScreens::shared().show(ConsoleScreens::Screen::Room);
                            done();
                        });
                });
        });
}

void ConsoleDriver::sayOnScreen(const std::string& text)
{
    hearRoomScreen();
    VMDirectSeedingCtrl* room = shownRoomScreen();
    ui::UIButton* chat = room && room->coverView() ? room->coverView()->chatBtn() : nullptr;
    const auto opened = ConsoleTouch::tapWhere([chat](ui::UIView& v) { return &v == chat; }, "the chat button");
    if (!opened.ok) {
        console::event("error", "say: " + opened.text);
        return done();
    }
    if (!ui::UIEvents::typeText(text)) {
        console::event("error", "say: the room's chat input did not open");
        return done();
    }
    ui::UIEvents::pressReturn();
    // A line that stays in the field was not sent (the screen has said why
    // in a toast); a sent one comes back through the room as a chat line.
    if (ui::UIView* field = ui::UIView::currentFirstResponder())
        field->resignFirstResponder();
    done();
}

namespace {

bool isCloseButton(ui::UIView& view)
{
    VMDirectSeedingCtrl* room = dynamic_cast<VMDirectSeedingCtrl*>(view.superview() ? view.superview()->viewController()
                                                                                     : nullptr);
    return room && &view == room->closeBtn().get();
}

bool closeReachable()
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    return window && ConsoleTouch::reachableWhere(*window, isCloseButton);
}

} // namespace

bool ConsoleDriver::leaveOnScreen(bool snapshot)
{
    VMDirectSeedingCtrl* room = m_roomOnScreen ? shownRoomScreen() : nullptr;
    if (!room)
        return false;
    if (!snapshot || closeReachable()) {
        tapCloseButton(snapshot);
        return true;
    }
    // An open panel (the gift panel hides the close button until it has slid
    // away) is put away first, as a person does, with a tap on the room's
    // picture.
    if (ui::UIWindow* window = ConsoleTouch::keyWindow()) {
        const ui::Rect area = window->bounds();
        ui::UIEvents::tap(*window, ui::Point{area.midX(), area.height() * kPictureSpot});
    }
    pollUntil(closeReachable, kCloseWait, [this](bool) { tapCloseButton(true); });
    return true;
}

void ConsoleDriver::tapCloseButton(bool snapshot)
{
    const auto current = model::currentRoom();
    const int64_t id = current ? current->ID : 0;
    const auto closed = ConsoleTouch::tapWhere(isCloseButton, "the close button");
    if (!closed.ok) {
        console::event("error", "leave: " + closed.text);
        if (snapshot)
            done();
        return;
    }
    m_tee.reset();
    m_roomOnScreen = false;
    m_screen->onGiftAnswered = nullptr;
    console::event("leave", "left room " + std::to_string(id));
    if (!snapshot)
        return;
    // Back on the home tab once the room screen has slid away.
    pollUntil([this] { return shownRoomScreen() == nullptr; }, kCloseWait, [this](bool) {
        ConsoleScreens::shared().show(ConsoleScreens::Screen::RoomLeft);
        done();
    });
}
