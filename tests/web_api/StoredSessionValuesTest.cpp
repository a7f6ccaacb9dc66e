// The twelve stored session values: each entry round-trips through its own
// key, nothing removes it, the secrets never reach the settings file, and
// what a setter wrote is on disk when a fresh reader opens the stores.
#include "web_api/NSUserDefaultsUserInfo.h"

#include "platform/DiskWriter.h"
#include "platform/CredentialStore.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace S = NSUserDefaultsUserInfo;

struct SettingEntry {
    const char* key;
    std::function<void(const nlohmann::json&)> set;
    std::function<nlohmann::json()> get;
};

const SettingEntry kSettings[] = {
    {"USER_ID", S::setUserID, S::getUserID},
    {"USER_USERNAME", S::setUserName, S::getUserName},
    {"USER_DEVICEID", S::setDeviceID, S::getDeviceID},
    {"USER_PUSHDEVICEID", S::setDevicePushID, S::getDevicePushID},
    {"USER_AUTOLOGIN", S::setAutoLogin, S::getAutoLogin},
    {"USER_ENABLENOTIFICATION", S::setEnableNotification, S::getEnableNotification},
    // The platform entry's setter, getter and key are each spelt their own way.
    {"SERVER_PLANFORM", S::setPlantform, S::getPlanform},
    {"SERVER_GESRUREDATE", S::setGestureDate, S::getGestureDate},
};

struct SecretEntry {
    const char* key;
    std::function<void(const std::optional<std::string>&)> set;
    std::function<std::optional<std::string>()> get;
};

const SecretEntry kSecrets[] = {
    {"USER_PASSWORD", S::setPassword, S::getPassword},
    {"USER_SESSION", S::setSession, S::getSession},
    {"USER_PACKETTOKEN", S::setPacketToken, S::getPacketToken},
    {"USER_DEVICETOKEN", S::setDeviceToken, S::getDeviceToken},
};

std::string fileText(const std::filesystem::path& path)
{
    // What the disk holds, once the writer has written it.
    platform::DiskWriter::shared().flush();
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(StoredSessionValues, SettingsEntriesRoundTripAndNilRemovesThemOnDisk)
{
    for (const auto& entry : kSettings) {
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE(entry.get().is_null()) << "never set";
        const nlohmann::json value = std::string("value of ") + entry.key;
        entry.set(value);
        EXPECT_EQ(entry.get(), value);
        // Written through: a reader of the file alone sees it.
        ASSERT_TRUE(platform::UserDefaults::standard().flush());
        platform::UserDefaults reopened(platform::UserDefaults::standard().file());
        EXPECT_EQ(reopened.objectForKey(entry.key), value);

        entry.set(nullptr);
        EXPECT_TRUE(entry.get().is_null());
        ASSERT_TRUE(platform::UserDefaults::standard().flush());
        platform::UserDefaults again(platform::UserDefaults::standard().file());
        EXPECT_TRUE(again.objectForKey(entry.key).is_null());
    }
    // Values of other kinds are stored as they are.
    S::setAutoLogin(true);
    EXPECT_EQ(S::getAutoLogin(), nlohmann::json(true));
    S::setAutoLogin(nullptr);
}

TEST(StoredSessionValues, SecretsLiveInTheCredentialStoreOnly)
{
    const auto settingsFile = platform::UserDefaults::standard().file();
    for (const auto& entry : kSecrets) {
        SCOPED_TRACE(entry.key);
        EXPECT_FALSE(entry.get()) << "never set";
        const std::string secret = std::string("secret-of-") + entry.key;
        entry.set(secret);
        EXPECT_EQ(entry.get(), secret);
        platform::CredentialStore reopened(platform::CredentialStore::standard().file());
        EXPECT_EQ(reopened.get(entry.key), secret);
        platform::UserDefaults::standard().synchronize();
        ASSERT_TRUE(platform::UserDefaults::standard().flush());
        EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(entry.key).is_null());
        EXPECT_EQ(fileText(settingsFile).find(secret), std::string::npos);

        entry.set(std::nullopt);
        EXPECT_FALSE(entry.get());
        platform::CredentialStore again(platform::CredentialStore::standard().file());
        EXPECT_FALSE(again.get(entry.key));
    }
}

TEST(StoredSessionValues, ACopyLeftInTheSettingsByAnOlderBuildGoesAtTheNextWrite)
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("USER_SESSION", "stale-session");
    defaults.synchronize();
    // The settings copy is never read as the secret.
    EXPECT_FALSE(S::getSession());
    S::setSession("fresh");
    EXPECT_EQ(S::getSession(), "fresh");
    ASSERT_TRUE(defaults.flush());
    platform::UserDefaults reopened(defaults.file());
    EXPECT_TRUE(reopened.objectForKey("USER_SESSION").is_null());
    EXPECT_EQ(fileText(defaults.file()).find("stale-session"), std::string::npos);
    S::setSession(std::nullopt);
}

TEST(StoredSessionValues, EveryCopyLeftInTheSettingsGoesWhenAnySecretIsFirstRead)
{
    // An older build's settings file still holds all four secrets; the store
    // holds none of them. Start-up reads the session only.
    auto& defaults = platform::UserDefaults::standard();
    for (const auto& entry : kSecrets)
        defaults.set(entry.key, std::string("left-") + entry.key);
    defaults.synchronize();
    EXPECT_FALSE(S::getSession()) << "a settings copy is never taken for the secret";
    ASSERT_TRUE(defaults.flush());
    const std::string onDisk = fileText(defaults.file());
    platform::UserDefaults reopened(defaults.file());
    for (const auto& entry : kSecrets) {
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE(defaults.objectForKey(entry.key).is_null());
        EXPECT_TRUE(reopened.objectForKey(entry.key).is_null());
        EXPECT_EQ(onDisk.find(std::string("left-") + entry.key), std::string::npos);
        EXPECT_FALSE(entry.get());
    }
}
