// The home screen inside its navigation controller on the test window,
// against a scripted loopback peer that plays the site, the list service and
// the profile services: each list route answers what the test scripts for
// its page (by default an empty page). The room and web page openers and the
// room client are recording fakes; the shell link records the login gate.
#pragma once

#include "HomeFixture.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/WebPageOpener.h"
#include "foundation/VMWebClientManager.h"
#include "home/HomeOpeners.h"
#include "home/XXHomeCtrl.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomWebClientDelegate.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "peers/HttpPeer.h"
#include "platform/ui/UIEvents.h"
#include "room_service/RoomClientEntry.h"
#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"

#include <map>
#include <mutex>

namespace home_test {

class RecordingShell : public VMAppShellLink {
public:
    void showLoginScreenAsRoot() override { ++loginGates; }
    int loginGates = 0;
};

class FakeRoomClient : public RoomClientEntry {
public:
    bool liveZovuUserLoginRoom(const nlohmann::json& room) override
    {
        logins.push_back(room);
        return answer;
    }
    void setDelegate(std::weak_ptr<VMRoomWebClientDelegate> d) override { m_delegate = std::move(d); }
    std::shared_ptr<VMRoomWebClientDelegate> delegate() const override { return m_delegate.lock(); }

    bool answer = true;
    std::vector<nlohmann::json> logins;

private:
    std::weak_ptr<VMRoomWebClientDelegate> m_delegate;
};

// What the recording room opener presents: a screen that takes the room
// client's delegate as it appears, as the real room screen does.
class FakeRoomScreen : public ui::UIViewController, public VMRoomWebClientDelegate {
public:
    explicit FakeRoomScreen(FakeRoomClient& client) : m_client(client) {}
    void viewWillAppear(bool animated) override
    {
        ui::UIViewController::viewWillAppear(animated);
        m_client.setDelegate(std::dynamic_pointer_cast<FakeRoomScreen>(shared_from_this()));
    }

private:
    FakeRoomClient& m_client;
};

class HomeScreenTest : public HomeTest {
protected:
    struct Scripted {
        int status = 200;
        nlohmann::json body;
    };

private:
    // Before the peer, so that they outlive it: a question that comes while
    // the case is being torn down is still answered from them.
    std::mutex m_lock;
    std::map<std::pair<std::string, int>, Scripted> m_script;

protected:

    void SetUp() override
    {
        HomeTest::SetUp();
        for (const char* path : {"/frontend/web/index.php", "/cgi-bin/get_new_anchor_list.fcgi"})
            m_peer.route("GET", path, [this, path](const peers::HttpPeerRequest& r) { return answer(path, r); });
        m_peer.route("POST", "/userinfo/getuserinfo.html", [](const peers::HttpPeerRequest&) {
            return reply({{"code", 1},
                          {"data",
                           {{"user_id", 1001},
                            {"nick_nm", "新名字"},
                            {"photo_num", 7},
                            {"user_sex", 1},
                            {"user_intro", "每晚八点"},
                            {"user_birth", "1995-06-12"}}}});
        });
        m_peer.route("POST", "/userinfo/getuserinfo/getlevle.html", [](const peers::HttpPeerRequest&) {
            return reply({{"code", 1},
                          {"data",
                           {{"incomebase", 100},
                            {"income", 12345678901},
                            {"incomelevle", 9},
                            {"consumebase", 50},
                            {"consume", 777},
                            {"consumelevle", 4}}}});
        });
        for (const char* path : {"/mmora/followlist", "/mmora/fans"})
            m_peer.route("GET", path, [](const peers::HttpPeerRequest&) { return reply({{"ret", 0}, {"con", ""}}); });
        ServerURL::setApiHost(m_peer.url("/"));
        ServerURL::setAppHost(m_peer.url("/"));
        ServerURL::setExternalHost("127.0.0.1:" + std::to_string(m_peer.port()), "http://");
        VMWebClientManager::defaultWebClient().setListServiceHost(m_peer.url("/"));
        logIn(1001);
        VMAppShellLink::setShared(m_shell);
        RoomClientEntry::install(m_client);
        HomeOpeners::setRoomOpener([this](ui::UIViewController& presenter, const HomeOpeners::Room& room) {
            opened.push_back(room);
            auto screen = ui::make<FakeRoomScreen>(*m_client);
            auto nav = ui::make<BSNavigationController>(screen);
            presenter.presentViewController(nav, false);
            return std::static_pointer_cast<ui::UIViewController>(nav);
        });
        WebPageOpener::setOpener([this](ui::UIViewController&, const std::string& title, const std::string& url) {
            webPages.emplace_back(title, url);
        });
    }
    void TearDown() override
    {
        if (home)
            window().setRootViewController(screen);
        home.reset();
        HomeTest::TearDown();
        RoomClientEntry::install(nullptr);
        HomeOpeners::setRoomOpener(nullptr);
        WebPageOpener::setOpener(nullptr);
        VMAppShellLink::setShared({});
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        ServerURL::setApiHost("");
        ServerURL::setAppHost("");
        ServerURL::setExternalHost("");
    }

