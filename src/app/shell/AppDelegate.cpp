#include "app/shell/AppDelegate.h"

#include "web_api/NSUserDefaultsUserInfo.h"

#include "account_service/VMZORPWebClientManager.h"
#include "app/shell/AccountRoomLink.h"
#include "app/shell/AppChannel.h"
#include "app/shell/AppPaymentOpeners.h"
#include "app/shell/AppScreenOpeners.h"
#include "app_kit/BSNavigationController.h"
#include "app_kit/BSViewController.h"
#include "app_kit/alerts/ScreenOverlays.h"
#include "app_kit/alerts/XXAlertCenter.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "live_room/VMDirectUserInfoView.h"
#include "media_service/VMCaptureMedia.h"
#include "media_service/VMMediaWebclientManger.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "model/XXUserDBManager.h"
#include "payment/VMInAppPurchaseManager.h"
#include "payment/XXInAppPurchseManager.h"
#include "platform/Analytics.h"
#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/OutsideSdk.h"
#include "user_center/login/VMTheThirdLogin.h"
#include "user_center/login/XXLoginCtrl.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ProgressHUD.h"
#include "room_service/VMRoomWebClientManager.h"
#include "web_api/NSObjectXX.h"
#include "web_api/VMAppShellLink.h"
#include "web_api/VMOtherWebClientManager.h"
#include "web_api/VMPromotionManager.h"

#include <cstdlib>

namespace {

class ShellLink : public VMAppShellLink {
public:
    void selectFirstTab() override
    {
        AppDelegate* app = AppDelegate::current();
        if (!app || !app->window)
            return;
        if (auto* tabs = dynamic_cast<ui::UITabBarController*>(app->window->rootViewController().get()))
            tabs->setSelectedIndex(0);
    }
    void endSession() override
    {
        // What lies over the screens first: their actions would act for the
        // user who has gone. (A screen's own alerts go with the screen: the
        // room's leaves with the room, which hears the log-out itself.)
        ScreenOverlays::closeAll();
        XXAlertCenter::dismissScreensSheets();
        AppDelegate* app = AppDelegate::current();
        // What is presented over the tabs goes with the session: a room
        // screen's end leaves its room and ends an anchor's broadcast.
        if (app && app->tabbar)
            app->tabbar->dismissViewController(false);
        // The room, its broadcast and the push are the gone user's whatever
        // screen showed them (or none: the console's room).
        VMMediaWebclientManger::defaultWebClient().stopSpeaker();
        if (auto room = VMRoomWebClientManager::defaultWebClient()) {
            if (model::currentRoom())
                room->LogOutRoom();
            // The push connection is logged in as the user who has gone: his
            // pushes stop here, and the next account login opens one of its own.
            room->closeConnectMPS();
        }
        if (!app || !app->tabbar)
            return;
        // The first tab shows before the stacks empty: a popped screen never
        // appears again on its way out.
        app->tabbar->setSelectedIndex(0);
        for (const auto& tab : std::vector(app->tabbar->viewControllers()))
            if (auto* stack = dynamic_cast<ui::UINavigationController*>(tab.get()))
                stack->popToRootViewController(false);
        // The roots stayed: they start again, without the last user's data
        // or anything he asked for still on its way.
        app->tabbar->startTabsAgain();
    }
    bool loginScreenIsRoot() const override
    {
        AppDelegate* app = AppDelegate::current();
        if (!app || !app->window)
            return false;
        auto* nav = dynamic_cast<ui::UINavigationController*>(app->window->rootViewController().get());
        return nav && !nav->viewControllers().empty()
            && dynamic_cast<XXLoginCtrl*>(nav->viewControllers().front().get());
    }
    // A fresh navigation around the one login screen of the process becomes
    // the window's root; the tab bar stays in the delegate's tabbar.
    void showLoginScreenAsRoot() override
    {
        AppDelegate* app = AppDelegate::current();
        if (!app || !app->window)
            return;
        static std::shared_ptr<ui::UIViewController> login = ui::make<XXLoginCtrl>(); // never released
        if (auto* oldNav = login->navigationController())
            oldNav->setViewControllers({}, false);
        app->window->setRootViewController(ui::make<BSNavigationController>(login));
    }
    void showTabBarAsRoot() override
    {
        AppDelegate* app = AppDelegate::current();
        if (app && app->window)
            app->window->setRootViewController(app->tabbar);
    }
    void showAlert(const std::string& title, const std::string& message, const std::string& button) override
    {
        std::make_shared<ui::UIAlertView>(title, message, nullptr, button, std::vector<std::string>{})->show();
    }
    // Without text, over a clear mask: the screen stays visible and takes no touches.
    void showProgress() override { ui::ProgressHUD::shared().showWithStatus("", ui::ProgressHUD::kMaskClear); }
    void dismissProgress() override { ui::ProgressHUD::shared().dismiss(); }
    void qqLogout() override { VMTheThirdLogin::defaultClient().qqLogout(); }
};

class LegacyPurchaseLink : public VMPurchaseObserverLink {
public:
    void addTransactionObserver() override { VMInAppPurchaseManager::defaultManager().addTransactionObserver(); }
};

} // namespace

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

