// The room commands of a logged-in user, done on the screens as a finger
// would: enter taps the room's cell on the home tab and watches the live-room
// screen that opens until it shows the room's number (which it puts up once
// the room has let the user in) and its player a picture; say taps the room
// screen's chat button, types the line and taps send; gift and follow tap the
// gift panel's cells and the user card's follow button and read what they
// show; leave taps its close button. The console finds what it touches by
// what the screen shows, as a person does, and names the screen by the kit's
// class name of its controller. While that screen is up, the console hears
// the room through a tee beside it, so the session's lines go on.
#include "ConsoleDriver.h"

#include "ConsoleOutput.h"
#include "ConsoleRoomScreen.h"
#include "ConsoleRoomTee.h"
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

namespace {

// How long the home tab's list may take to show the room's cell, and the
// player its first picture.
constexpr std::chrono::milliseconds kCellWait{15000};
constexpr std::chrono::milliseconds kPictureWait{15000};
constexpr std::chrono::milliseconds kCloseWait{10000};
constexpr std::chrono::milliseconds kPollStep{50};
// A purchase ends when the recharge screen's progress indicator goes: the
// day's total, the store's payment, the pay service's verification and the
// balance asked again, each bounded by its request's own 60 s time-out. This
// only stops a console whose screen never ends it.
constexpr std::chrono::milliseconds kPurchaseWait{300000};
// How long after a gift the room may take to report the balance it left.
constexpr std::chrono::milliseconds kBalanceWait{5000};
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
constexpr const char* kGiftButton = "room_gift_off";
constexpr const char* kGiveButton = "赠送";
constexpr const char* kRechargeButton = "充值 >";
// Swipes a gift further along the panel's pages may take to come in sight.
constexpr int kMostGiftSwipes = 12;
// Taps on a gift before its count is given up: the panel's seven counts
// come round well within them.
constexpr int kMostCountTaps = 16;

ui::UIView* reachableText(const std::string& text)
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    return window ? ConsoleTouch::reachableView(*window, text) : nullptr;
}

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
    platform::MainLoop::main().postDelayedSessionFree(kPollStep, [this, poll] { pollStep(poll); }, this, "poll");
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
    platform::MainLoop::main().postDelayedSessionFree(kPollStep, m_scope.bind([this, watch] { roomWatchStep(watch); }), this,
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

namespace {

// The gift panel is up once its give button takes a finger.
bool giftPanelShown() { return reachableText(kGiveButton) != nullptr; }

// The balance the gift panel shows beside its recharge button ("1234K点"),
// or empty.
std::string panelBalance()
{
    ui::UIView* recharge = reachableText(kRechargeButton);
    if (!recharge || !recharge->superview())
        return {};
    for (const auto& sibling : recharge->superview()->subviews())
        if (auto* label = sibling->as<ui::UILabel>();
            label && !label->isHidden() && !label->text().empty() && std::isdigit((unsigned char)label->text()[0]))
            return label->text();
    return {};
}

// The panel shows a gift as a cell of its picture, its price and its name;
// the catalogue the room was handed says which name and price the id has.
struct GiftFace {
    std::string name;
    std::string price;
};

std::optional<GiftFace> giftFace(int64_t giftId)
{
    const auto room = model::currentRoom();
    if (!room)
        return std::nullopt;
    for (const auto& category : room->sourceGiftListCopy())
        if (category)
            for (const auto& gift : category->giftList)
                if (gift && gift->ID == giftId) {
                    char price[64];
                    std::snprintf(price, sizeof price, "%.f", gift->price);
                    return GiftFace{gift->name, price};
                }
    return std::nullopt;
}

void collectLabels(ui::UIView& view, std::vector<ui::UILabel*>& out)
{
    if (view.isHidden())
        return;
    if (auto* label = view.as<ui::UILabel>())
        out.push_back(label);
    for (const auto& child : view.subviews())
        collectLabels(*child, out);
}

// The name label of the gift's cell in the panel, on whatever page it lies:
// its name, with its price beside it.
ui::UILabel* giftNameLabel(const GiftFace& face)
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!window)
        return nullptr;
    std::vector<ui::UILabel*> labels;
    collectLabels(*window, labels);
    for (ui::UILabel* label : labels) {
        if (label->text() != face.name || !label->superview())
            continue;
        for (const auto& sibling : label->superview()->subviews())
            if (auto* price = sibling->as<ui::UILabel>(); price && price != label
                && price->text().compare(0, face.price.size(), face.price) == 0
                && !std::isdigit((unsigned char)price->text()[face.price.size()]))
                return label;
    }
    return nullptr;
}

