// The mic list grid and the apply-mic sheet on their own.
#include "PanelFixture.h"

#include "live_room/UIInfoButton.h"
#include "live_room/VMApplyMicReadyView.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMMicListView.h"
#include "model/VMMicInfoItem.h"
#include "platform/ui/UIEvents.h"

using live_room_test::PanelTest;

namespace {

class MicList : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The closure captures this fixture and the opener is process-wide, so TearDown has to
        // clear it before the fixture is destroyed.
        VMDirectUserInfoOpener::setOpener([this](const VMDirectUserInfoOpener::Request& r) { cards.push_back(r); });
    }
    void TearDown() override
    {
        VMDirectUserInfoOpener::setOpener({});
        PanelTest::TearDown();
    }
    // Rebuilds the room's mics from scratch, using the position in the vector as the mic number.
    // An id of 0 stands for a free mic: {0, 6001, 0, 6003} puts 6001 on mic 1 and 6003 on mic 3,
    // with mics 0 and 2 free.
    void setMics(const std::vector<int64_t>& speakers)
    {
        currentRoom->clearMicList();
        for (size_t i = 0; i < speakers.size(); ++i) {
            currentRoom->addMicInfoItem(std::make_shared<VMMicInfoItem>(int32_t(i), true, 6, 5, 10, 0, 0));
            currentRoom->settleMicSpeaker(int32_t(i), std::optional<std::shared_ptr<VMUserItem>>(user(speakers[i])));
        }
    }
    // viewWithTag also matches the view it is called on. Turning that match into null means a
    // result is a real subview, which the check for a missing badge relies on.
    static ui::UIView* tagged(ui::UICollectionViewCell& cell, int64_t tag)
    {
        ui::UIView* found = cell.contentView().viewWithTag(tag);
        return found == &cell.contentView() ? nullptr : found;
    }
    std::vector<VMDirectUserInfoOpener::Request> cards;
};

TEST_F(MicList, SpeakersWithTheirMicNumbersThenTheAddedUsers)
{
    auto list = ui::make<VMMicListView>(ui::Rect(0, 0, 50, 310));
    list->refreshData(nullptr);
    EXPECT_TRUE(list->dataArray().empty()) << "no mics, no array";

    setMics({0, 6001, 0, 6003});
    // User 6003 is both speaking and queued, and is not merged: two speakers followed by two
    // queued users make the four entries.
    const std::vector<std::shared_ptr<VMUserItem>> queued{user(6003, "排队"), user(6100, "等等")};
    list->refreshData(&queued);
    ASSERT_EQ(list->dataArray().size(), 4u) << "free mics add no avatar";
    EXPECT_EQ(list->dataArray()[0]->ID, 6001);
    EXPECT_EQ(list->dataArray()[1]->ID, 6003);
    EXPECT_EQ(list->dataArray()[2]->ID, 6003);
    // The index is the mic number in the room, not the position in dataArray. 6003 stands at
    // positions 1 and 2 there but answers 3, and 6100, listed but on no mic, answers the largest
    // int64_t.
    EXPECT_EQ(VMMicListView::indexWithUid(6003), 3);
    EXPECT_EQ(VMMicListView::indexWithUid(6100), std::numeric_limits<int64_t>::max());

    list->layoutIfNeeded();
    auto& grid = list->collectionView();
    struct Row {
        size_t item;
        // The badge goes by the user and not by the part of the list, so the queued entry of 6003
        // wears "3" too. Null marks a row that must have no badge.
        const char* badge;
    } rows[] = {{0, "1"}, {1, "3"}, {2, "3"}, {3, nullptr}};
    for (const Row& row : rows) {
        const auto cell = grid.cellForItemAtIndexPath(ui::IndexPath{0, row.item});
        ASSERT_TRUE(cell) << row.item;
        auto* avatar = dynamic_cast<UIInfoButton*>(tagged(*cell, VMMicListView::kAvatarTag));
        ASSERT_TRUE(avatar);
        EXPECT_EQ(avatar->frame(), ui::Rect(0, 0, 50, 50));
        ui::UIView* badge = tagged(*cell, VMMicListView::kBadgeTag);
        if (!row.badge) {
            EXPECT_EQ(badge, nullptr) << "a queued user on no mic";
            continue;
        }
        ASSERT_TRUE(badge) << row.item;
        // 38 + 12 = 50, so the badge lies flush in the avatar's lower right corner.
        EXPECT_EQ(badge->frame(), ui::Rect(38, 38, 12, 12));
        EXPECT_NE(ui::dumpTree(*badge).find(row.badge), std::string::npos);
    }

    // A reload keeps one avatar and one badge a cell.
    list->refreshData(&queued);
    list->layoutIfNeeded();
    const auto first = grid.cellForItemAtIndexPath(ui::IndexPath{0, 0});
    // The children are counted one by one, since a lookup by tag would stop at the first and miss
    // an avatar left from before the reload.
    int avatars = 0;
    for (const auto& child : first->contentView().subviews())
        avatars += child->tag() == VMMicListView::kAvatarTag;
    EXPECT_EQ(avatars, 1);

    // An avatar opens its user's card, which may follow but not unfollow.
    auto* avatar = dynamic_cast<UIInfoButton*>(tagged(*first, VMMicListView::kAvatarTag));
    avatar->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].item->ID, 6001);
    EXPECT_FALSE(cards[0].isInRoom);
    EXPECT_FALSE(cards[0].noFollowEnable);
}

