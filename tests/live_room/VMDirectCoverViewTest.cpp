// The overlay as a user meets it: its bars laid out per room kind, role and
// screen width, the header's room, anchor, audience and earnings, the follow
// pill and the name marquee on the virtual clock, and the chat list's pace,
// its 50 rows, its clearing and the taps on names in its lines.
#include "RoomScreenFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectReadyView.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "model/VMMessageItem.h"
#include "model/VMMicInfoItem.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

#include "support/GoldenImage.h"
#include "support/TextContrast.h"

#include <cmath>
#include <functional>

using live_room_test::LiveRoomTest;
using live_room_test::RoomScreen;

namespace {

inline bool sameColour(const ui::Color& a, const ui::Color& b)
{
    return std::abs(a.red - b.red) < 1e-6 && std::abs(a.green - b.green) < 1e-6 && std::abs(a.blue - b.blue) < 1e-6
           && std::abs(a.alpha - b.alpha) < 1e-6;
}

std::shared_ptr<VMMessageItem> chatLine(int64_t from, const std::string& name, const std::string& text, int kind = 0)
{
    auto item = std::make_shared<VMMessageItem>();
    item->setChatType(kind);
    item->fromID = from;
    item->fromName = name;
    item->content = text;
    return item;
}

class Overlay : public RoomScreen {
protected:
    VMDirectCoverView& cover() { return *room->coverView(); }
    // Near-white pixels (the name's text) the window shows inside the
    // anchor pill's name container.
    int namePixels()
    {
        window->layoutIfNeeded();
        const platform::Image image = ui::renderImage(*window);
        const ui::Rect r = cover().nameContainer()->convertRectTo(cover().nameContainer()->bounds(), window.get());
        int n = 0;
        for (int y = int(r.y()); y < int(r.maxY()); ++y)
            for (int x = int(r.x()); x < int(r.maxX()); ++x) {
                const auto p = image.pixel(x, y);
                n += p.r > 200 && p.g > 200 && p.b > 200;
            }
        return n;
    }
    void speakOnMic()
    {
        auto mic = std::make_shared<VMMicInfoItem>();
        mic->micIndex = 1;
        mic->setSpeakerUserItem(me);
        std::scoped_lock hold(me->currentRoomItem()->micListLock);
        me->currentRoomItem()->micList.push_back(mic);
    }
};

TEST_F(Overlay, BottomBarGapsPerKindRoleAndWidth)
{
    struct Row {
        double width;
        int kind;
        bool speaking;
        double gap;
    };
    const Row rows[] = {
        {320, 0, true, 5}, {375, 0, true, 11}, {320, 0, false, 12}, {375, 0, false, 12}, {375, 1, false, 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "width " << row.width << " kind " << row.kind << " speaking " << row.speaking);
        ui::setMainScreenBounds(ui::Rect(0, 0, row.width, 667));
        window->setFrame(ui::mainScreenBounds());
        if (row.speaking)
            speakOnMic();
        openViewer(row.kind);
        cover().setRoomType(row.kind);
        const double b = 40;
        EXPECT_EQ(cover().chatBtn()->frame().x(), row.kind == 0 ? row.gap : 12);
        EXPECT_EQ(cover().fenPingBtn()->frame().x(), row.kind == 0 ? 2 * row.gap + b : 64);
        if (row.kind == 0) {
            EXPECT_EQ(cover().soundBtn()->frame().x(), 3 * row.gap + 2 * b);
            EXPECT_EQ(cover().settingBtn()->frame().x(), 4 * row.gap + 3 * b);
            EXPECT_EQ(cover().toolsView()->frame().x(), row.width - 2 * row.gap - 2 * b);
            EXPECT_EQ(room->closeBtn()->frame().maxX(), row.width - row.gap);
            EXPECT_EQ(cover().applyMicBtn()->frame().maxX(), cover().toolsView()->frame().x() - row.gap);
            EXPECT_EQ(cover().settingBtn()->isHidden(), !row.speaking);
            EXPECT_FALSE(cover().applyMicBtn()->isHidden());
            EXPECT_TRUE(cover().coinBkView()->isHidden());
        } else {
            EXPECT_TRUE(cover().applyMicBtn()->isHidden());
            EXPECT_FALSE(cover().coinBkView()->isHidden());
        }
        EXPECT_FALSE(room->roomIDLabel()->isHidden());
        room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        advance(1000);
        std::scoped_lock hold(me->currentRoomItem()->micListLock);
        me->currentRoomItem()->micList.clear();
    }
    ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
}

// One row per room kind, role and screen width: what the header and the
// bottom bar show once the room screen has applied the kind (twice, as it
// does on entry and again on a room switch).
TEST_F(Overlay, LayoutTablePerKindRoleAndWidth)
{
    struct Row {
        double width;
        int kind;
        bool anchor;
        bool speaking;
        double chatX;      // the bottom bar's gap, from the left edge
        const char* number; // the room number label for room 80003
        const char* audience;
        int panelBuilds;   // the mic list or the family strip
        double pill;
    };
    const Row rows[] = {
        {320, 0, false, true, 5, "房间号：80003", "0人", 1, 152},
        {375, 0, false, true, 11, "房间号：80003", "0人", 1, 152},
        {320, 0, false, false, 12, "房间号：80003", "0人", 1, 152},
        {375, 0, false, false, 12, "房间号：80003", "0人", 1, 152},
        {320, 1, false, false, 12, "澄屿号：80003", "0人", 1, 152},
        {375, 1, false, false, 12, "澄屿号：80003", "0人", 1, 152},
        {320, 1, true, false, 12, "澄屿号：80003", "0观众", 0, 122},
        {375, 1, true, false, 12, "澄屿号：80003", "0观众", 0, 122},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "width " << row.width << " kind " << row.kind << " anchor " << row.anchor
                                        << " speaking " << row.speaking);
        ui::setMainScreenBounds(ui::Rect(0, 0, row.width, 667));
        window->setFrame(ui::mainScreenBounds());
        if (row.speaking)
            speakOnMic();
        if (row.anchor)
            openAnchor();
        else
            openViewer(row.kind);
        ASSERT_EQ(cover().isMine(), row.anchor);
        cover().setRoomType(row.kind);
        cover().setRoomType(row.kind);
        EXPECT_EQ(cover().bounds().width(), row.width);
        EXPECT_EQ(cover().chatBtn()->frame().x(), row.chatX);
        EXPECT_EQ(cover().fenPingBtn()->frame().x(), 2 * row.chatX + 40);
        if (row.kind == 0) {
            EXPECT_EQ(room->closeBtn()->frame().maxX(), row.width - row.chatX);
        }
        EXPECT_EQ(cover().micPanelBuilds(), row.panelBuilds);
        EXPECT_EQ(cover().coinBkView()->isHidden(), row.kind == 0);
        EXPECT_EQ(cover().otherFansLabel()->text(), row.audience);
        EXPECT_EQ(cover().headBGView()->frame().width(), row.pill);
        cover().setRoomInfo(80003, "Friends", "");
        EXPECT_EQ(room->roomIDLabel()->text(), row.number);
        EXPECT_FALSE(room->roomIDLabel()->isHidden());
        room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        advance(1000);
        root->dismissViewController(false);
        advance(1000);
        std::scoped_lock hold(me->currentRoomItem()->micListLock);
        me->currentRoomItem()->micList.clear();
    }
    ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
    window->setFrame(ui::mainScreenBounds());
}

