#include "app/shell/AppDelegate.h"

#include "app/placeholders/XXLoginCtrl.h"
#include "app/shell/AppLaunchServices.h"
#include "app/shell/BSNavigationController.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Analytics.h"
#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <cstdlib>

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate()
{
    platform::MainLoop::main().cancelPrevious(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

AppDelegate* AppDelegate::current()
{
    return dynamic_cast<AppDelegate*>(ui::UIApplication::sharedApplication().delegate());
}

std::string AppDelegate::channel()
{
    const auto& info = platform::Bundle::main().infoDictionary();
    auto it = info.find("QID");
    if (it == info.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer())
        return std::to_string(it->get<int64_t>());
    return {};
}

void AppDelegate::initLocale()
{
    // The locale folder's path is composed in a 260-byte buffer; a longer
    // resource path is not cut short but left unset.
    const std::string path = platform::AppHome::resources().string() + "/locale";
    if (path.size() >= 260) {
        VLOG_WARN("resource folder too long for PATH_LOCALE (%zu bytes): left unset", path.size());
        return;
    }
    ::setenv("PATH_LOCALE", path.c_str(), 1);
}

bool AppDelegate::didFinishLaunching(ui::UIApplication& app)
{
    auto& services = AppLaunchServices::shared();
    auto& defaults = platform::UserDefaults::standard();
    initLocale();                                       // 1
    defaults.set("IS_RESTART_RECORD", false);           // 2
    const std::string qid = channel();                  // 3
    services.record("push:start:" + (qid.empty() ? std::string("0") : qid)); // 4
    app.registerForRemoteNotifications();
    window = ui::make<ui::UIWindow>(ui::mainScreenBounds()); // 5
    window->setBackgroundColor(ui::whiteColor());
    app.setStatusBarStyle(1);
    {
        auto shell = ui::make<LCTabBarViewControllerD>(); // 6.1
        services.loginWithSaveUser();                     // 6.2
        services.record("updateLoginUserInfo");           // 6.3
        tabbar = shell;                                   // 6.4
        app.setStatusBarHidden(false);                    // 6.5
        auto user = VMWebClientManager::defaultWebClient().currentUserItem();
        if (user && user->ID != 0)                        // 6.6
            window->setRootViewController(tabbar);
        else
            window->setRootViewController(ui::make<BSNavigationController>(ui::make<XXLoginCtrl>()));
    }
    window->makeKeyAndVisible(); // 7
    // 8: the install report goes out exactly on the first launch, since the
    // first-launch mark is set by the next step.
    // The open report follows the install report's answer, so the service
    // always sees the install first.
    const bool firstLaunch = !defaults.boolForKey("isFirstLAUNCH");
    if (firstLaunch)
        services.ReportInstall(true, [] { AppLaunchServices::shared().ReportInstall(false); });
    else
        services.ReportInstall(false);
    VMWebClientManager::defaultWebClient().didFinishLaunching(); // 9
    defaults.set("isFirstLAUNCH", true);
    services.record("analytics:start:" + qid); // 10
    services.record("services:created");       // 11
    services.record("purchase:observer");      // 12
    services.record("share:configured");       // 13
    services.record("wechat-weibo:registered"); // 14
    services.roomClient().createRoomObject();  // 15
    services.record("capture:created");        // 16
    reachBegin();                              // 17
    services.getDanmuPrice();                  // 18
    services.record("analytics2:start");       // 19
    checkIsHidden();                           // 20
    services.getLimitCity();                   // 21
    services.statisticsWithType(0);            // 22
    services.record("getIllegalWordQXW");      // 23
    VMWebClientManager::defaultWebClient().checkIsUTF8(); // 24
    services.roomClient().LiveZovuGiftList();  // 25
    return true;
}
