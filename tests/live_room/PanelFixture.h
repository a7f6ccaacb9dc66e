// The room panels' tests: the room fixture's clock and screen, a window with
// a root screen, a logged-in user in a room, recording fakes of the panels'
// and the room screen's services, and a picture bundle of the app's own
// pictures plus small stand-ins for the panels' (card, likes, share).
#pragma once

#include "LiveRoomFixture.h"
#include "RecordingPanelServices.h"
#include "RecordingServices.h"

#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/LiveRoomServices.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include "support/ProcessFolder.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace live_room_test {

// Builds one folder of pictures per process, wraps it in a bundle and points the named-image
// lookup at it, so panels under test draw without the full set of app art. The fixture then puts
// recording services, a logged-in user and that user's room into process-wide holders, where panel
// code finds them. Tests drive the views through the window and read the outcome from the
// recorders or the toast history. Because those holders outlive a test, SetUp fills them afresh
// and TearDown empties the services and the user again.
inline std::filesystem::path panelPictureFolder()
{
    // The lambda runs on the first call only; later calls return the same path without touching
    // the disk.
    static const std::filesystem::path folder = [] {
        auto dir = test_support::processFolder("live-panel-pictures");
        const auto shipped = std::filesystem::path(VELMORA_RESOURCES_DIR) / "images";
        // Shipped pictures are copied first, so a drawn one of the same name below replaces its
        // shipped twin. The source folder must hold plain files only: copy_file throws on a
        // directory.
        for (const auto& entry : std::filesystem::directory_iterator(shipped))
            std::filesystem::copy_file(entry.path(), dir / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        auto write = [&](const std::string& name, int w, int h, platform::Color colour) {
            platform::Image picture(w, h);
            picture.fill(colour);
            picture.writePng(dir / (name + ".png"));
        };
        write("close", 16, 16, {1, 1, 1, 1});
        // Opacity climbs with the index, from 0.35 at 1 to 0.8 at 10. The divisor is 20.0 because
        // integer division would give 0 for each i.
        for (int i = 1; i <= 10; ++i)
            write("play_" + std::to_string(i) + "_03", 100, 100, {1, 0.85, 0.2, 0.3 + i / 20.0});
        write("baidu", 275, 100, {1, 1, 1, 1});
        write("gift_normal", 125, 40, {0.98, 0.4, 0.5, 1});
        write("focus_normal", 125, 40, {0.6, 0.3, 0.9, 1});
        write("focus_sel", 125, 40, {0.5, 0.5, 0.5, 1});
        write("nv_icon", 12, 12, {1, 0.4, 0.6, 1});
        write("nan_icon", 12, 12, {0.3, 0.6, 1, 1});
        write("jubao_icon", 14, 14, {1, 1, 1, 1});
        // Widths run from 21 to 25 and the blue part from 0.2 to 1, so the five pictures can be
        // told apart by size or colour.
        for (int i = 1; i <= 5; ++i)
            write("zan_" + std::to_string(i), 20 + i, 18, {1, 0.3, 0.2 * i, 1});
        for (const char* name : {"share_wechat", "share_weibo", "share_pyq", "share_qq"})
            write(name, 62, 62, {0.3, 0.8, 0.4, 1});
        write("live_icon120X120", 120, 120, {0.85, 0.24, 1, 1});
        return dir;
    }();
    return folder;
}

inline platform::Bundle& panelBundle()
{
    // Static because setBundle is given its address, which must stay valid from one test to the
    // next.
    static platform::Bundle bundle(panelPictureFolder());
    return bundle;
}

class PanelTest : public LiveRoomTest {
protected:
    void SetUp() override
    {
        LiveRoomTest::SetUp();
        // Dropped before the bundle changes, so a name cached by an earlier test is looked up
        // again in this one.
        ui::UIImage::clearNamedCache();
        ui::UIImage::setBundle(&panelBundle());
        ui::ToastCenter::defaultCenter().reset();
        panel = std::make_shared<RecordingPanelServices>();
        LiveRoomPanelServices::install(panel);
        room = std::make_shared<RecordingServices>();
        LiveRoomServices::install(room);
        me = std::make_shared<VMCurrentUserItem>();
        me->ID = 5001;
        me->setName("我");
        me->power = 40;
        currentRoom = std::make_shared<VMCurrentRoomItem>(VMRoomItem(7, "晚安"));
        me->setCurrentRoomItem(currentRoom);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(me);
        VMTempData::instance().isMine = false;
        VMTempData::instance().iRoomType = true;
        window = std::make_shared<ui::UIWindow>(ui::mainScreenBounds());
        root = std::make_shared<ui::UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // The screen goes first, and the clock runs on a second while the services and user are
        // still installed, so leftover timed work still finds them.
        root->dismissViewController(false);
        advance(1000);
        window.reset();
        root.reset();
        me->setCurrentRoomItem(nullptr);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        LiveRoomPanelServices::install(nullptr);
        LiveRoomServices::install(nullptr);
        ui::ToastCenter::defaultCenter().reset();
        ui::UIImage::clearNamedCache();
        // Last, since the advance above relies on the base fixture.
        LiveRoomTest::TearDown();
    }

    static std::shared_ptr<VMUserItem> user(int64_t id, const std::string& name = "小七", int32_t power = 0)
    {
        auto u = std::make_shared<VMUserItem>();
        u->ID = id;
        u->setName(name);
        u->power = power;
        return u;
    }
    // Matches the whole text, not a part, against every toast since SetUp's reset.
    bool toasted(const std::string& text) const
    {
        const auto& shown = ui::ToastCenter::defaultCenter().history();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
    bool png(ui::UIView& view, const std::string& name)
    {
        const auto dir = std::filesystem::temp_directory_path() / "live-panel-shots";
        std::filesystem::create_directories(dir);
        return ui::renderPng(view, dir / (name + ".png"));
    }

    std::shared_ptr<RecordingPanelServices> panel;
    // The recorder of the screen's services; the room's model is currentRoom.
    std::shared_ptr<RecordingServices> room;
    std::shared_ptr<VMCurrentUserItem> me;
    std::shared_ptr<VMCurrentRoomItem> currentRoom;
    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UIViewController> root;
};

} // namespace live_room_test
