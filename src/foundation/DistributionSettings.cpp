/*
 * Reads single settings out of a bundled property list and turns them into JSON, text or a flag.
 * The flag and the texts come from the file each time, while channel ids go through channelID,
 * which prefers the copy in the user defaults. A missing file, dictionary or key travels up as
 * null until the null guard or the caller deals with it.
 */
#include "foundation/DistributionSettings.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/WQExtension.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

namespace {

using Json = nlohmann::json;

// Read on every call: the channel ids are copied out once, and nothing else
// here is on a hot path.
Json distributionSetting(const char* key)
{
    const auto path = platform::Bundle::main().pathForResource("velmoraSetting", "plist");
    if (!path)
        return Json();
    const Json file = platform::PropertyList::readFile(*path).value_or(Json());
    return WQExtension::objectForKey(WQExtension::objectForKey(file, "setting"), key);
}

} // namespace

nlohmann::json DistributionSettings::channelID(const char* key)
{
    Json stored = platform::UserDefaults::standard().objectForKey(key);
    // The stored copy wins, so once an id is saved a different one in the property list has no
    // effect while that copy remains.
    if (!stored.is_null())
        return stored;
    Json value = distributionSetting(key);
    // Null is not saved, so a later call looks in the file again.
    if (!value.is_null()) {
        platform::UserDefaults::standard().set(key, value);
        platform::UserDefaults::standard().synchronize();
    }
    return value;
}

nlohmann::json DistributionSettings::getVelmoraFatherChannelID() { return channelID("fatherChannelID"); }
nlohmann::json DistributionSettings::getVelmoraSonChannelID() { return channelID("sonChannelID"); }

bool DistributionSettings::getVelmoraIsCrack() { return VMNSNULLCategory::boolValue(distributionSetting("isCrack")); }

std::string DistributionSettings::settingText(const char* key)
{
    return VMNSNULLCategory::stringValue(distributionSetting(key));
}

std::string DistributionSettings::velmoraUmengShareKey() { return settingText("umengShareKey"); }
std::string DistributionSettings::velmoraWXAppIdKey() { return settingText("wxAppIdKey"); }
std::string DistributionSettings::velmoraWXappSecretKey() { return settingText("wxAppSecretKey"); }