// What of a view the window shows: its frame in the window, cut by every
// ancestor that clips.
ui::Rect shownRect(const ui::UIView& view, const ui::UIView& window)
{
    ui::Rect shown = view.convertRectTo(view.bounds(), &window);
    for (const ui::UIView* up = view.superview(); up && up != &window; up = up->superview())
        if (up->clipsToBounds())
            shown = shown.intersection(up->convertRectTo(up->bounds(), &window));
    return shown;
}

// Every button of the bottom bar, the tool holder's included, shows whole
// and ends 10 pt above the screen's bottom, for each role and room kind.
TEST_F(Overlay, EveryBottomButtonShowsWhole)
{
    struct Row {
        int kind;
        bool anchor;
        bool speaking;
    };
    const Row rows[] = {{1, false, false}, {0, false, true}, {0, false, false}, {1, true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << " anchor " << row.anchor << " speaking "
                                        << row.speaking);
        if (row.speaking)
            speakOnMic();
        if (row.anchor)
            openAnchor();
        else
            openViewer(row.kind);
        cover().setRoomType(row.kind);
        window->layoutIfNeeded();
        int buttons = 0;
        std::vector<ui::UIView*> shown;
        for (const auto& sub : cover().bottomView()->subviews())
            if (dynamic_cast<ui::UIButton*>(sub.get()))
                shown.push_back(sub.get());
        for (const auto& sub : cover().toolsView()->subviews())
            shown.push_back(sub.get());
        for (ui::UIView* button : shown) {
            if (button->isHidden())
                continue;
            ++buttons;
            const ui::Rect whole = button->convertRectTo(button->bounds(), window.get());
            EXPECT_EQ(shownRect(*button, *window), whole) << "button at x " << whole.x();
            EXPECT_EQ(whole.maxY(), 667 - 10) << "button at x " << whole.x();
            EXPECT_EQ(whole.height(), 40);
        }
        EXPECT_EQ(buttons, row.anchor ? 4 : row.kind == 1 ? 3 : row.speaking ? 6 : 4);
        room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        advance(1000);
        root->dismissViewController(false);
        advance(1000);
        std::scoped_lock hold(me->currentRoomItem()->micListLock);
        me->currentRoomItem()->micList.clear();
    }
}

TEST_F(Overlay, EachKindBuildsItsPanelOnce)
{
    for (int kind : {1, 0}) {
        openViewer(kind);
        cover().setRoomType(kind);
        cover().setRoomType(kind);
        EXPECT_EQ(cover().micPanelBuilds(), 1) << kind;
        ASSERT_TRUE(cover().zovuMicListButton());
        EXPECT_EQ(cover().timeLabel() != nullptr, kind == 0);
        room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        advance(1000);
    }
}

TEST_F(Overlay, RoomNumbersAndTheirEmptying)
{
    openViewer(0);
    cover().setRoomInfo(80003, "Friends", "");
    EXPECT_EQ(room->roomIDLabel()->text(), "房间号：80003");
    EXPECT_EQ(cover().otherNameLabel()->text(), "Friends");
    EXPECT_EQ(services->count("isCollectRoom 80003"), 1);
    const ui::Rect pill = cover().headBGView()->frame();
    cover().setRoomInfo(0, "Other", "");
    EXPECT_EQ(room->roomIDLabel()->text(), "");
    EXPECT_EQ(cover().roomNameLabel()->text(), "");
    // Nothing else changes.
    EXPECT_EQ(cover().otherNameLabel()->text(), "Friends");
    EXPECT_EQ(cover().headBGView()->frame(), pill);
    EXPECT_EQ(services->count("isCollectRoom 0"), 0);

    room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    advance(1000);
    openViewer(1);
    cover().setRoomInfo(7001, "", "");
    EXPECT_EQ(room->roomIDLabel()->text(), "澄屿号：7001");
}

