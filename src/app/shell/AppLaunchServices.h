// What the start-up and the shell ask of the services: the saved login and
// the reports go to the web API; of those not built yet (the room client,
// the outside SDKs) the least form: fetches are sent to the configured hosts
// and recorded, SDK calls only recorded. Later services replace these. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class AppRoomClient {
public:
    // Binds the room service to the room kernel, once per process.
    void createRoomObject();
    void LogOutRoom();
    void LiveZovuGiftList();
    int createCount = 0;
    int logOutCount = 0;
    int giftListCount = 0;
};

class AppLaunchServices {
public:
    static AppLaunchServices& shared();

    // "userInfo.xx" in Documents: with a "data" object holding "info" the
    // logged-in user is made from it; without one nothing changes.
    void loginWithSaveUser();
    // "install" (YES) or "open" (NO) to the API host's statistics page.
    // then() runs on the main loop once the report was answered or failed.
    void ReportInstall(bool install, std::function<void()> then = {});
    void getDanmuPrice();
    void getLimitCity();
    void statisticsWithType(int type);
    AppRoomClient& roomClient() { return m_room; }
    // The second analytics service's remote string properties: empty until fetched.
    std::string remoteProperty(const std::string& name) const
    {
        auto it = remoteProperties.find(name);
        return it == remoteProperties.end() ? std::string() : it->second;
    }
    std::map<std::string, std::string> remoteProperties;

    // Everything asked, in order ("ReportInstall:install", "push:start", ...).
    std::vector<std::string> calls;
    void record(std::string what) { calls.push_back(std::move(what)); }
    void reset();

private:
    AppRoomClient m_room;
};
