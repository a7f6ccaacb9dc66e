#include "app/shell/AppLaunchServices.h"

#include "app/shell/NSObjectServerURL.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/AppHome.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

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
    auto saved = platform::PropertyList::readFile(platform::AppHome::documents() / "userInfo.xx");
    if (!saved || !saved->is_object())
        return;
    auto data = saved->find("data");
    if (data == saved->end() || !data->is_object())
        return;
    auto info = data->find("info");
    if (info == data->end() || !info->is_object())
        return;
    auto user = std::make_shared<VMCurrentUserItem>();
    int64_t id = 0;
    for (const char* key : {"user_id", "id", "userid"})
        if (auto it = info->find(key); it != info->end() && !id)
            id = asId(*it);
    user->ID = id;
    if (auto it = info->find("nick_nm"); it != info->end() && it->is_string())
        user->setName(it->get<std::string>());
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
}

void AppLaunchServices::ReportInstall(bool install, std::function<void()> then)
{
    const char* type = install ? "install" : "open";
    record(std::string("ReportInstall:") + type);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    auto request = platform::HttpRequest::get(ServerURL::apiHost() + "userinfo/stat/client.html",
                                              {{"product", "160"},
                                               {"version", platform::AppHome::version()},
                                               {"type", type},
                                               {"time", std::to_string(now)}});
    request.timeout = std::chrono::milliseconds(10000);
    platform::HttpClient::shared().send(std::move(request), [type, then](platform::HttpResponse& response) {
        VLOG_INFO("report %s answered %ld", type, response.status);
        if (then)
            then();
    });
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
}
