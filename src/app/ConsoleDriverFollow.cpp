// The follow command on the room screen: the user's card opened from the
// head pill (the anchor) or the audience strip, a face at a time, its follow
// button tapped and its word read once the service answered; a card the
// command opened is put away again with a tap beside it.
#include "ConsoleDriver.h"

#include "ConsoleOutput.h"
#include "ConsoleRoomScreen.h"
#include "ConsoleRoomViews.h"
#include "ConsoleTouch.h"

#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMUserItem.h"
#include "platform/HttpInFlight.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

using console::collectLabels;
using console::kCloseWait;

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
        return followOnCard(userId, false);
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
                         [this, userId](bool) { followOnCard(userId, true); });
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
            return followDone(true);
        }
        if (card->userId == userId)
            return followOnCard(userId, true);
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

void ConsoleDriver::followOnCard(int64_t userId, bool opened)
{
    const auto card = cardAtRest();
    if (!card || card->userId != userId) {
        console::event("error", "follow: the user card of " + std::to_string(userId) + " did not open");
        return followDone(opened);
    }
    if (card->follow->currentTitle() == kFollowingTitle) {
        console::event("follow", "already following " + std::to_string(userId));
        return followDone(opened);
    }
    ui::UIButton* follow = card->follow;
    const auto tapped = ConsoleTouch::tapWhere([follow](ui::UIView& v) { return &v == follow; }, kFollowTitle);
    if (!tapped.ok) {
        console::event("error", "follow: " + tapped.text);
        return followDone(opened);
    }
    // The card shows the follow once the service has made it: its word
    // counts once the requests are answered.
    pollUntil([] { return platform::httpRequestsInFlight() == 0; }, kCloseWait, [this, userId, opened](bool answered) {
        const auto shown = cardAtRest();
        if (shown && shown->userId == userId && shown->follow->currentTitle() == kFollowingTitle)
            console::event("follow", "following " + std::to_string(userId));
        else if (!answered)
            console::event("error", "follow: the service did not answer the follow of " + std::to_string(userId));
        else
            console::event("error", "follow: the card shows no follow of " + std::to_string(userId));
        followDone(opened);
    });
}

void ConsoleDriver::followDone(bool opened)
{
    // The room as the command found it: the card it opened, which covers the
    // close button and the bar, put away with a tap beside it.
    if (!opened || !anyCardShown())
        return done();
    tapBesideCard();
    pollUntil([] { return !anyCardShown(); }, kCloseWait, [this](bool gone) {
        if (!gone)
            console::event("error", "follow: the user card stays open");
        done();
    });
}