// The same by the gift's id; null when the panel has no such gift.
ui::UILabel* giftNameLabelOf(int64_t giftId)
{
    const auto face = giftFace(giftId);
    return face ? giftNameLabel(*face) : nullptr;
}

// The count the cell's badge shows ("X11") while the gift is the one picked;
// nothing while another is.
std::optional<int32_t> countShown(ui::UIView& cell)
{
    std::vector<ui::UILabel*> labels;
    collectLabels(cell, labels);
    for (ui::UILabel* label : labels) {
        const std::string& text = label->text();
        if (text.size() < 2 || text[0] != 'X' || text.find_first_not_of("0123456789", 1) != std::string::npos)
            continue;
        return int32_t(std::atoi(text.c_str() + 1));
    }
    return std::nullopt;
}

ui::UIScrollView* pagesAround(ui::UIView& view)
{
    for (ui::UIView* v = view.superview(); v; v = v->superview())
        if (auto* pages = v->as<ui::UIScrollView>())
            return pages;
    return nullptr;
}

} // namespace

void ConsoleDriver::giftOnScreen(int64_t giftId, int32_t count)
{
    if (!giftPanelShown()) {
        // The bar's gift button opens the panel for the anchor; a panel a
        // user card opened stays as it is, for that card's user.
        const auto opened = ConsoleTouch::tap(kGiftButton);
        if (!opened.ok)
            return refuseGift(opened.text);
    }
    pollUntil([] { return giftPanelShown(); }, kCloseWait, [this, giftId, count](bool shown) {
        if (!shown)
            return refuseGift("the gift panel did not open");
        chooseGift(giftId, count, 0);
    });
}

void ConsoleDriver::refuseGift(const std::string& why)
{
    console::event("error", "gift: " + why);
    // The room as the command found it: the panel put away, so that the
    // next command finds the close button and the bar's gift button.
    putAwayPanels([this] { done(); });
}

void ConsoleDriver::chooseGift(int64_t giftId, int32_t count, int swipes)
{
    if (!giftPanelShown())
        return refuseGift("the gift panel has closed");
    const auto face = giftFace(giftId);
    ui::UILabel* name = face ? giftNameLabel(*face) : nullptr;
    if (!name)
        return refuseGift("the gift panel has no gift " + std::to_string(giftId));
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!window)
        return done();
    ui::UIScrollView* pages = pagesAround(*name);
    const bool elsewhere = pages
                           && pages->convertRectTo(pages->bounds(), nullptr)
                                  .intersection(name->convertRectTo(name->bounds(), nullptr))
                                  .isEmpty();
    // A gift in sight that takes no finger yet (the badge of the last tap
    // holds the cell's touches a moment) is waited for by the steps below:
    // a swipe then would reach the room's overlay and slide it away.
    if (elsewhere || (!pages && !ConsoleTouch::reachableWhere(*window, [name](ui::UIView& v) { return &v == name; }))) {
        // On another page: a swipe towards it, as a finger turns the pages,
        // and a look again once the page has settled.
        if (swipes >= kMostGiftSwipes || !pages)
            return refuseGift("gift " + std::to_string(giftId) + " cannot be reached in the gift panel");
        const double width = pages->bounds().width();
        const double at = name->convertRectTo(name->bounds(), nullptr).midX();
        ui::UIEvents::swipe(*pages, at > window->bounds().width() ? -width * 0.6 : width * 0.6);
        platform::MainLoop::main().postDelayedSessionFree(std::chrono::milliseconds(600),
                                               [this, giftId, count, swipes] { chooseGift(giftId, count, swipes + 1); },
                                               this, "poll");
        return;
    }
    stepGiftCount(giftId, count, std::make_shared<GiftSteps>());
}

struct ConsoleDriver::GiftSteps {
    std::set<int32_t> seen;  // the counts the cell has shown
    int taps = 0;
};

