/*
 * Hands user lists to an avatar strip and reads back what its collection view shows, cell by cell.
 * The fixture puts a fresh strip under the root view for each test, and a helper builds users
 * whose gift levels follow from their ids. The tests refresh the strip, force a layout and then
 * look cells up by index path or tag. Taps end in a process-wide opener that a test replaces with
 * a recorder and teardown clears. The last test counts the requests reaching a failing image host
 * while time is advanced between refreshes.
 */
#include "FailingImageHost.h"
#include "PanelFixture.h"

#include "app_kit/level/XXLevelCenter.h"
#include "live_room/MyButton.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMFansListView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UIEvents.h"

#include <chrono>

using live_room_test::PanelTest;

namespace {

class FansList : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        strip = ui::make<VMFansListView>(ui::Rect(60, 20, 300, 35));
        // The tap test expects this same controller in the card request, so it must be set before
        // a tap can be checked.
        strip->setParentController(root);
        root->view().addSubview(strip);
        root->view().setBackgroundColor(ui::rgb(40, 30, 50));
    }
    void TearDown() override
    {
        // The tap test installs a closure that captures a local vector by reference. Clearing it
        // here keeps a later tap from writing into a vector that is gone.
        VMDirectUserInfoOpener::setOpener({});
        strip.reset();
        PanelTest::TearDown();
    }
    // Reads the ids from the avatar buttons in the cells, not from dataArray, so it proves what is
    // on display. It stops at the first item without a cell, which makes the result the leading
    // run of shown items. A cell without a MyButton under the avatar tag yields -1 and fails the
    // comparison.
    std::vector<int64_t> shownIds()
    {
        std::vector<int64_t> ids;
        strip->collectionView()->layoutIfNeeded();
        for (size_t i = 0; i < strip->collectionView()->numberOfItemsInSection(0); ++i) {
            auto cell = strip->collectionView()->cellForItemAtIndexPath({0, i});
            if (!cell)
                break;
            auto* button = dynamic_cast<MyButton*>(cell->contentView().viewWithTag(VMFansListView::kAvatarTag));
            ids.push_back(button ? button->info->ID : -1);
        }
        return ids;
    }
    static std::vector<std::shared_ptr<VMUserItem>> users(std::initializer_list<int64_t> ids)
    {
        std::vector<std::shared_ptr<VMUserItem>> out;
        for (int64_t id : ids) {
            auto u = user(id, "观众" + std::to_string(id));
            // The level is the id modulo 7, so neighbours differ: ids 11, 12 and 13 get 4, 5 and
            // 6, while 14 gets 0.
            u->givenGiftLevel = int32_t(id % 7);
            u->givenGiftBase = 2;
            out.push_back(u);
        }
        return out;
    }

    std::shared_ptr<VMFansListView> strip;
};

TEST_F(FansList, NilKeepsTheListEmptyEmptiesItAndTheStripKeepsItsOwnCopy)
{
    auto list = users({3, 1, 2});
    strip->refreshData(&list);
    EXPECT_EQ(shownIds(), (std::vector<int64_t>{3, 1, 2})); // the order given
    // Adding 4 and dropping 3 changes the caller's vector alone; the strip must go on showing 3,
    // 1, 2.
    list.push_back(user(4));
    list.erase(list.begin());
    EXPECT_EQ(strip->dataArray().size(), 3u);
    EXPECT_EQ(shownIds(), (std::vector<int64_t>{3, 1, 2}));
    // A null pointer means no news and leaves the strip as it was, unlike the empty list below,
    // which clears it.
    strip->refreshData(nullptr);
    EXPECT_EQ(shownIds(), (std::vector<int64_t>{3, 1, 2}));
    const std::vector<std::shared_ptr<VMUserItem>> none;
    strip->refreshData(&none);
    EXPECT_TRUE(shownIds().empty());
}

TEST_F(FansList, LookupsAnswerFromTheListOrForTheAnchorFromTheRoom)
{
    auto list = users({11, 12});
    strip->refreshData(&list);
    auto anchor = user(7001, "主播");
    currentRoom->anchorUserItem = anchor;
    currentRoom->addUserItem(anchor);
    std::vector<int64_t> answered;
    auto record = [&](bool ok, std::shared_ptr<VMUserItem> u) {
        EXPECT_TRUE(ok);
        answered.push_back(u->ID);
    };
    strip->getUserItemWith(12, record);
    strip->getUserItemWith(7001, record); // not in the strip
    strip->getUserItemWith(99, record);   // nobody: no answer at all
    // No loop runs between the lookups and this check, so both answers must arrive before
    // getUserItemWith returns.
    EXPECT_EQ(answered, (std::vector<int64_t>{12, 7001}));
}

