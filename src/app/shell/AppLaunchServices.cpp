#include "app/shell/AppLaunchServices.h"

#include "web_api/ServerURL.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/AppHome.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "web_api/NSObjectXX.h"

#include <chrono>

namespace {

int64_t asId(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_string()) {
        try {
            return std::stoll(value.get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// The launch's own sender of web API calls, alive as long as the process.
NSObjectXX& launchSender()
{
    static NSObjectXX* sender = new NSObjectXX;
    return *sender;
}

} // namespace

void AppRoomClient::createRoomObject() { ++createCount; }
void AppRoomClient::LogOutRoom() { ++logOutCount; }
void AppRoomClient::LiveZovuGiftList() { ++giftListCount; }

AppLaunchServices& AppLaunchServices::shared()
{
    static AppLaunchServices* services = new AppLaunchServices; // lives until exit
    return *services;
}

void AppLaunchServices::reset()
{
    calls.clear();
    remoteProperties.clear();
    m_room = AppRoomClient();
}

void AppLaunchServices::loginWithSaveUser()
{
    record("loginWithSaveUser");
    launchSender().loginWithSaveUser();
}

void AppLaunchServices::ReportInstall(bool install, std::function<void()> then)
{
    record(std::string("ReportInstall:") + (install ? "install" : "open"));
    NSObjectXX::ReportInstall(install, std::move(then));
}

void AppLaunchServices::getDanmuPrice()
{
    record("getDanmuPrice");
    platform::HttpClient::shared().send(platform::HttpRequest::get(ServerURL::apiHost() + "gift/interface/danmu.html"),
                                        [](platform::HttpResponse& response) {
                                            if (!response.succeeded())
                                                return;
                                            auto reply = nlohmann::json::parse(response.text(), nullptr, false);
                                            if (!reply.is_object() || reply.value("code", 0) != 1)
                                                return;
                                            auto data = reply.find("data");
                                            if (data == reply.end() || !data->is_array() || data->empty()
                                                || !(*data)[0].is_object())
                                                return;
                                            int64_t price = asId((*data)[0].value("price", nlohmann::json()));
                                            platform::UserDefaults::standard().set("getDanmuPrice", price);
                                        });
}

void AppLaunchServices::getLimitCity() { record("getLimitCity"); }

void AppLaunchServices::statisticsWithType(int type)
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    if (!user || user->ID == 0)
        return;
    record("statisticsWithType:" + std::to_string(type));
    NSObjectXX::statisticsWithType(type);
}