void ConsoleDriver::stepGiftCount(int64_t giftId, int32_t count, std::shared_ptr<GiftSteps> steps)
{
    if (!giftPanelShown())
        return refuseGift("the gift panel has closed");
    ui::UILabel* name = giftNameLabelOf(giftId);
    if (!name)
        return refuseGift("the gift panel has no gift " + std::to_string(giftId));
    // A tap on another gift picks it at one; each tap on the picked gift
    // steps its count along the panel's counts, which come round again: a
    // count seen twice means the one asked for is not among them.
    const auto shown = countShown(*name->superview());
    if (shown == count)
        return giveGift(giftId, count);
    if ((shown && !steps->seen.insert(*shown).second) || steps->taps >= kMostCountTaps)
        return refuseGift(giftCountRefusal(count));
    // One tap at a time, as a finger gives them: the badge a tap puts up
    // holds the cell's touches for a moment, and a tap then would miss.
    const auto reachable = [giftId] {
        ui::UILabel* label = giftNameLabelOf(giftId);
        ui::UIWindow* window = ConsoleTouch::keyWindow();
        return label && window && ConsoleTouch::reachableWhere(*window, [label](ui::UIView& v) { return &v == label; });
    };
    pollUntil(reachable, kCloseWait, [this, giftId, count, steps](bool inReach) {
        ui::UILabel* label = inReach ? giftNameLabelOf(giftId) : nullptr;
        if (!label)
            return refuseGift("the gift is not on screen");
        const auto tapped = ConsoleTouch::tapWhere([label](ui::UIView& v) { return &v == label; }, "the gift");
        if (!tapped.ok)
            return refuseGift(tapped.text);
        ++steps->taps;
        stepGiftCount(giftId, count, steps);
    });
}

void ConsoleDriver::giveGift(int64_t giftId, int32_t count)
{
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
    const std::string shownBefore = panelBalance();
    m_screen->onGiftAnswered = [this, waiting = waitingCommand(), shownBefore](int32_t result) {
        if (!waiting())
            return;
        if (result != 1)
            return done();
        pollUntil(
            [shownBefore] { return !giftPanelShown() || panelBalance() != shownBefore; },
            kBalanceWait, [this](bool) { done(); });
    };
    if (target)
        console::event("gift", "giving " + std::to_string(count) + " x gift " + std::to_string(giftId) + " to "
                                   + (target->name().empty() ? "" : target->name() + " ")
                                   + "(user " + std::to_string(target->ID) + ")");
    const auto sent = ConsoleTouch::tap(kGiveButton);
    if (!sent.ok) {
        m_screen->onGiftAnswered = nullptr;
        return refuseGift(sent.text);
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

// A user card reads its user's number under the name, and holds a follow
// button that reads 关注 or, once followed, 已关注.
constexpr const char* kUserNumberPrefix = "澄屿号:";
constexpr const char* kFollowTitle = "关注";
constexpr const char* kFollowingTitle = "已关注";
// The faces of the room's audience strip, as `tap #12306` names them.
constexpr int64_t kFaceTag = 12306;
// Where a tap puts a card away: on the dimmed room above the card.
constexpr double kBesideCard = 0.1;
// The band at the room's top that holds the head pill and the audience strip.
constexpr double kTopBand = 0.2;

struct UserCard {
    int64_t userId = 0;
    ui::UIButton* follow = nullptr;
};

bool takesTaps(const ui::UIView& view)
{
    for (const auto& recognizer : view.gestureRecognizers())
        if (dynamic_cast<const ui::UITapGestureRecognizer*>(recognizer.get()))
            return true;
    return false;
}

ui::UIButton* followButtonIn(ui::UIView& view)
{
    if (auto* button = view.as<ui::UIButton>();
        button && (button->currentTitle() == kFollowTitle || button->currentTitle() == kFollowingTitle))
        return button;
    for (const auto& child : view.subviews())
        if (ui::UIButton* found = followButtonIn(*child))
            return found;
    return nullptr;
}

// The user card over the room, as the screen shows it: the number it reads
// and its follow button, once the card has come to rest (its backdrop, the
// whole window's width and height, takes the tap that puts it away) and the
// button is within a finger's reach. Nothing while no card is at rest.
std::optional<UserCard> cardAtRest()
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!window)
        return std::nullopt;
    std::vector<ui::UILabel*> labels;
    collectLabels(*window, labels);
    const std::string prefix = kUserNumberPrefix;
    const ui::Rect whole = window->convertRectTo(window->bounds(), nullptr);
    for (ui::UILabel* label : labels) {
        if (label->text().compare(0, prefix.size(), prefix) != 0)
            continue;
        ui::UIView* backdrop = label->superview();
        while (backdrop && backdrop != window
               && backdrop->convertRectTo(backdrop->bounds(), nullptr).intersection(whole) != whole)
            backdrop = backdrop->superview();
        if (!backdrop || backdrop == window || !takesTaps(*backdrop))
            return std::nullopt;
        ui::UIButton* follow = followButtonIn(*backdrop);
        if (!follow || !ConsoleTouch::reachableWhere(*window, [follow](ui::UIView& v) { return &v == follow; }))
            return std::nullopt;
        return UserCard{std::atoll(label->text().c_str() + prefix.size()), follow};
    }
    return std::nullopt;
}