TEST_F(Overlay, ACollectedRoomNarrowsThePill)
{
    services->collectAnswer = {true, "1"};
    openViewer(0);
    cover().setRoomInfo(80003, "Friends", "");
    EXPECT_TRUE(cover().isCollect());
    advance(500);
    EXPECT_EQ(cover().headBGView()->frame().width(), 122);
}

TEST_F(Overlay, TheFollowPillTakesHalfASecond)
{
    openViewer(1);
    cover().setFollow(true);
    advance(250);
    const double midway = cover().headBGView()->presentationFrame().width();
    EXPECT_GT(midway, 122);
    EXPECT_LT(midway, 152);
    advance(260);
    EXPECT_EQ(cover().headBGView()->presentationFrame().width(), 122);
    EXPECT_EQ(cover().fansList()->frame().x(), 10 + 122 + 15);
    EXPECT_EQ(cover().fansList()->frame().maxX(), 375);
    // The heart is hidden behind the pill's edge, not removed.
    EXPECT_EQ(cover().otherFocusBtn()->superview(), cover().headBGView());
    cover().setFollow(false);
    advance(510);
    EXPECT_EQ(cover().headBGView()->frame().width(), 152);
    EXPECT_EQ(cover().fansList()->frame().x(), 10 + 152 + 15);
}

TEST_F(Overlay, AudienceCountsPerRole)
{
    openViewer(1);
    EXPECT_EQ(cover().otherFansLabel()->text(), "0人");
    std::vector<std::shared_ptr<VMUserItem>> users(3, std::make_shared<VMUserItem>());
    cover().refreshUserList(&users);
    EXPECT_EQ(cover().otherFansLabel()->text(), "3人");
    cover().refreshUserList(nullptr);
    EXPECT_EQ(cover().otherFansLabel()->text(), "3人");
    room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    advance(1000);
    openAnchor();
    EXPECT_EQ(cover().otherFansLabel()->text(), "0观众");
}

TEST_F(Overlay, EarningsWidenThePill)
{
    openViewer(1);
    cover().refreshMoney("123456");
    EXPECT_EQ(cover().mineMoneyLabel()->text(), "123456");
    const ui::UIView* arrow = cover().coinBkView()->viewWithTag(ui::stringTag("rightImageView"));
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->frame().x(), cover().mineMoneyLabel()->frame().maxX() + 5);
    EXPECT_EQ(cover().coinBkView()->frame().width(), arrow->frame().maxX() + 8);
}

TEST_F(Overlay, AWideNameRunsOnePassPerCharacterSecondANarrowOneSits)
{
    platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
    openViewer(1);
    room->OnLoginRoomSucc(); // or the entry times out and the room leaves after 10 s
    auto longName = std::make_shared<VMUserItem>();
    longName->ID = 7001;
    longName->setName("一二三四五六七八九十壹贰");
    cover().setLiveZovuUserInfo(longName);
    auto* label = cover().otherNameLabel();
    const double c = cover().nameContainer()->frame().width();
    const double w = label->frame().width();
    ASSERT_GT(w, c);
    EXPECT_NEAR(label->presentationTransform().tx, c, 0.5);
    advance(6000);
    EXPECT_NEAR(label->presentationTransform().tx, c - (c + w) / 2, 1.0);
    // Halfway through the pass the name runs across the pill.
    EXPECT_GT(namePixels(), 20);
    ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-marquee.png");
    advance(5990);
    EXPECT_LT(label->presentationTransform().tx, -w + 2);
    // The pass repeats: back at the container's right edge, halfway again 6 s on.
    advance(20);
    EXPECT_NEAR(label->presentationTransform().tx, c, 1.0);
    // The same name again does not restart it.
    const int starts = cover().marqueeStarts();
    cover().setLiveZovuUserInfo(longName);
    EXPECT_EQ(cover().marqueeStarts(), starts);
    advance(5990);
    EXPECT_NEAR(label->presentationTransform().tx, c - (c + w) / 2, 1.0);
    ASSERT_FALSE(cover().isReleased());
    // A narrow name in the middle of a pass stops it where the name sits.
    auto midName = std::make_shared<VMUserItem>();
    midName->ID = 7002;
    midName->setName("Wu");
    cover().setLiveZovuUserInfo(midName);
    EXPECT_EQ(cover().marqueeStarts(), starts + 1);
    advance(10);
    EXPECT_EQ(label->frame().x(), 0);
    EXPECT_EQ(label->presentationTransform().tx, 0);
    advance(6000);
    EXPECT_EQ(label->presentationTransform().tx, 0);
    EXPECT_GT(namePixels(), 20);
    // And a wide name after it starts from the right edge again, where the
    // label's frame began.
    cover().setLiveZovuUserInfo(longName);
    EXPECT_EQ(label->frame().x() - label->transform().tx, 0);
    EXPECT_NEAR(label->presentationTransform().tx, c, 0.5);
    // Another wide name in the middle of that pass: its label still begins
    // where the first did, not moved by the pass it interrupts.
    advance(4000);
    auto otherLong = std::make_shared<VMUserItem>();
    otherLong->ID = 7003;
    otherLong->setName("ABCDEFGHIJKLMNOPQRST");
    cover().setLiveZovuUserInfo(otherLong);
    EXPECT_EQ(label->frame().x() - label->transform().tx, 0);
    EXPECT_NEAR(label->presentationTransform().tx, c, 0.5);
    advance(5000);
    EXPECT_GT(namePixels(), 20);
    ASSERT_FALSE(cover().isReleased());

    room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    advance(1000);
    openViewer(1);
    auto shortName = std::make_shared<VMUserItem>();
    shortName->setName("Li");
    cover().setLiveZovuUserInfo(shortName);
    advance(10);
    EXPECT_EQ(cover().otherNameLabel()->frame().x(), 0);
    EXPECT_EQ(cover().otherNameLabel()->presentationTransform().tx, 0);
}

