// The small persistent settings of the app, kept in the user defaults: each
// setter flushes them at once. Main thread.
#pragma once

#include <cstdint>

class UserSettings {
public:
    static void setAppIsFirstLanuch();
    static bool getAppIsFirstLanuch();
    static void setUserSwitchViedoIndex(int32_t value);
    static bool getUserSwitchViedoIndex();
    static void setUserSwitchAudioIndex(int32_t value);
    static bool getUserSwitchAudioIndex();
    static void setUserTipUnReadSetting(bool value);
    // Off also forgets the saved account and password and turns automatic
    // login off; on asks the logged-in user to save its login.
    static void setSaveUserLogin(bool value);
    // On also turns saving the login on.
    static void setAutoUserLogin(bool value);
    static void setSoundTipWhenWWAN(int32_t value);
    static void setMessageTipWhenWWAN(int32_t value);
    static void setStopReceiveVideoWhenWWAN(int32_t value);
    static bool getStopReceiveVideoWhenWWAN();
    static bool getLimitGiftZovu();
    // "localizedString": the first of the system's preferred languages.
    static void loadLocalizedString();
};