bool anyCardShown()
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!window)
        return false;
    std::vector<ui::UILabel*> labels;
    collectLabels(*window, labels);
    return std::any_of(labels.begin(), labels.end(), [](ui::UILabel* label) {
        return label->text().compare(0, std::string(kUserNumberPrefix).size(), kUserNumberPrefix) == 0;
    });
}

// The anchor's face: the head pill's picture at the room's top left, the
// left-most button without a title in the top fifth of the window. Null
// when the user is not the room's anchor.
void collectFaceButtons(ui::UIWindow& window, ui::UIView& view, double top, std::vector<ui::UIView*>& out)
{
    if (view.isHidden())
        return;
    if (auto* button = view.as<ui::UIButton>(); button && button->currentTitle().empty()
        && view.convertRectTo(view.bounds(), nullptr).maxY() <= top
        && ConsoleTouch::reachableWhere(window, [&view](ui::UIView& v) { return &v == &view; }))
        out.push_back(&view);
    for (const auto& child : view.subviews())
        collectFaceButtons(window, *child, top, out);
}

ui::UIView* anchorFace(int64_t userId)
{
    const auto room = model::currentRoom();
    if (!room)
        return nullptr;
    {
        std::lock_guard lock(room->userListLock);
        if (!room->anchorUserItem || room->anchorUserItem->ID != userId)
            return nullptr;
    }
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    if (!window)
        return nullptr;
    std::vector<ui::UIView*> buttons;
    collectFaceButtons(*window, *window, window->bounds().height() * kTopBand, buttons);
    const auto leftMost = std::min_element(buttons.begin(), buttons.end(), [](ui::UIView* a, ui::UIView* b) {
        return a->convertRectTo(a->bounds(), nullptr).x() < b->convertRectTo(b->bounds(), nullptr).x();
    });
    return leftMost == buttons.end() ? nullptr : *leftMost;
}

void collectFaces(ui::UIWindow& window, ui::UIView& view, std::vector<ui::UIView*>& out)
{
    if (view.isHidden())
        return;
    if (view.tag() == kFaceTag && ConsoleTouch::reachableWhere(window, [&view](ui::UIView& v) { return &v == &view; }))
        out.push_back(&view);
    for (const auto& child : view.subviews())
        collectFaces(window, *child, out);
}

// The audience strip's faces in sight, in reading order.
std::vector<ui::UIView*> facesInSight()
{
    std::vector<ui::UIView*> faces;
    if (ui::UIWindow* window = ConsoleTouch::keyWindow())
        collectFaces(*window, *window, faces);
    return faces;
}

void tapBesideCard()
{
    if (ui::UIWindow* window = ConsoleTouch::keyWindow()) {
        const ui::Rect area = window->bounds();
        ui::UIEvents::tap(*window, ui::Point{area.midX(), area.height() * kBesideCard});
    }
}

} // namespace

void ConsoleDriver::followOnScreen(int64_t userId)
{
    if (const auto card = cardAtRest(); card && card->userId == userId)
        return followOnCard(userId);
    // A card of someone else is put away first, as a finger does with a
    // tap beside it.
    if (anyCardShown()) {
        console::event("error", "follow: another user's card is open (back, or a tap beside it, puts it away)");
        return done();
    }
    if (ui::UIView* face = anchorFace(userId)) {
        const auto opened = ConsoleTouch::tapWhere([face](ui::UIView& v) { return &v == face; }, "the anchor's face");
        if (!opened.ok) {
            console::event("error", "follow: " + opened.text);
            return done();
        }
        return pollUntil([userId] { return cardAtRest() && cardAtRest()->userId == userId; }, kCloseWait,
                         [this, userId](bool) { followOnCard(userId); });
    }
    followThroughFaces(userId, 0);
}

