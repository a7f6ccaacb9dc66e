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
#include "live_room/VMDirectGiftCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectUserInfoView.h"
#include "live_room/VMFansListView.h"
#include "live_room/XXBiliVideoView.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMGiftItem.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "platform/HttpInFlight.h"
#include "platform/MainLoop.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "room_service/VMRoomWebClientManager.h"

#include <algorithm>
#include <cstdlib>

namespace {

// How long the home tab's list may take to show the room's cell, and the
// player its first picture.
constexpr std::chrono::milliseconds kCellWait{15000};
constexpr std::chrono::milliseconds kPictureWait{15000};
constexpr std::chrono::milliseconds kCloseWait{10000};
constexpr std::chrono::milliseconds kPollStep{50};
// How long after a gift the room may take to report the balance it left.
constexpr std::chrono::milliseconds kBalanceWait{5000};
// Where on the room's picture a tap finds nothing but the picture: between
// the audience strip at the top and a user card in the middle.
constexpr double kPictureSpot = 0.2;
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
                            // The player marks its first sound 1 and its first picture 2;
                            // the sound may come first, and the snapshot is of the picture.
                            return !screen->biliVideoView() || (screen->biliVideoView()->isRendered() & 2) != 0;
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
    // picture; a user card over the panel takes one tap of its own, so the
    // tap is given again while the button stays hidden (a tap on the bare
    // picture would send a like, so no more often than a person would).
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
            if (closeReachable())
                return true;
            if (++*polls % 20 == 0 && *polls <= 60)
                tapPicture();
            return false;
        },
        kCloseWait, [this](bool) { tapCloseButton(true); });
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

namespace {

VMDirectGiftCoverView* openGiftPanel(VMDirectSeedingCtrl* room)
{
    VMDirectCoverView* cover = room ? room->coverView().get() : nullptr;
    VMDirectGiftCoverView* panel = cover ? cover->giftView().get() : nullptr;
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!panel || !window || !panel->submitBtn())
        return nullptr;
    ui::UIButton* submit = panel->submitBtn();
    return ConsoleTouch::reachableWhere(*window, [submit](ui::UIView& v) { return &v == submit; }) ? panel : nullptr;
}

} // namespace

void ConsoleDriver::giftOnScreen(int64_t giftId, int32_t count)
{
    hearRoomScreen();
    VMDirectSeedingCtrl* room = shownRoomScreen();
    if (!openGiftPanel(room)) {
        // The bar's gift button opens the panel for the anchor; a panel a
        // user card opened stays as it is, for that card's user.
        ui::UIButton* button = room && room->coverView() ? room->coverView()->giftBtn() : nullptr;
        const auto opened = ConsoleTouch::tapWhere([button](ui::UIView& v) { return &v == button; }, "the gift button");
        if (!opened.ok) {
            console::event("error", "gift: " + opened.text);
            return done();
        }
    }
    pollUntil([] { return openGiftPanel(shownRoomScreen()) != nullptr; }, kCloseWait,
              [this, giftId, count](bool shown) {
                  VMDirectGiftCoverView* panel = shown ? openGiftPanel(shownRoomScreen()) : nullptr;
                  if (!panel) {
                      console::event("error", "gift: the gift panel did not open");
                      return done();
                  }
                  chooseGift(giftId, count, 0);
              });
}

