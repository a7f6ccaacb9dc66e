// The distribution settings shipped among the resources ("setting" of
// velmoraSetting.plist): channel ids, the build's flags and service keys.
// The file is read on every call; the channel ids are copied into the user
// defaults on first use. Main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

class DistributionSettings {
public:
    // Null when the file lacks them.
    static nlohmann::json getVelmoraFatherChannelID();
    static nlohmann::json getVelmoraSonChannelID();
    static bool getVelmoraIsCrack();
    static int32_t velmoraProductID() { return 160; }
    // Service keys; "" until a deployment sets them.
    static std::string velmoraUmengShareKey();
    static std::string velmoraWXAppIdKey();
    static std::string velmoraWXappSecretKey();
    // Any text of the settings, "" when unset.
    static std::string settingText(const char* key);

private:
    static nlohmann::json channelID(const char* key);
};
