/*
 * Stores and reads back the login and settings values, sending each one to one of two stores.
 * Ordinary values pass through setSetting and setting to the user defaults as JSON; the four
 * secrets pass through setSecret and secret to the credential store as text. The public pairs at
 * the end only bind a key to one of these two routes. Both secret routes first run
 * purgeSecretsLeftInSettings, so a copy in the settings file is gone before the credential store
 * is used. Failed writes are logged by key and not reported to the caller.
 */
#include "web_api/NSUserDefaultsUserInfo.h"

#include "platform/CredentialStore.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace NSUserDefaultsUserInfo {
namespace {

// Null means removal, so a JSON null is never passed to the defaults as a value. Each call
// synchronizes by itself, so setting several entries costs one write of the settings for each.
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

// These must stay the same keys that the secret setters and getters below use. A further secret
// has to be added here too, or the purge would leave its copy in the settings.
constexpr const char* kSecretKeys[] = {"USER_PASSWORD", "USER_SESSION", "USER_PACKETTOKEN", "USER_DEVICETOKEN"};

void setSecret(const char* key, const std::optional<std::string>& value)
{
    purgeSecretsLeftInSettings();
    auto& store = platform::CredentialStore::standard();
    // Only an absent optional removes the entry; an empty string is still a value and goes to
    // set().
    const bool written = value ? store.set(key, *value) : store.remove(key);
    if (!written)
        VLOG_WARN("credential store: %s could not be written", key);
}

std::optional<std::string> secret(const char* key)
{
    purgeSecretsLeftInSettings();
    return platform::CredentialStore::standard().get(key);
}

} // namespace

// Copies of the secrets that an older build kept in the plain settings file
// go, all four, at launch and again whenever a secret is touched; they are
// never read as the secret.
void purgeSecretsLeftInSettings()
{
    auto& defaults = platform::UserDefaults::standard();
    // Remembers whether anything went, so that the file is written once after the loop, and not at
    // all in the usual case. With two copies left, there are two removals and one synchronize.
    bool removed = false;
    for (const char* key : kSecretKeys) {
        if (defaults.objectForKey(key).is_null())
            continue;
        defaults.removeObjectForKey(key);
        removed = true;
    }
    if (removed && !defaults.synchronize())
        VLOG_WARN("settings: the secrets left there could not be removed");
}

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