void ConsoleDriver::chooseGift(int64_t giftId, int32_t count, int swipes)
{
    VMDirectGiftCoverView* panel = openGiftPanel(shownRoomScreen());
    if (!panel) {
        console::event("error", "gift: the gift panel has closed");
        return done();
    }
    const auto& gifts = panel->dataArray();
    const auto found = std::find_if(gifts.begin(), gifts.end(), [giftId](const auto& g) { return g && g->ID == giftId; });
    if (found == gifts.end()) {
        console::event("error", "gift: the gift panel has no gift " + std::to_string(giftId));
        return done();
    }
    const size_t index = size_t(found - gifts.begin());
    ui::UIView* cell = panel->viewArray()[index].get();
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!window)
        return done();
    if (!ConsoleTouch::reachableWhere(*window, [cell](ui::UIView& v) { return &v == cell; })) {
        // On another page: a swipe towards it, as a finger turns the pages,
        // and a look again once the page has settled.
        const size_t pages = gifts.size() / VMDirectGiftCoverView::kPerPage + 1;
        if (swipes >= int(2 * pages) || !panel->scrollView()) {
            console::event("error", "gift: gift " + std::to_string(giftId) + " cannot be reached in the gift panel");
            return done();
        }
        const double width = panel->scrollView()->bounds().width();
        const double onPage = panel->scrollView()->contentOffset().x / std::max(1.0, width);
        const double page = double(index / VMDirectGiftCoverView::kPerPage);
        ui::UIEvents::swipe(*panel->scrollView(), page > onPage ? -width * 0.6 : width * 0.6);
        platform::MainLoop::main().postDelayed(std::chrono::milliseconds(600),
                                               [this, giftId, count, swipes] { chooseGift(giftId, count, swipes + 1); },
                                               this, "poll");
        return;
    }
    // A tap on another gift picks it at one; each tap on the picked gift
    // steps its count along the panel's counts, which come round again.
    const auto& gift = *found;
    for (int taps = 0; taps < 9 && !(panel->selectedGift() == gift && gift->sendCount == count); ++taps) {
        const auto tapped = ConsoleTouch::tapWhere([cell](ui::UIView& v) { return &v == cell; }, "the gift");
        if (!tapped.ok) {
            console::event("error", "gift: " + tapped.text);
            return done();
        }
    }
    if (panel->selectedGift() != gift || gift->sendCount != count) {
        console::event("error", "gift: the gift panel offers no count of " + std::to_string(count)
                                    + " (a tap on a gift steps 1, 11, 66, 188, 520, 1314, 9999)");
        return done();
    }
    auto room = model::currentRoom();
    std::shared_ptr<VMUserItem> target;
    if (room) {
        std::lock_guard lock(room->userListLock);
        target = room->currentInterfaceUser;
    }
    const size_t alertsBefore = ui::UIAlertView::visibleAlerts().size();
    const size_t toastsBefore = ui::ToastCenter::defaultCenter().history().size();
    // The panel's figure is the balance the room reports after the gift: the
    // command is answered once it has moved (so a balance read next counts
    // the gift), or a few seconds after the answer if no report comes.
    const std::string shownBefore = panel->moneyLabel() ? panel->moneyLabel()->text() : std::string();
    m_screen->onGiftAnswered = [this, waiting = waitingCommand(), shownBefore](int32_t result) {
        if (!waiting())
            return;
        if (result != 1)
            return done();
        pollUntil(
            [shownBefore] {
                VMDirectGiftCoverView* shown = openGiftPanel(shownRoomScreen());
                return !shown || !shown->moneyLabel() || shown->moneyLabel()->text() != shownBefore;
            },
            kBalanceWait, [this](bool) { done(); });
    };
    if (target)
        console::event("gift", "giving " + std::to_string(count) + " x gift " + std::to_string(giftId) + " to "
                                   + (target->name().empty() ? "" : target->name() + " ")
                                   + "(user " + std::to_string(target->ID) + ")");
    ui::UIButton* submit = panel->submitBtn();
    const auto sent = ConsoleTouch::tapWhere([submit](ui::UIView& v) { return &v == submit; }, "the send button");
    if (!sent.ok) {
        m_screen->onGiftAnswered = nullptr;
        console::event("error", "gift: " + sent.text);
        return done();
    }
    // The panel refuses some gifts itself (too little balance: an alert; no
    // one to give to: a toast) and sends nothing: no answer will come.
    pollUntil(
        [alertsBefore, toastsBefore] {
            return ui::UIAlertView::visibleAlerts().size() > alertsBefore
                   || ui::ToastCenter::defaultCenter().history().size() > toastsBefore;
        },
        std::chrono::milliseconds(2500),
        [this, alertsBefore, toastsBefore](bool refused) {
            if (!refused || !m_screen->onGiftAnswered)
                return;
            m_screen->onGiftAnswered = nullptr;
            const auto& alerts = ui::UIAlertView::visibleAlerts();
            const auto& toasts = ui::ToastCenter::defaultCenter().history();
            std::string why = alerts.size() > alertsBefore && alerts.back() ? alerts.back()->message()
                              : toasts.size() > toastsBefore               ? toasts.back()
                                                                           : std::string();
            console::event("error", "gift: the gift panel did not send it: " + why);
            done();
        });
}

namespace {

// The user card shown over the room for this user, once it takes touches.
VMDirectUserInfoView* shownCard(int64_t userId)
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!window)
        return nullptr;
    ui::UIView* found = findView(*window, [userId](ui::UIView& v) {
        auto* card = dynamic_cast<VMDirectUserInfoView*>(&v);
        return card && card->userID() == userId;
    });
    auto* card = static_cast<VMDirectUserInfoView*>(found);
    // A card still sliding in lets a touch pass by; it is at rest once its
    // backdrop takes taps.
    if (!card || !card->backdropTapInstalled())
        return nullptr;
    ui::UIButton* focus = &card->focusBtn();
    return ConsoleTouch::reachableWhere(*window, [focus](ui::UIView& v) { return &v == focus; }) ? card : nullptr;
}

