#include "web_api/NSUserDefaultsUserInfo.h"

#include "platform/UserDefaults.h"

namespace NSUserDefaultsUserInfo {
namespace {

std::optional<std::string> text(const char* key)
{
    const auto value = platform::UserDefaults::standard().objectForKey(key);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

} // namespace

std::optional<std::string> getSession() { return text("USER_SESSION"); }
std::optional<std::string> getPacketToken() { return text("USER_PACKETTOKEN"); }
std::string getDeviceToken() { return text("USER_DEVICETOKEN").value_or(""); }

} // namespace NSUserDefaultsUserInfo
