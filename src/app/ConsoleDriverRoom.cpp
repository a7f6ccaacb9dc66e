// The room commands of a logged-in user, done on the screens as a finger
// would: enter taps the room's cell on the home tab and watches the live-room
// screen that opens until it shows the room's number (which it puts up once
// the room has let the user in) and its player a picture; say taps the room
// screen's chat button, types the line and taps send; leave taps its close
// button, a panel over it put away first. The console finds what it touches
// by what the screen shows, as a person does, and names the screen by the
// kit's class name of its controller. While that screen is up, the console
// hears the room through a tee beside it, so the session's lines go on. The
// gift panel, the user card and the balance have files of their own.
#include "ConsoleDriver.h"

#include "ConsoleOutput.h"
#include "ConsoleRoomScreen.h"
#include "ConsoleRoomTee.h"
#include "ConsoleRoomViews.h"
#include "ConsoleScreens.h"
#include "ConsoleTouch.h"

#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMGiftItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "platform/HttpInFlight.h"
#include "platform/MainLoop.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "room_service/VMRoomWebClientManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

using console::kCloseWait;
using console::reachableText;

namespace {

// How long the home tab's list may take to show the room's cell, and the
// player its first picture.
constexpr std::chrono::milliseconds kCellWait{15000};
constexpr std::chrono::milliseconds kPictureWait{15000};
constexpr std::chrono::milliseconds kPollStep{50};
// Where on the room's picture a tap finds nothing but the picture: between
// the audience strip at the top and a user card in the middle.
constexpr double kPictureSpot = 0.2;
// The room screen's controller, as the kit names its class.
constexpr const char* kRoomScreenClass = "VMDirectSeedingCtrl";
// The room's number, which the screen puts up once the room has let the
// user in: "房间号：N" in a room of mics, "澄屿号：N" (the anchor's) in a live.
constexpr const char* kRoomNumberLeads[] = {"房间号：", "澄屿号："};
// A player's view, and what the tree says of it once it shows a picture.
constexpr const char* kPlayerClass = "MediaPlayerView";
constexpr const char* kPlayerPicture = " picture=";
// The room screen's guide over a first visit.
constexpr int64_t kGuideTagNumber = 101010;
const std::string kGuideTag = "#" + std::to_string(kGuideTagNumber);
// What the room's bar, its chat input, its gift panel and its close button
// show: buttons of a picture alone are named by their pictures.
constexpr const char* kChatButton = "room_chat_off";
constexpr const char* kSendButton = "发送";

ui::UIView* findView(ui::UIView& view, const std::function<bool(ui::UIView&)>& wanted)
{
    if (wanted(view))
        return &view;
    for (const auto& child : view.subviews())
        if (ui::UIView* found = findView(*child, wanted))
            return found;
    return nullptr;
}

bool shownUpTo(const ui::UIView& view, const ui::UIView* top)
{
    for (const ui::UIView* v = &view; v && v != top; v = v->superview())
        if (v->isHidden() || v->alpha() <= 0)
            return false;
    return true;
}

} // namespace

ui::UIViewController* ConsoleDriver::shownRoomScreen()
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!window)
        return nullptr;
    ui::UIView* view = findView(*window, [](ui::UIView& v) {
        return v.viewController() && v.viewController()->className() == kRoomScreenClass;
    });
    return view ? view->viewController() : nullptr;
}

bool ConsoleDriver::roomNumberShown()
{
    // Shown, not reached: a first visit's guide lies over it.
    ui::UIViewController* room = shownRoomScreen();
    if (!room)
        return false;
    ui::UIView& top = room->view();
    return findView(top, [&top](ui::UIView& v) {
               const auto* label = v.as<ui::UILabel>();
               if (!label || !shownUpTo(v, top.superview()))
                   return false;
               const std::string& text = label->text();
               for (const std::string lead : kRoomNumberLeads)
                   if (text.size() > lead.size() && text.compare(0, lead.size(), lead) == 0
                       && std::isdigit(static_cast<unsigned char>(text[lead.size()])))
                       return true;
               return false;
           })
           != nullptr;
}

void ConsoleDriver::hearRoomScreen()
{
    auto client = VMRoomWebClientManager::defaultWebClient();
    if (!client)
        return;
    // The console's own stand-in answers as a room screen does.
    auto delegate = client->delegate();
    if (!delegate || delegate == m_tee || delegate == m_screen || !delegate->isKindOfClass(kRoomScreenClass))
        return;
    m_tee = std::make_shared<ConsoleRoomTee>(delegate, m_screen);
    client->setDelegate(m_tee);
}

