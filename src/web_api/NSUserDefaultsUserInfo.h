// The login screens' stored session values the request layer sends with JSON
// requests. Nothing in the client stores the first two yet; readers see
// nothing then. Any thread.
#pragma once

#include <optional>
#include <string>

namespace NSUserDefaultsUserInfo {

std::optional<std::string> getSession();      // "USER_SESSION"
std::optional<std::string> getPacketToken();  // "USER_PACKETTOKEN"
std::string getDeviceToken();                 // "USER_DEVICETOKEN", "" when unset

} // namespace NSUserDefaultsUserInfo
