#include "app/shell/AppLaunchServices.h"

#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "web_api/ServerURL.h"

#include <nlohmann/json.hpp>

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

AppLaunchServices& AppLaunchServices::shared()
{
    static AppLaunchServices* services = new AppLaunchServices; // lives until exit
    return *services;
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
