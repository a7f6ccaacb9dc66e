#include "web_api/NSUserDefaultsUserInfo.h"

#include "platform/CredentialStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace NSUserDefaultsUserInfo {
namespace {

void setSetting(const char* key, const nlohmann::json& value)
{
    auto& defaults = platform::UserDefaults::standard();
    if (value.is_null())
        defaults.removeObjectForKey(key);
    else
        defaults.set(key, value);
    if (!defaults.synchronize())
        VLOG_WARN("settings: %s could not be written", key);
}

nlohmann::json setting(const char* key) { return platform::UserDefaults::standard().objectForKey(key); }

void setSecret(const char* key, const std::optional<std::string>& value)
{
    auto& store = platform::CredentialStore::standard();
    const bool written = value ? store.set(key, *value) : store.remove(key);
    if (!written)
        VLOG_WARN("credential store: %s could not be written", key);
    // A copy an older build left in the settings goes, so the secret is in
    // one place only.
    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.objectForKey(key).is_null()) {
        defaults.removeObjectForKey(key);
        defaults.synchronize();
    }
}

std::optional<std::string> secret(const char* key) { return platform::CredentialStore::standard().get(key); }

} // namespace

void setUserID(const nlohmann::json& value) { setSetting("USER_ID", value); }
nlohmann::json getUserID() { return setting("USER_ID"); }
void setUserName(const nlohmann::json& value) { setSetting("USER_USERNAME", value); }
nlohmann::json getUserName() { return setting("USER_USERNAME"); }
void setDeviceID(const nlohmann::json& value) { setSetting("USER_DEVICEID", value); }
nlohmann::json getDeviceID() { return setting("USER_DEVICEID"); }
void setDevicePushID(const nlohmann::json& value) { setSetting("USER_PUSHDEVICEID", value); }
nlohmann::json getDevicePushID() { return setting("USER_PUSHDEVICEID"); }
void setAutoLogin(const nlohmann::json& value) { setSetting("USER_AUTOLOGIN", value); }
nlohmann::json getAutoLogin() { return setting("USER_AUTOLOGIN"); }
void setEnableNotification(const nlohmann::json& value) { setSetting("USER_ENABLENOTIFICATION", value); }
nlohmann::json getEnableNotification() { return setting("USER_ENABLENOTIFICATION"); }
void setPlantform(const nlohmann::json& value) { setSetting("SERVER_PLANFORM", value); }
nlohmann::json getPlanform() { return setting("SERVER_PLANFORM"); }
void setGestureDate(const nlohmann::json& value) { setSetting("SERVER_GESRUREDATE", value); }
nlohmann::json getGestureDate() { return setting("SERVER_GESRUREDATE"); }

void setPassword(const std::optional<std::string>& value) { setSecret("USER_PASSWORD", value); }
std::optional<std::string> getPassword() { return secret("USER_PASSWORD"); }
void setSession(const std::optional<std::string>& value) { setSecret("USER_SESSION", value); }
std::optional<std::string> getSession() { return secret("USER_SESSION"); }
void setPacketToken(const std::optional<std::string>& value) { setSecret("USER_PACKETTOKEN", value); }
std::optional<std::string> getPacketToken() { return secret("USER_PACKETTOKEN"); }
void setDeviceToken(const std::optional<std::string>& value) { setSecret("USER_DEVICETOKEN", value); }
std::optional<std::string> getDeviceToken() { return secret("USER_DEVICETOKEN"); }

} // namespace NSUserDefaultsUserInfo
