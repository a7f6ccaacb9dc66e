// The twelve stored session values of the login and settings screens, each
// with a setter and a getter: the request layer sends the session and the
// packet token with its JSON requests and signs with the device token. The
// secret ones (password, session, packet token, device token) live in the
// credential store, the rest in the settings. A setter given nothing removes
// the entry; every setter has written its store to disk before it returns.
// Getters answer nothing for an absent entry. Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace NSUserDefaultsUserInfo {

// Settings entries: any property-list value; a null value removes the entry.
void setUserID(const nlohmann::json& value);            // "USER_ID"
nlohmann::json getUserID();
void setUserName(const nlohmann::json& value);          // "USER_USERNAME"
nlohmann::json getUserName();
void setDeviceID(const nlohmann::json& value);          // "USER_DEVICEID"
nlohmann::json getDeviceID();
void setDevicePushID(const nlohmann::json& value);      // "USER_PUSHDEVICEID"
nlohmann::json getDevicePushID();
void setAutoLogin(const nlohmann::json& value);         // "USER_AUTOLOGIN"
nlohmann::json getAutoLogin();
void setEnableNotification(const nlohmann::json& value); // "USER_ENABLENOTIFICATION"
nlohmann::json getEnableNotification();
// The platform entry keeps its three spellings.
void setPlantform(const nlohmann::json& value);         // "SERVER_PLANFORM"
nlohmann::json getPlanform();
void setGestureDate(const nlohmann::json& value);       // "SERVER_GESRUREDATE"
nlohmann::json getGestureDate();

// Credential-store entries: texts.
void setPassword(const std::optional<std::string>& value);     // "USER_PASSWORD"
std::optional<std::string> getPassword();
void setSession(const std::optional<std::string>& value);      // "USER_SESSION"
std::optional<std::string> getSession();
void setPacketToken(const std::optional<std::string>& value);  // "USER_PACKETTOKEN"
std::optional<std::string> getPacketToken();
void setDeviceToken(const std::optional<std::string>& value);  // "USER_DEVICETOKEN"
std::optional<std::string> getDeviceToken();

// Removes the copies of the four secrets that an older build kept in the
// plain settings file, and writes the file if any went. The launch calls it
// first: a start-up, a phone login or an auto-login need not read or write a
// secret, and the copies must not wait for one that does. Later calls find
// nothing and write nothing.
void purgeSecretsLeftInSettings();

} // namespace NSUserDefaultsUserInfo