    static peers::HttpPeerReply reply(const nlohmann::json& body)
    {
        return peers::HttpPeerReply::text(body.dump(), "application/json");
    }
    void logIn(int64_t id)
    {
        if (id == 0) {
            VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
            return;
        }
        auto me = std::make_shared<VMCurrentUserItem>();
        me->ID = id;
        me->setName("旧名字");
        VMWebClientManager::defaultWebClient().setCurrentUserItem(me);
    }

    // The list route of a page: "site/indexlist", "site/followlist" or "new".
    static std::string routeOf(int page)
    {
        return page == XXHomeCtrl::kHot ? "site/indexlist" : page == XXHomeCtrl::kFocus ? "site/followlist" : "new";
    }
    static std::string routeOf(const std::string& path, const peers::HttpPeerRequest& r)
    {
        return path == "/frontend/web/index.php" ? r.param("r") : "new";
    }
    // A room of the anchor; plain ("stype" 0) unless told, with a server.
    static nlohmann::json room(int64_t anchor, int stype = 0, bool withServer = true)
    {
        nlohmann::json entry = {{"roomid", 80000 + anchor},
                                {"id", anchor},
                                {"name", "Anchor" + std::to_string(anchor)},
                                {"title", "Room of " + std::to_string(anchor)},
                                {"topic", "Room of " + std::to_string(anchor)},
                                {"aud", 12},
                                {"pos", "杭州"},
                                {"url", "rtmp://127.0.0.1/live/" + std::to_string(anchor)},
                                {"ip", nlohmann::json::array()}};
        if (stype >= 0)
            entry["stype"] = stype;
        if (withServer)
            entry["ip"] = nlohmann::json::array({{{"ip", "127.0.0.1"}, {"port", 9000}}});
        return entry;
    }
    static nlohmann::json rooms(std::initializer_list<int64_t> anchors)
    {
        nlohmann::json list = nlohmann::json::array();
        for (int64_t a : anchors)
            list.push_back(room(a));
        return list;
    }
    // The page's answer: a list page of entries (the list service's own shape for "new").
    void script(int page, int number, nlohmann::json entries)
    {
        std::lock_guard lock(m_lock);
        m_script[{routeOf(page), number}] =
            page == XXHomeCtrl::kNew ? Scripted{200, {{"ret", 0}, {"info", entries}}}
                                     : Scripted{200, {{"code", 1}, {"info", entries}}};
    }
    void scriptReply(int page, int number, Scripted answer)
    {
        std::lock_guard lock(m_lock);
        m_script[{routeOf(page), number}] = std::move(answer);
    }
    void scriptBanners(nlohmann::json banners)
    {
        std::lock_guard lock(m_lock);
        m_script[{"site/bannerlist", 0}] = Scripted{200, std::move(banners)};
    }
    peers::HttpPeerReply answer(const std::string& path, const peers::HttpPeerRequest& r)
    {
        const std::string route = routeOf(path, r);
        const int number = route == "site/bannerlist" ? 0 : std::atoi(r.param("page").c_str());
        std::lock_guard lock(m_lock);
        const auto found = m_script.find({route, number});
        if (found == m_script.end())
            return route == "new" ? reply({{"ret", 0}, {"info", nlohmann::json::array()}})
                                  : route == "site/bannerlist" ? reply(nlohmann::json::array())
                                                               : reply({{"code", 1}, {"info", nlohmann::json::array()}});
        if (found->second.status != 200)
            return peers::HttpPeerReply::text("unavailable", "text/plain", found->second.status);
        return reply(found->second.body);
    }

