// A room screen opened as a viewer (or as the anchor) over a window's root,
// with the recording services, a logged-in user 5001 in room 7 and a clean
// toast centre; torn down with every delayed call run out.
#pragma once

#include "platform/ui/UILabel.h"

#include <functional>

#include "LiveRoomFixture.h"
#include "RecordingServices.h"

#include "foundation/VMWebClientManager.h"
#include "live_room/VMDirectRechargeOpener.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectSeedingCtrlEvents.h"
#include "live_room/VMDirectSeedingOpener.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMRoomItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIWindow.h"
#include "web_api/VMRoomLoginLink.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace live_room_test {

constexpr const char* kPull = "rtmp://127.0.0.1:1935/live/room7";

class RoomScreen : public LiveRoomTest {
protected:
    void SetUp() override
    {
        LiveRoomTest::SetUp();
        ui::ToastCenter::defaultCenter().reset();
        services = std::make_shared<RecordingServices>();
        LiveRoomServices::install(services);
        me = std::make_shared<VMCurrentUserItem>();
        me->ID = 5001;
        me->setName("我");
        me->setCurrentRoomItem(std::make_shared<VMCurrentRoomItem>(VMRoomItem(7, "晚安")));
        VMWebClientManager::defaultWebClient().setCurrentUserItem(me);
        window = std::make_shared<ui::UIWindow>(ui::mainScreenBounds());
        root = std::make_shared<ui::UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        room.reset();
        root->dismissViewController(false);
        advance(1000);
        window.reset();
        root.reset();
        // An anchor's room names him its anchor, and he holds the room.
        me->setCurrentRoomItem(nullptr);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        LiveRoomServices::install(nullptr);
        ui::ToastCenter::defaultCenter().reset();
        LiveRoomTest::TearDown();
    }

    void openViewer(int stype = 1)
    {
        VMTempData::instance().isMine = true; // left over from a broadcast
        VMTempData::instance().iRoomType = stype == 0;
        auto anchor = std::make_shared<VMUserItem>();
        anchor->ID = 7001;
        anchor->setName("主播七");
        VMDirectSeedingOpener::ViewerEntry entry;
        entry.entry = {{"roomid", "7"}, {"stype", stype}, {"topic", "%E6%99%9A%E5%AE%89"}, {"url", kPull}};
        entry.anchor = anchor;
        entry.pullUrl = kPull;
        room = VMDirectSeedingOpener::openViewerRoom(*root, entry);
        advance(0);
    }
    void openAnchor()
    {
        room = VMDirectSeedingOpener::openAnchorRoom(*root);
        advance(0);
    }
    bool onScreen() const { return root->presentedViewController() != nullptr; }
    bool toasted(const std::string& text) const
    {
        const auto& shown = ui::ToastCenter::defaultCenter().history();
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }

    std::shared_ptr<RecordingServices> services;
    std::shared_ptr<VMCurrentUserItem> me;
    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<VMDirectSeedingCtrl> room;
};

// A viewer's room past its first-visit tips, whose recharge requests and
// balance alerts the test reads and clears.
class ViewerRoomScreen : public RoomScreen {
protected:
    void SetUp() override
    {
        RoomScreen::SetUp();
        platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
        VMDirectRechargeOpener::setOpener([this](const VMDirectRechargeOpener::Request& r) { recharges.push_back(r); });
    }
    void TearDown() override
    {
        VMDirectRechargeOpener::setOpener({});
        for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        platform::UserDefaults::standard().removeObjectForKey("logintype");
        RoomScreen::TearDown();
    }

    std::vector<VMDirectRechargeOpener::Request> recharges;
};

// The room client as the list's switch reaches it: the login is recorded
// with the screen's other service calls.
struct RecordingLoginLink : VMRoomLoginLink {
    explicit RecordingLoginLink(RecordingServices& services) : services(services) {}
    bool liveZovuUserLoginRoom(const nlohmann::json& room) override
    {
        // The login blocks on the room server: it must never hold up the main thread.
        if (platform::MainLoop::main().isMainThread())
            loginsOnMain.fetch_add(1);
        return services.liveZovuUserLoginRoom(room);
    }
    RecordingServices& services;
    std::atomic<int> loginsOnMain{0};
};

inline nlohmann::json listEntry(int64_t anchor, const std::string& roomId)
{
    return {{"id", std::to_string(anchor)},
            {"roomid", roomId},
            {"stype", 1},
            {"name", "%E4%B8%BB%E6%92%AD" + std::to_string(anchor)},
            {"phid", 3},
            {"url", "rtmp://127.0.0.1:1935/live/room" + roomId}};
}

// A viewer's room entered from a list of rooms, whose neighbours a switch
// logs into through the recording login link.
class ListedRoomScreen : public ViewerRoomScreen {
protected:
    void SetUp() override
    {
        ViewerRoomScreen::SetUp();
        link = std::make_shared<RecordingLoginLink>(*services);
        VMRoomLoginLink::setShared(link);
    }
    void TearDown() override
    {
        VMRoomLoginLink::setShared({});
        ViewerRoomScreen::TearDown();
    }
    // The viewer in the room of anchor 7001 (room 7), with these anchors' rooms around it.
    void enterWithList(const std::vector<int64_t>& anchors)
    {
        services->roomList = nlohmann::json::array();
        for (const int64_t anchor : anchors)
            services->roomList.push_back(listEntry(anchor, std::to_string(anchor / 1000)));
        openViewer();
        room->OnLoginRoomSucc();
        advance(1000); // the screen slides in
    }

    std::shared_ptr<RecordingLoginLink> link;
};

// A gift line of `count` roses from a viewer to the anchor 7001.
inline std::shared_ptr<VMGiftMessagetItem> rosesFrom(int64_t id, const std::string& name, int32_t count)
{
    auto item = std::make_shared<VMGiftMessagetItem>();
    item->setChatType(8);
    auto gift = std::make_shared<VMGiftItem>();
    gift->ID = 3;
    gift->name = "玫瑰";
    gift->unit = "朵";
    item->giftItem = gift;
    item->fromID = id;
    item->fromName = name;
    item->toID = 7001;
    item->toName = "主播七";
    item->useCount = count;
    return item;
}

// Drawn: neither it nor a view it lies in hidden or see-through.
inline bool shownOnScreen(ui::UIView& view)
{
    for (ui::UIView* v = &view; v; v = v->superview())
        if (v->isHidden() || v->alpha() <= 0.01)
            return false;
    return true;
}

// Every label drawn with a text inside root, and where it lies in the window.
inline std::vector<std::pair<std::string, ui::Rect>> shownTexts(ui::UIView& root, ui::UIWindow& window)
{
    std::vector<std::pair<std::string, ui::Rect>> out;
    std::function<void(ui::UIView&)> walk = [&](ui::UIView& view) {
        if (view.isHidden() || view.alpha() <= 0.01)
            return;
        if (auto* label = dynamic_cast<ui::UILabel*>(&view); label && !label->text().empty() && shownOnScreen(view)) {
            const ui::Rect at = view.convertRectTo(view.bounds(), &window);
            if (!at.intersection(window.bounds()).isEmpty())
                out.emplace_back(label->text(), at);
        }
        for (const auto& child : view.subviews())
            walk(*child);
    };
    walk(root);
    return out;
}

} // namespace live_room_test