// A name of the usual length sits whole in the head pill, beside the avatar
// and clear of the heart, for the viewer and the anchor in each room kind,
// and stays whole once a follow narrows the pill.
TEST_F(Overlay, AnUsualNameShowsWholeInThePill)
{
    struct Row {
        bool anchor;
        int kind;
        const char* name;
    };
    const Row rows[] = {{false, 1, "Anchor Lin"}, {false, 1, "主播七号"}, {false, 0, "Friends Night"},
                        {true, 1, "Anchor Lin"},
                        // The sandbox's own account: 74 points, past the anchor's narrow lane.
                        {true, 1, "Sandbox user"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "anchor " << row.anchor << " kind " << row.kind << " " << row.name);
        platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
        if (row.anchor) {
            me->setName(row.name);
            openAnchor();
            // Past the pre-live panel: the live screen shows its overlay.
            room->startPlayWithRoomItem(nullptr, {{"roomid", "88"}, {"topic", "%E5%97%A8"}});
            if (room->readyView())
                room->readyView()->removeFromSuperview();
        } else {
            openViewer(row.kind);
            room->OnLoginRoomSucc();
        }
        cover().setRoomType(row.kind);
        if (row.kind == 0) {
            cover().setRoomInfo(80003, row.name, "");
        } else if (row.anchor) {
            cover().setLiveZovuUserInfo(me);
        } else {
            auto anchor = std::make_shared<VMUserItem>();
            anchor->ID = 7001;
            anchor->setName(row.name);
            cover().setLiveZovuUserInfo(anchor);
        }
        ASSERT_EQ(cover().otherNameLabel()->text(), row.name);
        for (bool followed : {false, true}) {
            SCOPED_TRACE(followed ? "followed" : "not followed");
            if (followed) {
                cover().setFollow(true);
                advance(600);
            }
            advance(3000);
            window->layoutIfNeeded();
            auto* label = cover().otherNameLabel();
            const ui::Rect whole = label->convertRectTo(label->bounds(), window.get());
            EXPECT_EQ(label->presentationTransform().tx, 0);
            EXPECT_EQ(shownRect(*label, *window), whole);
            const ui::Rect head = cover().headBtn()->convertRectTo(cover().headBtn()->bounds(), window.get());
            EXPECT_GE(whole.x(), head.maxX());
            if (!row.anchor && !followed) {
                auto* heart = cover().otherFocusBtn();
                EXPECT_LE(whole.maxX(), heart->convertRectTo(heart->bounds(), window.get()).x());
            }
            EXPECT_GT(namePixels(), 20);
            EXPECT_EQ(label->text(), row.name);
        }
        if (row.anchor)
            ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-anchor-name.png");
        else if (row.kind == 1)
            ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-viewer-name.png");
        room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        advance(1000);
        root->dismissViewController(false);
        advance(1000);
    }
}

// The head pill's texts (the anchor's name and the audience count) read over
// white, yellow and black video for the anchor and a viewer: measured at a
// scale of 2, where the 10-point count has glyph pixels enough to count.
TEST_F(Overlay, ThePillsNameAndCountReadOverWhiteYellowAndBlackVideo)
{
    struct Backdrop {
        const char* name;
        ui::Color colour;
    };
    const Backdrop backdrops[] = {
        {"white", ui::whiteColor()}, {"yellow", ui::rgb(255, 230, 0)}, {"black", ui::blackColor()}};
    for (bool anchor : {true, false}) {
        SCOPED_TRACE(anchor ? "the anchor" : "a viewer");
        platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
        if (anchor) {
            me->setName("Sandbox user");
            openAnchor();
            room->startPlayWithRoomItem(nullptr, {{"roomid", "88"}, {"topic", "%E5%97%A8"}});
            if (room->readyView())
                room->readyView()->removeFromSuperview();
            cover().setRoomType(1);
            cover().setLiveZovuUserInfo(me);
        } else {
            openViewer(1);
            room->OnLoginRoomSucc();
            cover().setRoomType(1);
            auto lin = std::make_shared<VMUserItem>();
            lin->ID = 7001;
            lin->setName("Anchor Lin");
            cover().setLiveZovuUserInfo(lin);
        }
        advance(3000);
        window->layoutIfNeeded();
        ui::UILabel* texts[] = {cover().otherNameLabel(), cover().otherFansLabel()};
        EXPECT_EQ(texts[1]->text(), anchor ? "0观众" : "0人");
        for (ui::UILabel* label : texts) {
            SCOPED_TRACE(label->text());
            for (const auto& backdrop : backdrops) {
                SCOPED_TRACE(backdrop.name);
                const auto contrast = test_support::textContrast(*label, label->textColor(), backdrop.colour, 2);
                EXPECT_GT(contrast.glyphEdges, 40u);
                EXPECT_GE(contrast.share(), 0.9) << contrast.readable << " of " << contrast.glyphEdges;
                test_support::drawnOver(*label, backdrop.colour, 2)
                    .writePng(std::filesystem::path(VELMORA_TEST_BINARY_DIR)
                              / ("pill-" + std::string(anchor ? "anchor-" : "viewer-")
                                 + (label == texts[0] ? "name-" : "count-") + backdrop.name + ".png"));
            }
        }
        room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        advance(1000);
        root->dismissViewController(false);
        advance(1000);
    }
}