// The face that opens the user's card: the head pill's for the anchor, the
// audience strip's for a viewer in sight on it; null otherwise.
ui::UIView* faceOf(VMDirectCoverView* cover, int64_t userId)
{
    if (!cover)
        return nullptr;
    const auto room = model::currentRoom();
    if (room) {
        std::lock_guard lock(room->userListLock);
        if (room->anchorUserItem && room->anchorUserItem->ID == userId)
            return cover->headBtn();
    }
    VMFansListView* strip = cover->fansListView();
    if (!strip || !strip->collectionView())
        return nullptr;
    const auto& users = strip->dataArray();
    for (size_t i = 0; i < users.size(); ++i)
        if (users[i] && users[i]->ID == userId)
            if (auto cell = strip->collectionView()->cellForItemAtIndexPath(ui::IndexPath{0, i}))
                return cell->viewWithTag(VMFansListView::kAvatarTag) ? cell->viewWithTag(VMFansListView::kAvatarTag) : cell.get();
    return nullptr;
}

} // namespace

void ConsoleDriver::followOnScreen(int64_t userId)
{
    hearRoomScreen();
    VMDirectSeedingCtrl* room = shownRoomScreen();
    if (!shownCard(userId)) {
        // A card of someone else is put away first, as a finger does with a
        // tap beside it.
        ui::UIWindow* window = ConsoleTouch::keyWindow();
        if (window && findView(*window, [](ui::UIView& v) { return dynamic_cast<VMDirectUserInfoView*>(&v); })) {
            console::event("error", "follow: another user's card is open (back, or a tap beside it, puts it away)");
            return done();
        }
        ui::UIView* face = faceOf(room ? room->coverView().get() : nullptr, userId);
        if (!face) {
            console::event("error", "follow: user " + std::to_string(userId)
                                        + " is neither the room's anchor nor in sight on its audience strip");
            return done();
        }
        const auto opened = ConsoleTouch::tapWhere([face](ui::UIView& v) { return &v == face; }, "the user's face");
        if (!opened.ok) {
            console::event("error", "follow: " + opened.text);
            return done();
        }
    }
    pollUntil([userId] { return shownCard(userId) != nullptr; }, kCloseWait, [this, userId](bool shown) {
        VMDirectUserInfoView* card = shown ? shownCard(userId) : nullptr;
        if (!card) {
            console::event("error", "follow: the user card of " + std::to_string(userId) + " did not open");
            return done();
        }
        if (card->isFocus()) {
            console::event("follow", "already following " + std::to_string(userId));
            return done();
        }
        ui::UIButton* focus = &card->focusBtn();
        const auto tapped = ConsoleTouch::tapWhere([focus](ui::UIView& v) { return &v == focus; }, "关注");
        if (!tapped.ok) {
            console::event("error", "follow: " + tapped.text);
            return done();
        }
        // The card shows the follow at once and puts it back if the service
        // refuses it: its word counts once the requests are answered.
        pollUntil([] { return platform::httpRequestsInFlight() == 0; }, kCloseWait, [this, userId](bool) {
            VMDirectUserInfoView* shownNow = shownCard(userId);
            if (shownNow && shownNow->isFocus())
                console::event("follow", "following " + std::to_string(userId));
            else
                console::event("error", "follow: the card shows no follow of " + std::to_string(userId));
            done();
        });
    });
}

namespace {

// The figure a label beside the one reading `caption` shows: the recharge
// screen puts the balance under its "K点余额".
std::string figureBeside(const std::string& caption)
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    ui::UIView* label = window ? ConsoleTouch::reachableView(*window, caption) : nullptr;
    if (!label || !label->superview())
        return {};
    for (const auto& sibling : label->superview()->subviews())
        if (auto* text = dynamic_cast<ui::UILabel*>(sibling.get());
            text && sibling.get() != label && !text->text().empty()
            && text->text().find_first_not_of("0123456789") == std::string::npos)
            return text->text();
    return {};
}

constexpr const char* kBalanceCaption = "K点余额";

} // namespace

