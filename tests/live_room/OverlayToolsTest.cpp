// The overlay's tools as the broadcasting anchor meets them: the mute
// button, the tools panel the settings button opens and closes over itself,
// its flash, camera, beauty and music items, and the song list the music
// item opens through the room's opener while the catalogue is on offer.
#include "RoomScreenFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectReadyView.h"
#include "live_room/XXAPMOpener.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRender.h"

using live_room_test::RoomScreen;

namespace {

class OverlayTools : public RoomScreen {
protected:
    void SetUp() override
    {
        RoomScreen::SetUp();
        // The bar's pictures of a switched-on tool, beside the switched-off ones the room fixture draws.
        for (const char* name : {"room_voice_on", "room_settings_on"}) {
            platform::Image picture(40, 40);
            picture.fill({0.85, 0.24, 1, 0.8});
            picture.writePng(live_room_test::pictureFolder() / (std::string(name) + ".png"));
        }
        ui::UIImage::clearNamedCache();
        XXAPMOpener::setOpener([this](ui::UINavigationController& navigation) { opened.push_back(&navigation); });
        // Past the first-visit guide, which would take the taps on the tools.
        platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
        openAnchor();
        ASSERT_TRUE(room);
        // Live: the room was allocated (which shows the overlay the pre-live
        // panel hid) and the panel that covered it has gone.
        room->startPlayWithRoomItem(me->currentRoomItem(), {{"roomid", 7}});
        if (room->readyView())
            room->readyView()->removeFromSuperview();
        if (logIn)
            room->OnLoginRoomSucc();
        advance(1000); // the room screen has slid in
    }
    void TearDown() override
    {
        XXAPMOpener::setOpener({});
        platform::UserDefaults::standard().removeObjectForKey("IS_SHENHE");
        RoomScreen::TearDown();
    }
    VMDirectCoverView& cover() { return *room->coverView(); }
    ui::UIButton& toolButton(int index)
    {
        auto* button = dynamic_cast<ui::UIButton*>(cover().toolsView()->viewWithTag(ui::stringTag("toolsBtn") + index));
        EXPECT_NE(button, nullptr);
        return *button;
    }
    static std::string picture(const ui::UIButton& button)
    {
        const auto image = button.imageForState(ui::ControlStateNormal);
        return image ? image->name() : std::string();
    }
    void tapSettings()
    {
        ASSERT_EQ(ui::UIEvents::tapView(toolButton(1)), &toolButton(1));
        advance(400);
    }
    ui::UIView* item(int index) { return cover().toolsPanel()->viewWithTag(ui::stringTag("photoToolsBtn") + index); }
    std::string text(int index)
    {
        auto* label = dynamic_cast<ui::UILabel*>(item(index)->viewWithTag(ui::stringTag("label")));
        return label ? label->text() : std::string();
    }
    std::string itemPicture(int index)
    {
        auto* button = dynamic_cast<ui::UIButton*>(item(index)->viewWithTag(ui::stringTag("btn")));
        return button ? picture(*button) : std::string();
    }
    void tapItem(int index)
    {
        ASSERT_NE(ui::UIEvents::tapView(*item(index)), nullptr);
        advance(0);
    }

    std::vector<ui::UINavigationController*> opened;
    bool logIn = true;
};

class OverlayToolsBeforeLogin : public OverlayTools {
protected:
    void SetUp() override
    {
        logIn = false;
        OverlayTools::SetUp();
    }
};

} // namespace

TEST_F(OverlayTools, TheSettingsButtonOpensThePanelOverItselfAndClosesIt)
{
    tapSettings();
    ui::UIView* panel = cover().toolsPanel();
    ASSERT_NE(panel, nullptr);
    // Centred over the settings button, grown upwards from just above the bar.
    const ui::Rect tools = cover().toolsView()->frame();
    const ui::Rect settings = toolButton(1).frame();
    const double x = tools.x() + settings.x() - 50.5 + settings.width() / 2;
    const double bottom = tools.y() + cover().bottomView()->frame().y() - 6;
    EXPECT_EQ(panel->frame(), ui::Rect(x, bottom - VMDirectCoverView::kToolsPanelHeight, 101, 158));
    // Flash off and the beauty filter on, as the broadcast starts.
    const std::vector<std::string> expected = {"开闪光", "翻转", "关美颜", "点歌"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(item(i)->frame(), ui::Rect(0, 12 + 34 * i, 101, 22)) << i;
        EXPECT_EQ(text(i), expected[size_t(i)]) << i;
    }
    ASSERT_TRUE(ui::renderPng(*window, std::filesystem::temp_directory_path() / "velmora-overlay-tools.png"));

    tapSettings();
    EXPECT_EQ(cover().toolsPanel(), nullptr);

    // A tap on the overlay closes an open panel too.
    tapSettings();
    ASSERT_NE(cover().toolsPanel(), nullptr);
    ui::UIEvents::tap(*window, ui::Point{200, 300});
    EXPECT_TRUE(cover().canZan()) << "the tap that collapses the tools is no like";
    advance(400);
    EXPECT_EQ(cover().toolsPanel(), nullptr);
}