// Pixels of a label drawn alone over a plain picture of the given grey that
// pass the test; the label goes back where it was.
int labelPixels(ui::UILabel& label, double grey, const std::function<bool(const platform::Image::Pixel&)>& test)
{
    ui::UIView* home = label.superview();
    const ui::Rect frame = label.frame();
    auto keep = label.shared_from_this();
    auto picture = ui::make<ui::UIView>(ui::Rect(0, 0, frame.width(), frame.height()));
    picture->setBackgroundColor(ui::Color{grey, grey, grey, 1});
    picture->addSubview(keep);
    label.setFrame(ui::Rect(0, 0, frame.width(), frame.height()));
    const platform::Image image = ui::renderImage(*picture);
    label.removeFromSuperview();
    label.setFrame(frame);
    if (home)
        home->addSubview(keep);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixel(x, y));
    return n;
}

// The white room number reads over a white picture (its shadow is dark), and
// the small dark countdown of a multi-mic room over a black one (it has a
// light outline).
TEST_F(Overlay, TheRoomNumberAndTheCountdownReadOverAnyPicture)
{
    openViewer(1);
    cover().setRoomType(1);
    cover().setRoomInfo(80003, "Friends", "");
    ASSERT_EQ(room->roomIDLabel()->text(), "澄屿号：80003");
    const auto dark = [](const platform::Image::Pixel& p) { return p.r < 120 && p.g < 120 && p.b < 120; };
    EXPECT_GT(labelPixels(*room->roomIDLabel(), 1, dark), 20);
    room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    advance(1000);

    openViewer(0);
    room->OnLoginRoomSucc();
    cover().setRoomType(0);
    cover().setMicTime(1, 300);
    advance(1100);
    ASSERT_TRUE(cover().timeLabel());
    ASSERT_FALSE(cover().timeLabel()->text().empty());
    const auto light = [](const platform::Image::Pixel& p) { return p.r > 180 && p.g > 180 && p.b > 180; };
    EXPECT_GT(labelPixels(*cover().timeLabel(), 0, light), 10);
}

// One or two lines sit at the bottom of the chat list, below its faded top
// fifth, the newest lowest.
TEST_F(Overlay, AFewChatLinesSitAtTheListsBottom)
{
    platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
    openViewer(1);
    room->OnLoginRoomSucc();
    cover().updateMessage(chatLine(3001, "Ava", "大家晚上好"));
    advance(200);
    window->layoutIfNeeded();
    auto* table = cover().tableView().get();
    ui::UIView* box = table->superview();
    const ui::Rect list = box->convertRectTo(box->bounds(), window.get());
    auto rowInWindow = [&](size_t i) {
        return table->convertRectTo(table->rectForRow(ui::IndexPath{0, i}), window.get());
    };
    ui::Rect row = rowInWindow(0);
    EXPECT_GE(row.y(), list.y() + list.height() / 5);
    EXPECT_NEAR(row.maxY(), list.maxY(), 0.5);
    cover().updateMessage(chatLine(3002, "Bo", "欢迎欢迎"));
    advance(200);
    window->layoutIfNeeded();
    EXPECT_GE(rowInWindow(0).y(), list.y() + list.height() / 5);
    EXPECT_NEAR(rowInWindow(1).maxY(), list.maxY(), 0.5);
    EXPECT_LT(rowInWindow(0).y(), rowInWindow(1).y());
    // A full list still fills the whole container, the newest at its bottom.
    for (int i = 0; i < 20; ++i)
        cover().updateMessage(chatLine(3003, "Chen", "第" + std::to_string(i) + "条"));
    advance(2000);
    window->layoutIfNeeded();
    EXPECT_EQ(table->frame(), box->bounds());
    EXPECT_NEAR(rowInWindow(cover().talkList().size() - 1).maxY(), list.maxY(), 0.5);
}

TEST_F(Overlay, AViewerInAMultiMicRoomKeepsTheRoomsHead)
{
    openViewer(0);
    cover().setRoomInfo(80003, "Friends", "");
    auto anchor = std::make_shared<VMUserItem>();
    anchor->setName("Somebody");
    cover().setLiveZovuUserInfo(anchor);
    EXPECT_EQ(cover().otherNameLabel()->text(), "Friends");
}

// A viewer's live-zovu overlay as it looks with its header filled and a few
// lines in the chat list.
TEST_F(Overlay, AViewersLiveZovuOverlayLooksRight)
{
    platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
    openViewer(1);
    room->OnLoginRoomSucc();
    cover().refreshMoney("8888");
    std::vector<std::shared_ptr<VMUserItem>> users(5, std::make_shared<VMUserItem>());
    cover().refreshUserList(&users);
    cover().updateMessage(chatLine(3001, "Ava", "大家晚上好"));
    cover().updateMessage(chatLine(3002, "Bo", "🎉 欢迎欢迎"));
    auto like = chatLine(3003, "Chen", "", 17);
    like->randoms = 1;
    cover().updateMessage(like);
    auto notice = chatLine(0, "", "请文明发言", 7);
    cover().updateMessage(notice);
    advance(1000);
    ASSERT_EQ(cover().talkList().size(), 4u);
    window->layoutIfNeeded();
    const auto path = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-overlay.png";
    ASSERT_TRUE(ui::renderPng(*window, path));
    const platform::Image image = ui::renderImage(*window);
    EXPECT_TRUE(test_support::matchesGolden(image, path,
                                            std::filesystem::path(VELMORA_FIXTURES_DIR) / "live_room" / "overlay.png"));
}