void ConsoleDriver::balanceOnScreen()
{
    if (VMDirectSeedingCtrl* room = m_roomOnScreen ? shownRoomScreen() : nullptr) {
        // In a room the gift panel shows what there is to give.
        if (!openGiftPanel(room)) {
            ui::UIButton* button = room->coverView() ? room->coverView()->giftBtn() : nullptr;
            const auto opened =
                ConsoleTouch::tapWhere([button](ui::UIView& v) { return &v == button; }, "the gift button");
            if (!opened.ok) {
                console::event("error", "balance: " + opened.text);
                return done();
            }
        }
        pollUntil([] { return openGiftPanel(shownRoomScreen()) != nullptr; }, kCloseWait, [this](bool) {
            VMDirectGiftCoverView* panel = openGiftPanel(shownRoomScreen());
            const std::string shown = panel && panel->moneyLabel() ? panel->moneyLabel()->text() : "";
            const long long coins = std::atoll(shown.c_str());
            if (shown.empty() || shown.find_first_of("0123456789") != 0)
                console::event("error", "balance: the gift panel shows no balance");
            else
                console::event("balance", std::to_string(coins) + " coins (the gift panel)");
            done();
        });
        return;
    }
    // Elsewhere: the me page's recharge row, whose screen heads with the
    // balance, and back.
    const auto tabbed = ConsoleTouch::tab("3");
    if (!tabbed.ok) {
        console::event("error", "balance: " + tabbed.text);
        return done();
    }
    pollUntil(
        [] {
            ui::UIWindow* window = ConsoleTouch::keyWindow();
            return window && ConsoleTouch::reachableView(*window, "充值");
        },
        kCloseWait,
        [this](bool shown) {
            const auto tapped = shown ? ConsoleTouch::tap("充值") : ConsoleTouch::Outcome{false, "the me page shows no 充值"};
            if (!tapped.ok) {
                console::event("error", "balance: " + tapped.text);
                return done();
            }
            pollUntil([] { return !figureBeside(kBalanceCaption).empty(); }, kCloseWait, [this](bool) {
                const std::string figure = figureBeside(kBalanceCaption);
                if (figure.empty())
                    console::event("error", "balance: the recharge screen shows no balance");
                else
                    console::event("balance", figure + " coins (the recharge screen)");
                ConsoleTouch::back();
                done();
            });
        });
}

bool ConsoleDriver::giftPanelOpen() { return openGiftPanel(shownRoomScreen()) != nullptr; }

void ConsoleDriver::rechargeOnScreen(const std::string& coins)
{
    // The me page's 充值 row opens the recharge screen with its packages.
    const auto tabbed = ConsoleTouch::tab("3");
    if (!tabbed.ok) {
        console::event("error", "recharge: " + tabbed.text);
        return done();
    }
    pollUntil(
        [] {
            ui::UIWindow* window = ConsoleTouch::keyWindow();
            return window && ConsoleTouch::reachableView(*window, "充值");
        },
        kCloseWait,
        [this, coins](bool shown) {
            const auto tapped = shown ? ConsoleTouch::tap("充值") : ConsoleTouch::Outcome{false, "the me page shows no 充值"};
            if (!tapped.ok) {
                console::event("error", "recharge: " + tapped.text);
                return done();
            }
            // The store answers with its packages; the one of `coins` is picked.
            pollUntil(
                [coins] {
                    ui::UIWindow* window = ConsoleTouch::keyWindow();
                    return !figureBeside(kBalanceCaption).empty() && window && ConsoleTouch::reachableView(*window, coins);
                },
                kCloseWait,
                [this, coins](bool listed) {
                    if (!listed) {
                        console::event("error", "recharge: the recharge screen offers no package of " + coins);
                        ConsoleTouch::back();
                        return done();
                    }
                    const std::string before = figureBeside(kBalanceCaption);
                    const size_t alertsBefore = ui::UIAlertView::visibleAlerts().size();
                    const size_t toastsBefore = ui::ToastCenter::defaultCenter().history().size();
                    const auto picked = ConsoleTouch::tap(coins);
                    if (!picked.ok) {
                        console::event("error", "recharge: " + picked.text);
                        ConsoleTouch::back();
                        return done();
                    }
                    console::event("recharge", "buying the package of " + coins + " coins in the store");
                    // The store's purchase goes to the pay service, which
                    // credits the account; the screen then shows the new
                    // balance. A refusal shows as a toast or an alert.
                    pollUntil(
                        [before] {
                            const std::string now = figureBeside(kBalanceCaption);
                            return !now.empty() && now != before;
                        },
                        kCommandTimeout / 2,
                        [this, before, alertsBefore, toastsBefore](bool credited) {
                            if (credited) {
                                console::event("recharge", "balance " + figureBeside(kBalanceCaption) + " coins (was "
                                                               + before + ")");
                            } else {
                                const auto& alerts = ui::UIAlertView::visibleAlerts();
                                const auto& toasts = ui::ToastCenter::defaultCenter().history();
                                const std::string why = alerts.size() > alertsBefore && alerts.back() ? alerts.back()->message()
                                                        : toasts.size() > toastsBefore ? toasts.back()
                                                                                       : std::string("no answer");
                                console::event("error", "recharge: the balance did not change: " + why);
                            }
                            done();
                        });
                });
        });
}
