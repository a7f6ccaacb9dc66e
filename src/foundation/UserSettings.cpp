/*
 * Reads and writes single keys of the user defaults, flushing after each change. The two login
 * switches are linked: turning automatic login on first turns saving on, and turning saving off
 * removes the stored credentials and turns automatic login off. Each calls the other for the
 * opposite value only, so they cannot recurse endlessly. The display language comes from a stored
 * list, or from the locale environment when that list has no usable first entry.
 */
#include "foundation/UserSettings.h"

#include "foundation/VMWebClientManager.h"
#include "platform/CredentialStore.h"
#include "platform/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using Json = nlohmann::json;

// The system's preferred language in the form the display script expects
// ("zh-Hans", "zh-Hant", "en"...), from the locale environment.
std::string languageFromEnvironment()
{
    std::string locale;
    // An empty variable counts as unset and the search goes on. The order is the one gettext uses,
    // with the first non-empty variable winning.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // LANGUAGE may hold a colon-separated list, of which only the first entry counts; the charset
    // and the modifier are cut next. "de_DE.UTF-8@euro" becomes "de_DE". Where a separator is
    // absent, find returns npos and substr keeps the whole text.
    locale = locale.substr(0, locale.find(':'));
    locale = locale.substr(0, locale.find('.'));
    locale = locale.substr(0, locale.find('@'));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return "en";
    // Region or script decides the form: "zh_TW" gives "zh-Hant", while "zh_CN" and a bare "zh"
    // give "zh-Hans".
    if (locale.rfind("zh", 0) == 0) {
        for (const char* traditional : {"TW", "HK", "MO", "Hant"})
            if (locale.find(traditional) != std::string::npos)
                return "zh-Hant";
        return "zh-Hans";
    }
    // Other locales keep their region and only change the separator: "pt_BR" becomes "pt-BR".
    std::replace(locale.begin(), locale.end(), '_', '-');
    return locale;
}

} // namespace

// Takes no argument and stores true, so nothing in this class sets the flag back.
void UserSettings::setAppIsFirstLanuch()
{
    platform::UserDefaults::standard().set("isFirstLAUNCH", true);
    platform::UserDefaults::standard().synchronize();
}

bool UserSettings::getAppIsFirstLanuch() { return platform::UserDefaults::standard().boolForKey("isFirstLAUNCH"); }

void UserSettings::setUserSwitchViedoIndex(int32_t value)
{
    // The whole number is stored, but the matching getter answers only a bool, so the exact value
    // cannot be read back through this class.
    platform::UserDefaults::standard().set("switchVedio", static_cast<int64_t>(value));
    platform::UserDefaults::standard().synchronize();
}

bool UserSettings::getUserSwitchViedoIndex() { return platform::UserDefaults::standard().boolForKey("switchVedio"); }

void UserSettings::setUserSwitchAudioIndex(int32_t value)
{
    platform::UserDefaults::standard().set("switchAudio", static_cast<int64_t>(value));
    platform::UserDefaults::standard().synchronize();
}

bool UserSettings::getUserSwitchAudioIndex() { return platform::UserDefaults::standard().boolForKey("switchAudio"); }

void UserSettings::setUserTipUnReadSetting(bool value)
{
    platform::UserDefaults::standard().set("tipUnread", value);
    platform::UserDefaults::standard().synchronize();
}

void UserSettings::setSaveUserLogin(bool value)
{
    platform::UserDefaults::standard().set("saveUserInfo", value);
    if (value) {
        // With no current user there is nothing to save yet, and only the flag is stored.
        if (auto user = VMWebClientManager::defaultWebClient().currentUserLink())
            user->saveCurrentUserLogIn();
    } else {
        platform::UserDefaults::standard().removeObjectForKey("UDID");
        // The saved password lives in the credential store; a copy left in the
        // settings by an older build goes too.
        platform::UserDefaults::standard().removeObjectForKey("Password");
        platform::CredentialStore::standard().remove("Password");
        // So do the passwords of the saved-accounts list and the Weibo login.
        platform::CredentialStore::standard().remove("more_accountList");
        platform::CredentialStore::standard().remove("weiboPassword");
        // Automatic login must not stay on without the saved login it depends on. Passing false
        // does not lead back into this method.
        setAutoUserLogin(false);
    }
    platform::UserDefaults::standard().synchronize();
}

void UserSettings::setAutoUserLogin(bool value)
{
    // Only switching on touches the saving switch; switching automatic login off leaves the saved
    // login in place.
    if (value)
        setSaveUserLogin(true);
    platform::UserDefaults::standard().set("autoLogin", value);
    platform::UserDefaults::standard().synchronize();
}

void UserSettings::setSoundTipWhenWWAN(int32_t value)
{
    platform::UserDefaults::standard().set("soundTipWhenWWAN", static_cast<int64_t>(value));
    platform::UserDefaults::standard().synchronize();
}

void UserSettings::setMessageTipWhenWWAN(int32_t value)
{
    platform::UserDefaults::standard().set("messageTipWhenWWAN", static_cast<int64_t>(value));
    platform::UserDefaults::standard().synchronize();
}

void UserSettings::setStopReceiveVideoWhenWWAN(int32_t value)
{
    platform::UserDefaults::standard().set("stopReceiveVideoWhenWWAN", static_cast<int64_t>(value));
    platform::UserDefaults::standard().synchronize();
}

bool UserSettings::getStopReceiveVideoWhenWWAN() { return platform::UserDefaults::standard().boolForKey("stopReceiveVideoWhenWWAN"); }

bool UserSettings::getLimitGiftZovu() { return platform::UserDefaults::standard().boolForKey("limitGiftZovu"); }

void UserSettings::loadLocalizedString()
{
    const Json languages = platform::UserDefaults::standard().arrayForKey("AppleLanguages");
    std::string first;
    // The checks run before the read because get<std::string>() throws on a value that is not a
    // string. An entry from the list is stored exactly as written; only the environment route is
    // normalised.
    if (languages.is_array() && !languages.empty() && languages[0].is_string())
        first = languages[0].get<std::string>();
    else
        first = languageFromEnvironment();
    platform::UserDefaults::standard().set("localizedString", first);
    platform::UserDefaults::standard().synchronize();
}