// --- The chat list -----------------------------------------------------------------------

class ChatList : public LiveRoomTest {
protected:
    void SetUp() override
    {
        LiveRoomTest::SetUp();
        VMTempData::instance().isMine = false;
        VMTempData::instance().iRoomType = true;
        cover = ui::make<VMDirectCoverView>(ui::mainScreenBounds());
    }
    void TearDown() override
    {
        cover->releaseData();
        cover.reset();
        LiveRoomTest::TearDown();
    }
    void feed(int from, int count, int kind = 0)
    {
        for (int i = from; i < from + count; ++i)
            cover->updateMessage(chatLine(100 + i, "u" + std::to_string(i), "line " + std::to_string(i), kind));
    }
    std::string rowText(size_t i) const { return cover->talkList().at(i).N->attributedText().string(); }
    std::shared_ptr<VMDirectCoverView> cover;
};

TEST_F(ChatList, WaitingLinesComeOneOrThreeATick)
{
    feed(0, 7);
    advance(79);
    EXPECT_EQ(cover->talkList().size(), 0u);
    const size_t expected[] = {3, 6, 7, 7};
    for (size_t rows : expected) {
        advance(80);
        EXPECT_EQ(cover->talkList().size(), rows);
    }
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(rowText(i), "  u" + std::to_string(i) + ": line " + std::to_string(i));

    feed(7, 2);
    advance(80);
    EXPECT_EQ(cover->talkList().size(), 8u);
    advance(80);
    EXPECT_EQ(cover->talkList().size(), 9u);
}

TEST_F(ChatList, KeepsTheNewestFifty)
{
    feed(0, 50);
    advance(80 * 20);
    ASSERT_EQ(cover->talkList().size(), 50u);
    feed(50, 3);
    advance(80);
    ASSERT_EQ(cover->talkList().size(), 50u);
    EXPECT_EQ(rowText(0), "  u3: line 3");
    EXPECT_EQ(rowText(49), "  u52: line 52");
    feed(53, 1);
    advance(80);
    EXPECT_EQ(rowText(0), "  u4: line 4");
    // The table shows its last row at the bottom.
    const auto& table = *cover->tableView();
    EXPECT_NEAR(table.contentOffset().y + table.bounds().height(), table.contentSize().height, 1);
}

TEST_F(ChatList, ClearingLetsNoWaitingLineThrough)
{
    feed(0, 2);
    advance(80);
    feed(2, 5);
    cover->clearMessage();
    EXPECT_EQ(cover->talkList().size(), 0u);
    advance(1000);
    EXPECT_EQ(cover->talkList().size(), 0u);
}

TEST_F(ChatList, KindsWithoutALineAddNoRow)
{
    feed(0, 1, 16);
    feed(1, 1, 3);
    advance(200);
    EXPECT_EQ(cover->talkList().size(), 0u);
}

TEST_F(ChatList, RowsCarryTheLineAndItsShadow)
{
    feed(0, 1);
    advance(80);
    ASSERT_EQ(cover->talkList().size(), 1u);
    const auto& row = cover->talkList().front();
    // The outline is dark and mostly opaque, under every colour of the line.
    const ui::Color outline = row.B->attributedText().textColor();
    EXPECT_TRUE(outline.red == 0 && outline.green == 0 && outline.blue == 0 && outline.alpha >= 0.6);
    EXPECT_EQ(row.B->attributedText().string(), row.N->attributedText().string());
    // The name's orange stays out of the outline: all of it is dark.
    for (const auto& run : row.B->attributedText().runs()) {
        EXPECT_FALSE(run.color);
        EXPECT_FALSE(run.link && run.link->color);
    }
    auto& table = *cover->tableView();
    table.layoutIfNeeded();
    EXPECT_EQ(table.rectForRow({0, 0}).height(), row.N->textHeight() + 6);
    const auto cell = std::dynamic_pointer_cast<XXChatCell>(table.cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->label()->textContainer(), row.N);
    EXPECT_EQ(cell->bgLabel()->textContainer(), row.B);
    EXPECT_EQ(cell->label()->delegate(), static_cast<ui::AttributedLabelDelegate*>(cover.get()));
}

