// The gift command on the room screen, as a finger gives: the bar's gift
// button opens the gift panel (unless a user card's 送礼 opened it for its
// user), the gift's cell is found by its name and price on whatever page it
// lies, tapped until its badge shows the count, and 赠送 tapped; the answer
// waits for the balance the room reports. A refusal puts the panel away.
#include "ConsoleDriver.h"

#include "ConsoleOutput.h"
#include "ConsoleRoomScreen.h"
#include "ConsoleRoomViews.h"
#include "ConsoleTouch.h"

#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMGiftItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "model/VMUserItem.h"
#include "platform/MainLoop.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

using console::collectLabels;
using console::giftPanelShown;
using console::kCloseWait;
using console::kGiftButton;
using console::kGiveButton;
using console::panelBalance;

namespace {

// How long after a gift the room may take to report the balance it left.
constexpr std::chrono::milliseconds kBalanceWait{5000};
// Swipes a gift further along the panel's pages may take to come in sight.
constexpr int kMostGiftSwipes = 12;
// Taps on a gift before its count is given up: the panel's seven counts
// come round well within them.
constexpr int kMostCountTaps = 16;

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
        platform::MainLoop::main().postDelayed(
            std::chrono::milliseconds(600),
            m_scope.bind([this, giftId, count, swipes] { chooseGift(giftId, count, swipes + 1); }), this, "poll");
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