    // The pages the screen asked of a list, in order.
    std::vector<int> asked(int page) const
    {
        std::vector<int> pages;
        for (const auto& r : m_peer.requests()) {
            const bool list = r.path == "/frontend/web/index.php" || r.path == "/cgi-bin/get_new_anchor_list.fcgi";
            if (list && routeOf(r.path, r) == routeOf(page))
                pages.push_back(std::atoi(r.param("page").c_str()));
        }
        return pages;
    }
    size_t countOf(const std::string& path) const { return m_peer.count(path); }
    static bool pump(const std::function<bool()>& pred) { return loop().runUntil(pred, std::chrono::seconds(30)); }
    // Runs the main loop until the page has asked for n list pages and the
    // screen has handled every reply.
    bool awaitAsked(int page, size_t n)
    {
        return pump([&] { return asked(page).size() >= n && !home->isBusy(page); });
    }

    // Shows the home screen as the window's root (its first hot page goes out).
    void show()
    {
        home = ui::make<XXHomeCtrl>();
        nav = ui::make<BSNavigationController>(home);
        window().setRootViewController(nav);
        window().layoutIfNeeded();
    }
    // Names of the anchors the page shows, in order.
    std::vector<int64_t> shown(int page) const
    {
        std::vector<int64_t> ids;
        if (const auto& entries = home->entries(page))
            for (const auto& e : *entries)
                ids.push_back(e->user() ? e->user()->ID : 0);
        return ids;
    }
    // Drags the list up to its end, as a user reaching the last row does,
    // until one load-more has begun. The page's replies wait at the peer
    // until the drag and its bounce are over: a reply handled while the list
    // still stood past its end would let the control start a second
    // load-more, as a fast server would for a real finger. "Begun" is read
    // from what a load-more leaves behind: the control loading, the page
    // busy, or its counter moved on.
    void dragToEnd(int page)
    {
        ui::UIScrollView& list = *home->listView(page);
        const ui::Rect onWindow = list.convertRectTo(list.bounds(), nullptr);
        const ui::Point from{onWindow.x() + onWindow.width() / 2, onWindow.maxY() - 20};
        const int counter = home->pageCounter(page);
        auto begun = [&] {
            return home->refreshControl(page)->isLoadMoreRefreshing() || home->isBusy(page)
                || home->pageCounter(page) != counter;
        };
        const std::string path = page == XXHomeCtrl::kNew ? "/cgi-bin/get_new_anchor_list.fcgi" : "/frontend/web/index.php";
        m_peer.hold("GET", path);
        for (int i = 0; i < 6 && !begun(); ++i) {
            ui::UIEvents::pan(window(), from, ui::Point{from.x, onWindow.y() + 20}, 10, 0.3);
            advance(2000);
        }
        m_peer.release("GET", path);
    }

    peers::HttpPeer m_peer;
    std::shared_ptr<RecordingShell> m_shell = std::make_shared<RecordingShell>();
    std::shared_ptr<FakeRoomClient> m_client = std::make_shared<FakeRoomClient>();
    std::vector<HomeOpeners::Room> opened;
    std::vector<std::pair<std::string, std::string>> webPages;
    std::shared_ptr<XXHomeCtrl> home;
    std::shared_ptr<BSNavigationController> nav;

};

} // namespace home_test