std::string AppDelegate::channel() { return AppChannel::qid(); }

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
    // Before anything reads or writes the settings: an older build's copies
    // of the secrets must not stay in the plain file for one more session.
    NSUserDefaultsUserInfo::purgeSecretsLeftInSettings();
    auto& sdk = platform::OutsideSdk::shared();
    auto& defaults = platform::UserDefaults::standard();
    auto& web = VMWebClientManager::defaultWebClient();
    m_shellLink = std::make_shared<ShellLink>();
    VMAppShellLink::setShared(m_shellLink);
    m_purchaseLink = std::make_shared<LegacyPurchaseLink>();
    web.setPurchaseObserverLink(m_purchaseLink);
    initLocale();                                       // 1
    defaults.set("IS_RESTART_RECORD", false);           // 2
    const std::string qid = channel();                  // 3
    sdk.startPush(AppChannel::pushKey(qid)); // 4: Linux hands no launch options
    sdk.registerForRemoteNotification();
    app.registerForRemoteNotifications();
    sdk.setPushLogEnabled(false);
    window = ui::make<ui::UIWindow>(ui::mainScreenBounds()); // 5
    window->setBackgroundColor(ui::whiteColor());
    app.setStatusBarStyle(1);
    // Before any screen can ask the follow cache whether a user is followed:
    // without a sender its questions all fail.
    NSObjectXX::installFollowStateRequest();
    // Every opener of the user card shows the real card on this window.
    VMDirectUserInfoView::installAsOpener();
    AppScreenOpeners::install();
    {
        auto shell = ui::make<LCTabBarViewControllerD>(); // 6.1
        m_requests.loginWithSaveUser();                   // 6.2
        if (auto* store = XXUserDBManager::instance())    // 6.3
            store->updateLoginUserInfo();
        tabbar = shell;                                   // 6.4
        app.setStatusBarHidden(false);                    // 6.5
        auto user = web.currentUserItem();
        if (user && user->ID != 0)                        // 6.6
            window->setRootViewController(tabbar);
        else
            window->setRootViewController(ui::make<BSNavigationController>(ui::make<XXLoginCtrl>()));
    }
    window->makeKeyAndVisible(); // 7
    // 8: the install report goes out exactly on the first launch, since the
    // first-launch mark is set by the next step. The open report follows the
    // install report's answer, so the service always sees the install first.
    const bool firstLaunch = !VMUitily::defaultUitily().getAppIsFirstLanuch();
    if (firstLaunch)
        // The app's own report, whoever logs in meanwhile.
        NSObjectXX::ReportInstall(true, platform::sessionFree([] { NSObjectXX::ReportInstall(false); }));
    else
        NSObjectXX::ReportInstall(false);
    web.didFinishLaunching(); // 9
    // The core's launch step would start the report manager itself, but the
    // manager lives a layer above it: the first run's date is recorded here,
    // and any date still unconfirmed goes out at every launch.
    auto& promotion = VMPromotionManager::defaultManager();
    if (firstLaunch)
        promotion.setup();
    promotion.sendSetuptime();
    defaults.set("isFirstLAUNCH", true);
    const auto& info = platform::Bundle::main().infoDictionary(); // 10
    platform::Analytics::shared().start(AppChannel::key("umengShareKey"), 1, qid);
    platform::Analytics::shared().setAppVersion(info.value("CFBundleShortVersionString", std::string()));
    VMOtherWebClientManager::defaultWebClient(); // 11
    VMZORPWebClientManager::defaultWebClient();
    AccountRoomLink::install();
    VMMediaWebclientManger::defaultWebClient();
    XXInAppPurchseManager::defaultManager().addTransactionObserver(); // 12
    AppPaymentOpeners::install();
    sdk.setShareAppKey(AppChannel::key("umengShareKey")); // 13
    const std::string site = AppChannel::key("mobileSiteURL");
    sdk.configureShareHandler("weibo", AppChannel::key("weiboAppKey"), AppChannel::key("weiboAppSecret"),
                              AppChannel::weiboRedirect());
    sdk.configureShareHandler("wechat", AppChannel::key("wxAppIdKey"), AppChannel::key("wxAppSecretKey"), site);
    sdk.configureShareHandler("qq", AppChannel::key("qqAppId"), AppChannel::key("qqAppKey"), site);
    sdk.registerWechat(AppChannel::key("wxAppIdKey")); // 14
    sdk.registerWeibo(AppChannel::key("weiboAppKey"));
    if (auto room = VMRoomWebClientManager::defaultWebClient()) // 15
        room->createRoomObject();
    VMCaptureMedia::defaultCaptureMedia(); // 16
    reachBegin();                          // 17
    m_requests.getDanmuPrice();            // 18
    sdk.startSecondAnalytics(AppChannel::key("analytics2Key")); // 19
    checkIsHidden();                       // 20
    web.getLimitCity();                    // 21
    NSObjectXX::statisticsWithType(0);     // 22
    web.getIllegalWordQXW();               // 23
    web.checkIsUTF8();                     // 24
    if (auto room = VMRoomWebClientManager::defaultWebClient()) // 25
        room->LiveZovuGiftList();
    return true;
}