TEST_F(FansList, TheBadgeSitsOnTheAvatarsCornerAndATapOpensTheCardInTheRoom)
{
    auto list = users({11, 12, 13});
    strip->refreshData(&list);
    strip->collectionView()->layoutIfNeeded();
    auto cell = strip->collectionView()->cellForItemAtIndexPath({0, 1});
    ASSERT_TRUE(cell);
    auto* badge = cell->contentView().viewWithTag(VMFansListView::kBadgeTag);
    ASSERT_TRUE(badge);
    // A second level view with the same level and base supplies the expected size. The badge then
    // ends 10 points right of the 35-point avatar and level with its bottom: a 20 by 12 badge
    // would sit at x 25, y 23.
    auto probe = XXLevelCenter::levelViewWithType(1, false);
    const ui::Size size = probe->setUpDataWithLevel(list[1]->givenGiftLevel, false, list[1]->givenGiftBase);
    EXPECT_EQ(badge->frame(), ui::Rect(35 - size.width + 10, 35 - size.height, size.width, size.height));
    EXPECT_TRUE(png(*window, "audience-strip"));

    std::vector<VMDirectUserInfoOpener::Request> opened;
    VMDirectUserInfoOpener::setOpener([&](const VMDirectUserInfoOpener::Request& r) { opened.push_back(r); });
    auto* button = cell->contentView().viewWithTag(VMFansListView::kAvatarTag);
    ASSERT_TRUE(ui::UIEvents::tapView(*button));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].isInRoom);
    EXPECT_FALSE(opened[0].noFollowEnable);
    EXPECT_EQ(opened[0].parentController, root.get());
    EXPECT_EQ(opened[0].item, list[1]);
}

TEST_F(FansList, AReusedCellHoldsOneAvatarAndOneBadge)
{
    auto list = users({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    strip->refreshData(&list);
    strip->collectionView()->layoutIfNeeded();
    // This scrolls by 376 points, more than the 300-point width, so none of the first visible
    // stretch remains and cells can be taken up again.
    strip->collectionView()->setContentOffset({47 * 8, 0});
    strip->collectionView()->layoutIfNeeded();
    for (const auto& cell : strip->collectionView()->visibleCells()) {
        size_t avatars = 0, badges = 0;
        // Counts direct children, because viewWithTag returns a single match and would hide a
        // duplicate.
        for (const auto& v : cell->contentView().subviews()) {
            avatars += v->tag() == VMFansListView::kAvatarTag;
            badges += v->tag() == VMFansListView::kBadgeTag;
        }
        EXPECT_EQ(avatars, 1u);
        EXPECT_EQ(badges, 1u);
    }
}

// The room hands the strip a new audience list every few seconds; an avatar
// whose address fails (here: the image host answers 500) is asked for once
// while its user stays, and once more when the user comes back.
TEST_F(FansList, AFailedAvatarIsAskedForOnce)
{
    live_room_test::FailingImageHost host("/pic/avatar/*", 500);
    auto list = users({21, 22});
    for (const auto& u : list)
        u->setPhoneNum(int32_t(u->ID) + 1000);
    // The path joins the id with the phone number set above: 21 and 21 + 1000 = 1021.
    const std::string first = "/pic/avatar/21_1021_200*200.jpg";
    // A request the strip made would reach the host well within two seconds.
    auto settle = [&](const std::string& path, size_t n) {
        loop().runUntil([&] { return host.asked(path) > n; }, std::chrono::seconds(2));
    };

    strip->refreshData(&list);
    ASSERT_TRUE(loop().runUntil([&] { return host.asked(first) == 1; }, std::chrono::seconds(20)));
    // Thirty refreshes, two seconds apart on the fixture's clock, with the same two users present
    // throughout.
    for (int second = 2; second <= 60; second += 2) {
        advance(2000);
        strip->refreshData(&list);
        strip->collectionView()->layoutIfNeeded();
    }
    settle(first, 1);
    EXPECT_EQ(host.asked(first), 1u);
    EXPECT_EQ(host.asked("/pic/avatar/22_1022_200*200.jpg"), 1u);
    auto* button = dynamic_cast<MyButton*>(
        strip->collectionView()->cellForItemAtIndexPath({0, 0})->contentView().viewWithTag(VMFansListView::kAvatarTag));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->imageForState(ui::ControlStateNormal), ui::UIImage::imageNamed("Default_Image"));

    // 21 leaves and comes back: a new appearance, asked for once more.
    const auto without = users({22});
    strip->refreshData(&without);
    advance(2000);
    strip->refreshData(&list);
    ASSERT_TRUE(loop().runUntil([&] { return host.asked(first) == 2; }, std::chrono::seconds(20)));
    advance(2000);
    strip->refreshData(&list);
    settle(first, 2);
    EXPECT_EQ(host.asked(first), 2u);
}

} // namespace