TEST_F(MicList, TheSheetConfirmsOrGoesAwayWithoutAnswering)
{
    struct Row {
        int32_t type;
        const char* title;
        bool image;
    } rows[] = {{1, "开始上麦", true}, {2, "确定下麦", false}};
    for (const Row& row : rows) {
        auto sheet = ui::make<VMApplyMicReadyView>();
        sheet->zovuWithType(row.type);
        int answers = 0;
        // A true answer adds one and a false one adds nothing, so the total is the number of
        // confirmations.
        sheet->setOnClick([&](bool yes) { answers += yes; });
        window->addSubview(sheet);
        advance(400);
        png(*window, std::string("apply-sheet-") + std::to_string(row.type));
        EXPECT_EQ(sheet->upperButton()->titleForState(ui::ControlStateNormal), row.title);
        EXPECT_EQ(sheet->upperButton()->imageForState(ui::ControlStateNormal) != nullptr, row.image);
        // The panel's top is at 667 - 120 = 547, which leaves the tap at y 200 well above it, in
        // the dimmed area.
        EXPECT_EQ(sheet->centerView()->frame().y(), 667 - 120);

        // A tap on the dimmed area above the panel: gone, no answer.
        ui::UIEvents::tap(*window, ui::Point{180, 200});
        advance(400);
        EXPECT_EQ(answers, 0);
        EXPECT_EQ(sheet->superview(), nullptr) << row.title;

        // The confirm answers once and closes.
        auto again = ui::make<VMApplyMicReadyView>();
        // The dismissed sheet is off the window, so a fresh one is needed. Both add to the same
        // counter, which is still 0 here, so the later total of 1 comes from this sheet alone.
        again->zovuWithType(row.type);
        again->setOnClick([&](bool yes) { answers += yes; });
        window->addSubview(again);
        advance(400);
        again->upperButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        advance(400);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(again->superview(), nullptr);
    }
    // A sheet nobody answers for still closes on its confirm.
    auto silent = ui::make<VMApplyMicReadyView>();
    silent->zovuWithType(1);
    window->addSubview(silent);
    // No handler is set and no time passes after the sheet is added, so confirming must cope with
    // both a missing callback and a sheet that has just appeared.
    silent->doApplyMic();
    advance(400);
    EXPECT_EQ(silent->superview(), nullptr);
}

} // namespace