bool ConsoleDriver::hearsRoomScreen() const
{
    auto client = VMRoomWebClientManager::defaultWebClient();
    return client && m_tee && client->delegate() == m_tee && m_tee->screen() != nullptr;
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
    platform::MainLoop::main().postDelayed(kPollStep, m_scope.bind([this, poll] { pollStep(poll); }), this, "poll");
}

struct ConsoleDriver::RoomWatch {
    uint64_t entry;
    int64_t id;
    size_t toastsBefore;
    int waitsForToast = 0;
};

void ConsoleDriver::watchRoomScreen(int64_t id)
{
    roomWatchStep(std::make_shared<RoomWatch>(
        RoomWatch{++m_roomWatch, id, ui::ToastCenter::defaultCenter().history().size()}));
}

void ConsoleDriver::roomWatchStep(const std::shared_ptr<RoomWatch>& watch)
{
    // Another entry, or the console's own leave, ends the watch.
    if (watch->entry != m_roomWatch || !m_roomOnScreen)
        return;
    // What the screen said as it went may still wait behind another toast.
    constexpr int kToastWaits = 60;
    auto& toastCenter = ui::ToastCenter::defaultCenter();
    const bool gone = !shownRoomScreen() && !inRoom();
    if (gone && toastCenter.pendingCount() > 0 && watch->waitsForToast < kToastWaits)
        ++watch->waitsForToast;
    else if (gone)
        return roomLost(*watch);
    platform::MainLoop::main().postDelayed(kPollStep, m_scope.bind([this, watch] { roomWatchStep(watch); }), this,
                                           "roomWatch");
}

void ConsoleDriver::toastAnswer(std::chrono::milliseconds limit, std::function<void(std::optional<std::string>)> then)
{
    const size_t before = m_toastsBeforeCommand;
    pollUntil([before] { return ui::ToastCenter::defaultCenter().history().size() > before; }, limit,
              [before, then = std::move(then)](bool shown) {
                  const auto& toasts = ui::ToastCenter::defaultCenter().history();
                  then(shown && toasts.size() > before ? std::optional<std::string>(toasts.back()) : std::nullopt);
              });
}

void ConsoleDriver::roomLost(const RoomWatch& watch)
{
    m_tee.reset();
    m_roomOnScreen = false;
    m_screen->onGiftAnswered = nullptr;
    // A toast that answered an earlier command is not why the room went.
    const auto& toasts = ui::ToastCenter::defaultCenter().history();
    const std::string why = toasts.size() > std::max(watch.toastsBefore, m_toastsBeforeCommand)
        ? "the room screen closed saying \"" + toasts.back() + "\""
        : "the room screen closed";
    console::event("room", "lost room " + std::to_string(watch.id) + ": " + why);
}

