// The live-ended panel as the anchor and a viewer meet it: its two variants,
// the vertical gaps that shrink on a 320-point screen, the figures shown as
// the server wrote them, the follow button that answers at once, and the way
// back home through the room screen.
#include "RecordingPanelServices.h"
#include "RoomScreenFixture.h"

#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectFinishView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

using live_room_test::RecordingPanelServices;
using live_room_test::RoomScreen;

namespace {

class FinishPanel : public RoomScreen {
protected:
    void SetUp() override
    {
        RoomScreen::SetUp();
        panel = std::make_shared<RecordingPanelServices>();
        LiveRoomPanelServices::install(panel);
    }
    void TearDown() override
    {
        LiveRoomPanelServices::install(nullptr);
        ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
        RoomScreen::TearDown();
    }
    std::shared_ptr<VMDirectFinishView> make(bool isMine)
    {
        VMTempData::instance().isMine = isMine;
        return ui::make<VMDirectFinishView>(ui::mainScreenBounds());
    }
    // A viewer's room whose zovu ends with these figures.
    VMDirectFinishView& endViewersZovu()
    {
        openViewer(1);
        room->OnLoginRoomSucc();
        advance(1000);
        room->OnGetLiveZovuData("1,024", "3000", "8", "15");
        advance(0);
        EXPECT_TRUE(room->finishView());
        return *room->finishView();
    }
    static std::string title(const ui::UIButton& button) { return button.currentTitle(); }

    std::shared_ptr<RecordingPanelServices> panel;
};

} // namespace

TEST_F(FinishPanel, MarkedGapsShrinkOnANarrowScreen)
{
    struct Row {
        double width;
        double f;
    };
    // 320 is the one width that shrinks; a wider and the usual one keep the full gaps.
    for (const Row row : {Row{320, 0.8}, Row{375, 1.0}, Row{414, 1.0}}) {
        SCOPED_TRACE(row.width);
        ui::setMainScreenBounds(ui::Rect(0, 0, row.width, 568));
        const auto anchor = make(true);
        EXPECT_NEAR(anchor->titleLabel()->frame().y(), 118 * row.f, 1e-9);
        // Title 27 high, 24 f to the line, 104 f to the caption (14 high), 24 f to the viewers.
        EXPECT_NEAR(anchor->seeLabel()->frame().y(), 118 * row.f + 27 + 24 * row.f + 0.5 + 104 * row.f + 14
                                                              + 24 * row.f, 1e-9);
        EXPECT_NEAR(anchor->backButton()->frame().y() - anchor->fansLabel()->frame().maxY(), 93 * row.f, 1e-9);
        EXPECT_EQ(anchor->backButton()->frame().width(), row.width - 64);

        const auto viewer = make(false);
        EXPECT_NEAR(viewer->headImageView()->frame().y(), 56 * row.f, 1e-9);
        EXPECT_EQ(viewer->headImageView()->frame().x(), (row.width - 82) / 2);
        EXPECT_NEAR(viewer->focusButton()->frame().y() - viewer->seeLabel()->frame().maxY(), 68.5 * row.f, 1e-9);
        EXPECT_NEAR(viewer->backButton()->frame().y() - viewer->focusButton()->frame().maxY(), 12 * row.f, 1e-9);
    }
}

TEST_F(FinishPanel, EachVariantShowsOnlyItsOwnFiguresUnchanged)
{
    const auto anchor = make(true);
    anchor->setCurrentUserItem(me);
    anchor->setData("1,024", "3000", "8", "15");
    EXPECT_EQ(anchor->seeLabel()->text(), "1,024");
    EXPECT_EQ(anchor->moneyLabel()->text(), "3000");
    EXPECT_EQ(anchor->fansLabel()->text(), "15");
    EXPECT_EQ(anchor->headImageView(), nullptr);
    EXPECT_EQ(anchor->nameLabel(), nullptr);
    EXPECT_EQ(anchor->focusButton(), nullptr);
    window->addSubview(anchor);
    window->layoutIfNeeded();
    EXPECT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-finish-anchor.png"));

    const auto viewer = make(false);
    viewer->setData("1,024", "3000", "8", "15");
    EXPECT_EQ(viewer->seeLabel()->text(), "1,024");
    EXPECT_EQ(viewer->moneyLabel(), nullptr);
    EXPECT_EQ(viewer->fansLabel(), nullptr);
    ASSERT_NE(viewer->focusButton(), nullptr);
}

TEST_F(FinishPanel, TheSexIconIsFemaleOnlyForOne)
{
    for (const int sex : {0, 1, 2}) {
        SCOPED_TRACE(sex);
        auto user = std::make_shared<VMUserItem>();
        user->ID = 7001;
        user->setName("主播七");
        user->sexType = sex;
        const auto viewer = make(false);
        viewer->setCurrentUserItem(user);
        ASSERT_TRUE(viewer->sexImageView()->image());
        EXPECT_EQ(viewer->sexImageView()->image()->name(), sex == 1 ? "nv_icon" : "nan_icon");
        // The name and the icon are centred as a pair, 5 apart.
        const ui::Rect name = viewer->nameLabel()->frame();
        const ui::Rect icon = viewer->sexImageView()->frame();
        EXPECT_DOUBLE_EQ(icon.x() - name.maxX(), 5);
        EXPECT_NEAR(name.x() + (icon.maxX() - name.x()) / 2, 375.0 / 2, 0.01);
    }
}

TEST_F(FinishPanel, AViewerUnfollowsAFollowedAnchorWithOnePress)
{
    panel->followed.insert(7001);
    auto& finish = endViewersZovu();
    ASSERT_NE(finish.superview(), nullptr);
    EXPECT_EQ(finish.seeLabel()->text(), "1,024");
    EXPECT_EQ(title(*finish.focusButton()), "取消关注");
    EXPECT_EQ(finish.nameLabel()->text(), "主播七");
    window->layoutIfNeeded();
    EXPECT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-finish-viewer.png"));

    ASSERT_EQ(ui::UIEvents::tapView(*finish.focusButton()), finish.focusButton());
    EXPECT_TRUE(panel->called("follow 7001 c"));
    EXPECT_EQ(title(*finish.focusButton()), "关注主播"); // at once, before the answer
    ASSERT_EQ(panel->follows.size(), 1u);
    panel->follows[0](0, "");
    EXPECT_EQ(title(*finish.focusButton()), "关注主播");

    // A refused follow puts the button back and says so.
    ASSERT_EQ(ui::UIEvents::tapView(*finish.focusButton()), finish.focusButton());
    EXPECT_TRUE(panel->called("follow 7001 f"));
    EXPECT_EQ(title(*finish.focusButton()), "取消关注");
    panel->follows[1](-1, "网络连接失败，请检查网络设置");
    EXPECT_EQ(title(*finish.focusButton()), "关注主播");
    EXPECT_TRUE(toasted("网络连接失败，请检查网络设置"));
}

TEST_F(FinishPanel, TheBackButtonLeavesTheRoomScreen)
{
    auto& finish = endViewersZovu();
    ASSERT_TRUE(onScreen());
    ASSERT_EQ(ui::UIEvents::tapView(*finish.backButton()), finish.backButton());
    advance(1000);
    EXPECT_FALSE(onScreen());
    EXPECT_TRUE(room->isReleased());
}