// Every kind of line reads whole over white, yellow and black video: each of
// its colours (the words, the sender's name, a notice's green) stands at
// 4.5:1 from what lies round its glyphs.
TEST_F(ChatList, LinesReadWholeOverWhiteYellowAndBlackVideo)
{
    struct Line {
        const char* what;
        int kind;
        const char* name;
        const char* text;
        const char* shown;
        bool nameColour; // measure the name's link colour, else the line's own
    };
    const Line lines[] = {
        {"a viewer's words", 0, "Ava", "大家晚上好 hello", "  Ava: 大家晚上好 hello", false},
        {"the viewer's name", 0, "Ava", "大家晚上好 hello", "  Ava: 大家晚上好 hello", true},
        {"a room broadcast", 7, "", "欢迎来到直播间 welcome", "欢迎来到直播间 welcome", false},
        {"a like (pink)", 17, "Bo", "", "  Bo: 点亮了爱心 ", false},
    };
    struct Backdrop {
        const char* name;
        ui::Color colour;
    };
    const Backdrop backdrops[] = {
        {"white", ui::whiteColor()},      // white text over a white wall
        {"yellow", ui::rgb(255, 230, 0)}, // light orange and pale green over a bright scene
        {"black", ui::blackColor()},      // a dark room
    };
    auto& table = *cover->tableView();
    for (const auto& line : lines) {
        SCOPED_TRACE(line.what);
        cover->clearMessage();
        auto item = chatLine(3001, line.name, line.text, line.kind);
        item->randoms = 1;
        cover->updateMessage(item);
        advance(200);
        ASSERT_EQ(cover->talkList().size(), 1u);
        const auto& row = cover->talkList().front();
        EXPECT_EQ(row.N->attributedText().string(), line.shown) << "the line is whole";
        ui::Color colour = row.N->attributedText().textColor();
        if (line.nameColour) {
            bool found = false;
            for (const auto& run : row.N->attributedText().runs())
                if (run.link && run.link->color && !found) {
                    colour = *run.link->color;
                    found = true;
                }
            ASSERT_TRUE(found) << "the name is a coloured link";
        }
        table.layoutIfNeeded();
        const auto cell = std::dynamic_pointer_cast<XXChatCell>(table.cellForRow({0, 0}));
        ASSERT_TRUE(cell);
        cell->setFrame(ui::Rect(0, 0, row.N->textWidth() + 20, row.N->textHeight() + 6));
        cell->layoutIfNeeded();
        EXPECT_GE(cell->label()->frame().width(), row.N->textWidth()) << "the line is not cut";
        // Level badges and pictures are not text.
        for (const auto& part : cell->contentView().subviews())
            for (const auto& attached : part->subviews())
                attached->setHidden(true);
        for (const auto& backdrop : backdrops) {
            SCOPED_TRACE(backdrop.name);
            const auto contrast = test_support::textContrast(*cell, colour, backdrop.colour);
            EXPECT_GT(contrast.glyphEdges, 20u);
            EXPECT_GE(contrast.share(), 0.9) << contrast.readable << " of " << contrast.glyphEdges;
            const platform::Image shown = test_support::drawnOver(*cell, backdrop.colour);
            shown.writePng(std::filesystem::path(VELMORA_TEST_BINARY_DIR)
                           / ("chat-line-" + std::to_string(&line - lines) + "-" + backdrop.name + ".png"));
        }
    }
}

// The like line ends on one of the five shipped hearts in a 28 x 13 slot: the
// heart keeps its shape there (no pink bar of a heart pressed flat).
TEST_F(ChatList, TheLikeLinesHeartKeepsItsShapeInItsSlot)
{
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE("zan_" + std::to_string(n + 1));
        cover->clearMessage();
        auto like = chatLine(3003, "Chen", "", 17);
        like->randoms = n;
        cover->updateMessage(like);
        advance(200);
        ASSERT_EQ(cover->talkList().size(), 1u);
        const ui::NSAttributedString& text = cover->talkList().front().N->attributedText();
        const ui::NSAttributedString::Attachment* heart = nullptr;
        for (const auto& run : text.runs())
            if (run.attachment && run.attachment->image)
                heart = &*run.attachment;
        ASSERT_TRUE(heart);
        EXPECT_EQ(heart->image->name(), "zan_" + std::to_string(n + 1));
        EXPECT_EQ(heart->size, (ui::Size{28, 13}));
        // The heart's own pixels, as the slot draws them: about as wide as tall.
        const platform::Image& picture = heart->image->bitmap();
        int left = picture.width(), right = -1, top = picture.height(), bottom = -1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixel(x, y).a > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, left);
        const double wide = (right - left + 1) * heart->size.width / picture.width();
        const double tall = (bottom - top + 1) * heart->size.height / picture.height();
        EXPECT_NEAR(wide / tall, 1.0, 0.2) << wide << " x " << tall << " points";
        EXPECT_GE(tall, 11) << "the heart fills the slot's height";
    }
}

// A room where nobody speaks: the list's drain leaves the main loop asleep
// (the turns the loop takes before it sleeps are counted, on the real clock).
TEST_F(ChatList, AQuietListLeavesTheLoopAsleep)
{
    auto& loop = platform::MainLoop::main();
    loop.useVirtualClock(false);
    int turns = 0;
    const auto counting = loop.addBeforeWaitingObserver([&] { ++turns; });
    loop.runUntil([] { return false; }, std::chrono::milliseconds(500));
    loop.removeBeforeWaitingObserver(counting);
    loop.useVirtualClock(true);
    // The first turn is the loop's own, before it first sleeps.
    EXPECT_LE(turns, 1) << "the loop woke " << turns - 1 << " times in half a second";
    // A line still comes through at the drain's pace.
    feed(0, 1);
    advance(79);
    EXPECT_EQ(cover->talkList().size(), 0u);
    advance(1);
    EXPECT_EQ(cover->talkList().size(), 1u);
}

// The chat list of a viewer's room, whose lines come as the app's do: from the
// room client, through the delegate it holds of the room screen.
class ChatListInARoom : public live_room_test::ViewerRoomScreen {
protected:
    void SetUp() override
    {
        ViewerRoomScreen::SetUp();
        openViewer();
        room->OnLoginRoomSucc();
        cover = room->coverView();
        delegate = services->roomDelegate();
        ASSERT_TRUE(delegate);
    }
    void feed(int from, int count)
    {
        for (int i = from; i < from + count; ++i)
            delegate->OnPublicChatNotify(chatLine(100 + i, "u" + std::to_string(i), "line " + std::to_string(i), 0));
    }
    std::shared_ptr<VMDirectCoverView> cover;
    std::shared_ptr<VMRoomWebClientDelegate> delegate;
};