TEST_F(OverlayTools, MuteAndTheCameraItemsFollowTheCapture)
{
    // Mute and unmute; the button shows what the microphone is doing.
    EXPECT_EQ(picture(toolButton(0)), "room_voice_off");
    ui::UIEvents::tapView(toolButton(0));
    EXPECT_TRUE(services->noAudio);
    EXPECT_EQ(picture(toolButton(0)), "room_voice_on");
    ui::UIEvents::tapView(toolButton(0));
    EXPECT_FALSE(services->noAudio);
    EXPECT_EQ(picture(toolButton(0)), "room_voice_off");

    tapSettings();
    // The front camera has no torch.
    tapItem(0);
    EXPECT_TRUE(toasted("前置摄像头不支持闪光灯"));
    EXPECT_EQ(services->count("changeFlash"), 0);
    // The back camera's torch turns on; flipping to the front shows it off.
    tapItem(1);
    EXPECT_FALSE(services->front);
    tapItem(0);
    EXPECT_TRUE(services->flash);
    EXPECT_EQ(text(0), "关闪光");
    tapItem(1);
    EXPECT_EQ(text(0), "开闪光");
    // The beauty filter toggles and says what a tap will do next.
    tapItem(2);
    EXPECT_EQ(text(2), "开美颜");
    tapItem(2);
    EXPECT_EQ(text(2), "关美颜");
    EXPECT_EQ(services->count("changeBeauty"), 2);
    EXPECT_NE(cover().toolsPanel(), nullptr) << "an item's tap leaves the panel open";
}

TEST_F(OverlayTools, TheMusicItemOpensTheSongListOnlyWhileTheCatalogueIsOffered)
{
    struct Row {
        const char* why;
        bool offered;
        size_t opened;
    };
    const Row rows[] = {
        {"no catalogue yet: a toast, nothing opens", false, 0},
        {"the catalogue on offer: the list over the room", true, 1},
    };
    tapSettings();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ui::ToastCenter::defaultCenter().reset();
        opened.clear();
        room->setIsPush(false);
        platform::UserDefaults::standard().set("IS_SHENHE", row.offered);
        tapItem(3);
        ASSERT_EQ(opened.size(), row.opened);
        EXPECT_EQ(toasted(VMDirectCoverView::kNoSongsToast), !row.offered);
        EXPECT_EQ(room->isPush(), row.offered) << "the room keeps its broadcast while the list is over it";
        if (row.offered) {
            EXPECT_EQ(opened[0], room->navigationController());
        }
    }
}

TEST_F(OverlayToolsBeforeLogin, NothingOpensBeforeTheRoomLogin)
{
    ASSERT_FALSE(room->isLoginRoomSuc());
    ui::UIEvents::tapView(toolButton(1));
    ui::UIEvents::tapView(toolButton(0));
    advance(400);
    EXPECT_EQ(cover().toolsPanel(), nullptr);
    EXPECT_EQ(services->count("setNoAudio 1"), 0);
}

// The panel opens over whatever lies under the settings button: in a
// multi-mic room that is the chat list, whose lines must not read through
// the menu's own. A bright view under the open panel stands in for them.
TEST_F(OverlayTools, TheOpenPanelHidesWhatLiesUnderIt)
{
    const auto tile = live_room_test::takeShippedPicture("video_toos_bg.png");
    ASSERT_TRUE(tile);

    tapSettings();
    ui::UIView* panel = cover().toolsPanel();
    ASSERT_NE(panel, nullptr);
    auto under = ui::make<ui::UIView>(panel->frame());
    under->setBackgroundColor(ui::whiteColor());
    cover().insertSubviewBelow(under, panel);
    advance(0);

    const platform::Image frame = ui::renderImage(*window);
    const std::filesystem::path png = std::filesystem::temp_directory_path() / "velmora-overlay-tools-over-white.png";
    ASSERT_TRUE(frame.writePng(png));
    // Between the items, inside the panel: the tile's own colour, nothing of the white.
    const ui::Rect at = panel->convertRectTo(panel->bounds(), window.get());
    for (const ui::Point p : {ui::Point{at.x() + 5, at.y() + 5}, ui::Point{at.x() + 5, at.y() + 40},
                              ui::Point{at.maxX() - 4, at.maxY() - 6}}) {
        const auto got = frame.pixel(int(p.x), int(p.y));
        const auto want = tile->pixel(0, 0);
        EXPECT_EQ(want.a, 255) << "the menu's tile lets what lies under it through";
        EXPECT_EQ((std::array<int, 3>{got.r, got.g, got.b}), (std::array<int, 3>{want.r, want.g, want.b}))
            << "at " << p.x << "," << p.y << " in " << png;
    }
}