void ConsoleDriver::enterThroughHome(const std::shared_ptr<XXHomeObj>& room)
{
    ConsoleScreens::shared().showHome();
    const std::string title = room->title;
    const int64_t id = room->ID;
    // The home tab's list comes from the site on its own: its cell is waited
    // for, and a cell further down is scrolled to as a person would.
    auto upwards = std::make_shared<bool>(false);
    pollUntil(
        [title, upwards] {
            ui::UIWindow* window = ConsoleTouch::keyWindow();
            if (!window)
                return false;
            if (ConsoleTouch::reachableView(*window, title))
                return true;
            ConsoleTouch::scrollTowards(*window, title, *upwards);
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
                    return shownRoomScreen() && hearsRoomScreen() && roomNumberShown();
                },
                kCommandTimeout - kCellWait,
                [this, id](bool in) {
                    if (!in) {
                        console::event("error", "enter: the room screen did not enter room " + std::to_string(id));
                        return done();
                    }
                    m_screen->printEntered();
                    watchRoomScreen(id);
                    // The snapshot shows the room as a viewer meets it: the
                    // player's picture once it has started, and a first
                    // visit's guide, which lies over the whole room, taken
                    // away by a tap as a person's does (once the screen has
                    // come to rest and takes touches).
                    pollUntil(
                        [this] {
                            ui::UIViewController* screen = shownRoomScreen();
                            if (!screen)
                                return true;
                            if (findView(screen->view(), [](ui::UIView& v) { return v.tag() == kGuideTagNumber; })) {
                                if (ui::UIWindow* window = ConsoleTouch::keyWindow();
                                    window && ConsoleTouch::reachableView(*window, kGuideTag))
                                    ConsoleTouch::tap(kGuideTag);
                                return false;
                            }
                            // The first picture, not the first sound: on a busy
                            // machine the sound often comes first, and the
                            // screen kept then shows the placeholder. The
                            // room's own player lies under all else, the
                            // first in reading order.
                            ui::UIView* player = findView(screen->view(), [](ui::UIView& v) {
                                return v.className() == kPlayerClass;
                            });
                            std::string said;
                            if (player)
                                player->describe(said);
                            return !player || said.find(kPlayerPicture) != std::string::npos;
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
    const auto opened = ConsoleTouch::tap(kChatButton);
    if (!opened.ok) {
        console::event("error", "say: " + opened.text);
        return done();
    }
    if (!ui::UIEvents::typeText(text)) {
        console::event("error", "say: the room's chat input did not open");
        return done();
    }
    // The input bar rises with the keyboard: its send button takes a finger
    // once it has come to rest.
    pollUntil([] { return reachableText(kSendButton) != nullptr; }, kCloseWait, [this](bool shown) {
        const auto sent = shown ? ConsoleTouch::tap(kSendButton)
                                : ConsoleTouch::Outcome{false, "the chat input shows no 发送 button"};
        // The keyboard goes away whatever became of the line, and the
        // command is done once the bar's chat button is back for the next.
        const auto putAwayKeyboard = [this] {
            if (ui::UIView* field = ui::UIView::currentFirstResponder())
                field->resignFirstResponder();
            pollUntil([] { return reachableText(kChatButton) != nullptr; }, kCloseWait, [this](bool) { done(); });
        };
        if (!sent.ok) {
            console::event("error", "say: " + sent.text);
            return putAwayKeyboard();
        }
        // A sent line comes back through the room as a chat line; one that
        // stays in the field was not sent, and the screen's toast says why.
        const auto* field = dynamic_cast<const ui::UITextField*>(ui::UIView::currentFirstResponder());
        if (!field || field->text().empty()) {
            console::event("say", "sent");
            return putAwayKeyboard();
        }
        toastAnswer(kToastWait, [putAwayKeyboard](std::optional<std::string> toast) {
            console::event("error", "say: the room did not send the line: " + toast.value_or("it stayed in the chat input"));
            // The next line is typed into an empty input, as a person who
            // gave this one up would leave it.
            if (auto* kept = dynamic_cast<ui::UITextField*>(ui::UIView::currentFirstResponder()))
                kept->setText("");
            putAwayKeyboard();
        });
    });
}

namespace {

bool closeReachable()
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    return window && ConsoleTouch::reachableView(*window, ConsoleDriver::kRoomCloseButton);
}

} // namespace

bool ConsoleDriver::leaveOnScreen(bool snapshot)
{
    // A room on screen is left through its screen, whoever entered it: one
    // a finger entered in the window too, which the service's own road would
    // leave on screen, dead. At the program's end (no picture to keep) only
    // one the console entered: the service leaves the others at once.
    if (!(m_roomOnScreen || snapshot) || !shownRoomScreen())
        return false;
    if (closeReachable()) {
        tapCloseButton(snapshot);
        return true;
    }
    // Leaving at once (the program ends) leaves no time to put a panel
    // away: the room is left through the room service instead.
    if (!snapshot)
        return false;
    putAwayPanels([this] { tapCloseButton(true); });
    return true;
}

void ConsoleDriver::putAwayPanels(std::function<void()> then)
{
    // A room screen gone meanwhile leaves nothing to put away, and its
    // picture's spot is then a room cell of the home tab.
    if (closeReachable() || !shownRoomScreen())
        return then();
    // An open panel (the gift panel hides the close button until it has slid
    // away) is put away first, as a person does, with a tap on the room's
    // picture; a user card over the panel takes one tap of its own, so the
    // tap is given again while the button stays hidden (a tap on the bare
    // picture would send a like, so no more often than a person would).
    // Its callers tap only while a room screen is shown.
    const auto tapPicture = [] {
        if (ui::UIWindow* window = ConsoleTouch::keyWindow()) {
            const ui::Rect area = window->bounds();
            ui::UIEvents::tap(*window, ui::Point{area.midX(), area.height() * kPictureSpot});
        }
    };
    tapPicture();
    auto polls = std::make_shared<int>(0);
    pollUntil(
        [tapPicture, polls] {
            if (closeReachable() || !shownRoomScreen())
                return true;
            if (++*polls % 20 == 0 && *polls <= 60)
                tapPicture();
            return false;
        },
        kCloseWait, [then = std::move(then)](bool) { then(); });
}

void ConsoleDriver::tapCloseButton(bool snapshot)
{
    const auto current = model::currentRoom();
    const int64_t id = current ? current->ID : 0;
    const auto closed = ConsoleTouch::tap(ConsoleDriver::kRoomCloseButton);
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