// A burst of the room's lines, every fifth one a newcomer's, as the room
// client delivers them back to back: each reaches the list once, in the order
// the room told them, while the list moves at most once a tick and by a batch
// of rows at most, its newest row at the bottom.
TEST_F(ChatListInARoom, ABurstComesWholeAndInOrderAtTheListsPace)
{
    constexpr int kLines = 200;
    constexpr int kStep = 10;
    const int tick = int(VMDirectCoverView::kDrainInterval.count());
    std::vector<std::string> told;
    for (int i = 0; i < kLines; ++i) {
        const std::string name = "u" + std::to_string(i);
        if (i % 5 == 4) {
            auto user = std::make_shared<VMUserItem>();
            user->ID = 100 + i;
            user->setName(name);
            delegate->newUserEnterWithUser(user);
            told.push_back("  " + name + ": 进入房间");
        } else {
            delegate->OnPublicChatNotify(chatLine(100 + i, name, "line " + std::to_string(i)));
            told.push_back("  " + name + ": line " + std::to_string(i));
        }
    }
    const auto& rows = cover->talkList();
    const auto& table = *cover->tableView();
    std::vector<std::string> shown;
    int moves = 0;
    int elapsed = 0;
    while (shown.size() < told.size() && elapsed < kLines * tick) {
        advance(kStep);
        elapsed += kStep;
        // The rows after the newest one seen are new (the oldest go past fifty).
        size_t from = 0;
        for (size_t i = rows.size(); !shown.empty() && i-- > 0;)
            if (rows[i].N->attributedText().string() == shown.back()) {
                from = i + 1;
                break;
            }
        if (from == rows.size())
            continue;
        ++moves;
        EXPECT_LE(rows.size() - from, VMDirectCoverView::kDrainBatch) << "at " << elapsed << " ms";
        for (size_t i = from; i < rows.size(); ++i)
            shown.push_back(rows[i].N->attributedText().string());
        EXPECT_NEAR(table.contentOffset().y + table.bounds().height(), table.contentSize().height, 1)
            << "at " << elapsed << " ms";
    }
    EXPECT_EQ(shown, told);
    EXPECT_LE(moves, elapsed / tick);
    advance(1000);
    EXPECT_EQ(rows.back().N->attributedText().string(), told.back());
    EXPECT_EQ(cover->waitingLines(), 0u);
}

TEST_F(ChatListInARoom, NothingArrivesAfterTheRelease)
{
    feed(0, 2);
    room->releaseData();
    feed(2, 2);
    advance(1000);
    EXPECT_EQ(cover->talkList().size(), 0u);
    EXPECT_EQ(cover->waitingLines(), 0u);
}

// --- Names in the lines -------------------------------------------------------------------

class NameLinks : public Overlay {
protected:
    void SetUp() override
    {
        Overlay::SetUp();
        VMDirectUserInfoOpener::setOpener([this](const VMDirectUserInfoOpener::Request& r) { opened.push_back(r); });
        ann = std::make_shared<VMUserItem>();
        ann->ID = 3001;
        ann->setName("Ann");
    }
    void TearDown() override
    {
        VMDirectUserInfoOpener::setOpener({});
        Overlay::TearDown();
    }
    // Taps the first link of the newest row.
    void tapName()
    {
        advance(80);
        auto& table = *cover().tableView();
        table.layoutIfNeeded();
        const auto cell =
            std::dynamic_pointer_cast<XXChatCell>(table.cellForRow({0, cover().talkList().size() - 1}));
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        const auto* label = cell->label();
        const auto& container = *label->textContainer();
        // Probe the label for the link's glyphs.
        for (double x = 1; x < label->bounds().width(); x += 2) {
            const ui::Point p{x, label->bounds().height() / 2};
            if (label->linkAtPoint(p)) {
                auto* target = cell->label();
                target->touchesBegan(p);
                target->touchesEnded(p);
                return;
            }
        }
        FAIL() << "no link in " << container.attributedText().string();
    }
    std::vector<VMDirectUserInfoOpener::Request> opened;
    std::shared_ptr<VMUserItem> ann;
};

TEST_F(NameLinks, ATapOnANameOpensTheCardInTheRoom)
{
    openViewer(1);
    me->currentRoomItem()->addUserItem(ann);
    room->OnUserListRefresh();  // the audience strip finds the names of the lines
    cover().updateMessage(chatLine(3001, "Ann", "hello"));
    tapName();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].item, ann);
    EXPECT_TRUE(opened[0].isInRoom);
    EXPECT_FALSE(opened[0].noFollowEnable);
    EXPECT_EQ(opened[0].parentController, room.get());
}

TEST_F(NameLinks, WhileTypingATapAddressesTheUser)
{
    openViewer(1);
    me->currentRoomItem()->addUserItem(ann);
    room->OnUserListRefresh();  // the audience strip finds the names of the lines
    cover().textField()->setHidden(false);
    ASSERT_TRUE(cover().textField()->becomeFirstResponder());
    advance(0);
    ASSERT_TRUE(cover().keyBoardVisble());
    cover().updateMessage(chatLine(3001, "Ann", "hello"));
    tapName();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(cover().textField()->text(), "@Ann,");
}

TEST_F(NameLinks, UnknownUsersAndLinksWithoutAnIdDoNothing)
{
    openViewer(1);
    cover().updateMessage(chatLine(4242, "Ghost", "boo"));
    tapName();
    EXPECT_TRUE(opened.empty());
    // Link data other than a positive id.
    for (std::any data : {std::any(), std::any(int64_t(-3)), std::any(std::string("3001")), std::any(int64_t(0))}) {
        ui::NSAttributedString::Run run;
        run.link = ui::NSAttributedString::Link{data, {}, false};
        ui::AttributedLabel label;
        cover().attributedLabelTappedLink(label, run);
    }
    EXPECT_TRUE(opened.empty());
}

} // namespace