void ConsoleDriver::followThroughFaces(int64_t userId, size_t face)
{
    // A person looks along the audience strip: a face is tapped, its card
    // read, and put away again until the card reads the user's number.
    const auto faces = facesInSight();
    if (face >= faces.size()) {
        console::event("error", "follow: user " + std::to_string(userId)
                                    + " is neither the room's anchor nor in sight on its audience strip");
        return done();
    }
    ui::UIView* tapped = faces[face];
    const auto opened = ConsoleTouch::tapWhere([tapped](ui::UIView& v) { return &v == tapped; }, "a face on the audience strip");
    if (!opened.ok) {
        console::event("error", "follow: " + opened.text);
        return done();
    }
    pollUntil([] { return cardAtRest().has_value(); }, kCloseWait, [this, userId, face](bool shown) {
        const auto card = shown ? cardAtRest() : std::nullopt;
        if (!card) {
            console::event("error", "follow: a face on the audience strip opened no user card");
            return done();
        }
        if (card->userId == userId)
            return followOnCard(userId);
        tapBesideCard();
        pollUntil([] { return !anyCardShown(); }, kCloseWait, [this, userId, face](bool gone) {
            if (!gone) {
                console::event("error", "follow: the user card of someone else stays open");
                return done();
            }
            followThroughFaces(userId, face + 1);
        });
    });
}

void ConsoleDriver::followOnCard(int64_t userId)
{
    const auto card = cardAtRest();
    if (!card || card->userId != userId) {
        console::event("error", "follow: the user card of " + std::to_string(userId) + " did not open");
        return done();
    }
    if (card->follow->currentTitle() == kFollowingTitle) {
        console::event("follow", "already following " + std::to_string(userId));
        return done();
    }
    ui::UIButton* follow = card->follow;
    const auto tapped = ConsoleTouch::tapWhere([follow](ui::UIView& v) { return &v == follow; }, kFollowTitle);
    if (!tapped.ok) {
        console::event("error", "follow: " + tapped.text);
        return done();
    }
    // The card shows the follow once the service has made it: its word
    // counts once the requests are answered.
    pollUntil([] { return platform::httpRequestsInFlight() == 0; }, kCloseWait, [this, userId](bool answered) {
        const auto shown = cardAtRest();
        if (shown && shown->userId == userId && shown->follow->currentTitle() == kFollowingTitle)
            console::event("follow", "following " + std::to_string(userId));
        else if (!answered)
            console::event("error", "follow: the service did not answer the follow of " + std::to_string(userId));
        else
            console::event("error", "follow: the card shows no follow of " + std::to_string(userId));
        done();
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
    if (m_roomOnScreen && shownRoomScreen()) {
        // In a room the gift panel shows what there is to give.
        if (!giftPanelShown()) {
            const auto opened = ConsoleTouch::tap(kGiftButton);
            if (!opened.ok) {
                console::event("error", "balance: " + opened.text);
                return done();
            }
        }
        pollUntil([] { return giftPanelShown(); }, kCloseWait, [this](bool) {
            const std::string shown = giftPanelShown() ? panelBalance() : "";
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

bool ConsoleDriver::giftPanelOpen() { return giftPanelShown(); }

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
                    // balance. A refusal shows as a toast or an alert. The
                    // purchase takes as long as its requests do: the
                    // command's own time-out gives way to the purchase's.
                    platform::MainLoop::main().cancelPrevious(this, "timeout");
                    pollUntil(
                        [before] {
                            // Its end: the indicator gone and the balance in
                            // sight again (the success popup goes by itself).
                            const std::string now = figureBeside(kBalanceCaption);
                            return !now.empty() && (now != before || !ui::ProgressHUD::shared().isVisible());
                        },
                        kPurchaseWait,
                        [this, before, alertsBefore, toastsBefore](bool) {
                            const std::string now = figureBeside(kBalanceCaption);
                            if (!now.empty() && now != before) {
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
