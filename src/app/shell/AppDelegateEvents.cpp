// The application delegate's answers to the system's events after launch.
#include "app/shell/AppDelegate.h"

#include "app/shell/AppChannel.h"
#include "app/shell/AppLaunchServices.h"
#include "foundation/VMWebClientManager.h"
#include "app/shell/AppReachability.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/OutsideSdk.h"
#include "user_center/login/VMTheThirdLogin.h"
#include "user_center/login/XXLoginCtrl.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// Folds ASCII letters only. Other bytes pass through unchanged, so the result does not depend on
// the process locale.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

UrlParts split(const std::string& url)
{
    UrlParts parts;
    auto colon = url.find("://");
    if (colon == std::string::npos)
        return parts;
    parts.scheme = lower(url.substr(0, colon));
    std::string rest = url.substr(colon + 3);
    parts.host = rest.substr(0, rest.find_first_of("/?#:"));
    return parts;
}

// The app's own schemes: Info "VMURLSchemes", else "velmora".
std::vector<std::string> ownSchemes()
{
    std::vector<std::string> schemes;
    const auto& info = platform::Bundle::main().infoDictionary();
    if (auto it = info.find("VMURLSchemes"); it != info.end() && it->is_array())
        for (const auto& s : *it)
            if (s.is_string())
                schemes.push_back(lower(s.get<std::string>()));
    // The fallback also applies when the key holds something other than an array, or an array
    // without strings, so the list is never empty.
    if (schemes.empty())
        schemes.push_back("velmora");
    return schemes;
}

// Both ends of the background interval must be read from this one clock, since only their
// difference is used.
double nowSeconds()
{
    return std::chrono::duration<double>(platform::MainLoop::main().now()).count();
}

} // namespace

bool AppDelegate::isOwnURL(const std::string& url)
{
    UrlParts parts = split(url);
    if (parts.scheme.empty())
        return false;
    for (const auto& s : ownSchemes())
        if (parts.scheme == s)
            return parts.host == "enterRoom" || parts.host == "safepay";
    return false;
}

bool AppDelegate::handleOpenURL(ui::UIApplication&, const std::string& url)
{
    AppLaunchServices::shared().record("thirdLogin:openURL");
    return VMTheThirdLogin::defaultClient().openURL(url);
}

// A room link is taken here before the outside-login client sees it. Other URLs, "safepay"
// included, go through handleOpenURL and its answer is returned.
bool AppDelegate::openURLSourceApplication(ui::UIApplication& app, const std::string& url, const std::string&)
{
    AppLaunchServices::shared().record("share:handleOpenURL");
    if (isOwnURL(url) && split(url).host == "enterRoom") {
        VLOG_INFO("%s", url.c_str());
        zovuToast(url);
        return true;
    }
    return handleOpenURL(app, url);
}

// Asks the outside-login client first and looks at the app's own links only when it declines, the
// reverse of openURLSourceApplication. isOwnURL admits just two hosts, so what remains after the
// "enterRoom" test is "safepay".
bool AppDelegate::openURL(ui::UIApplication& app, const std::string& url)
{
    if (handleOpenURL(app, url))
        return true;
    if (!isOwnURL(url)) {
        AppLaunchServices::shared().record("share:handleOpenURL");
        return false;
    }
    const std::string host = split(url).host;
    if (host == "enterRoom") {
        zovuToast(url);
        return true;
    }
    // "safepay": the Alipay library reads the result the URL carries and
    // hands it to the standby block.
    AppLaunchServices::shared().record("alipay:processOrder");
    platform::OutsideSdk::shared().processOrderWithPaymentResult(url, [](const nlohmann::json& result) {
        platform::NotificationCenter::defaultCenter().post("ALIPAY_RESULT", {}, result);
    });
    return true;
}

void AppDelegate::didRegisterForRemoteNotifications(ui::UIApplication&, const std::string& deviceToken)
{
    platform::OutsideSdk::shared().registerDeviceToken(deviceToken);
}

void AppDelegate::didReceiveRemoteNotification(ui::UIApplication&, const std::string& payloadJson)
{
    platform::OutsideSdk::shared().handleRemoteNotification(payloadJson);
}

// The tiny addition keeps the mark above zero even when the clock reads exactly 0, because
// applicationDidBecomeActive takes 0 to mean that no background stay is pending.
void AppDelegate::applicationDidEnterBackground(ui::UIApplication&) { m_backgroundTime = nowSeconds() + 1e-9; }

// The activation that follows launch finds no mark and does nothing. Leaving at 100 s and
// returning at 170 s posts the refresh; returning at 150 s does not. The mark is cleared either
// way, so a second activation without a background stay cannot post again.
void AppDelegate::applicationDidBecomeActive(ui::UIApplication&)
{
    if (m_backgroundTime == 0)
        return;
    if (nowSeconds() - m_backgroundTime > 60)
        platform::NotificationCenter::defaultCenter().post("REFRESH_HOME");
    m_backgroundTime = 0;
}

// The notifier starts first because, with a live source, starting it reads the status that is used
// further down. An initial Wi-Fi status shows no toast, so lastStatus is stored directly here
// instead of relying on zovuToastForNetStatus to do it.
void AppDelegate::reachBegin()
{
    lastStatus = std::numeric_limits<int64_t>::max();
    VLOG_INFO("ReachabilityStart=%d", AppReachability::shared().startNotifier() ? 1 : 0);
    XXLoginCtrl::setReachabilityCheck([] { return AppReachability::shared().currentStatus() != 0; });
    platform::NotificationCenter::defaultCenter().addObserver("kReachabilityChangedNotification", this,
                                                              [this](const platform::Notification&) {
                                                                  reachabilityChanged();
                                                              });
    const int status = AppReachability::shared().currentStatus();
    lastStatus = status;
    if (status != 2)
        zovuToastForNetStatus(status);
    VMWebClientManager::defaultWebClient().getNetWorkType();
}

void AppDelegate::reachabilityChanged()
{
    // This call must come first: it stores the new status in lastStatus, which the lines below
    // pass on. Going from 2 to 0 shows the failure toast, reports 0 to the web client, posts 0,
    // and skips the network type request.
    zovuToastForNetStatus(AppReachability::shared().currentStatus());
    VMWebClientManager::defaultWebClient().OnNetWorkStatus(static_cast<int32_t>(lastStatus));
    platform::NotificationCenter::defaultCenter().post("NETCHANGED", {}, nlohmann::json{{"status", lastStatus}});
    if (lastStatus != 0)
        VMWebClientManager::defaultWebClient().getNetWorkType();
}

void AppDelegate::zovuToastForNetStatus(int64_t status)
{
    switch (status) {
    case 0: zovuToast("网络连接失败,请检查网络设置"); break;
    case 1: zovuToast("当前为2G/3G/4G网络"); break;
    case 2: zovuToast("已成功连入WIFI网络"); break;
    // An unknown status shows nothing but is still stored below.
    default: break;
    }
    lastStatus = status;
}

void AppDelegate::zovuToast(const std::string& text) { ui::ToastCenter::defaultCenter().makeToast(text); }

int AppDelegate::compareVersions(const std::string& a, const std::string& b)
{
    // Turns a version into its numbers, reading each part up to its first non-digit: "1.2b.x"
    // gives 1, 2 and 0, and the final 0 is then dropped.
    auto parts = [](const std::string& v) {
        std::vector<long long> out;
        size_t i = 0;
        // The bound includes the end so that an empty text, or the empty part after a trailing
        // dot, is still read as one 0; the loop leaves through the break on the last part.
        while (i <= v.size()) {
            size_t dot = v.find('.', i);
            std::string part = v.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
            long long n = 0;
            for (char c : part) {
                if (c < '0' || c > '9')
                    break;
                // The cap holds n at nine digits, so the next multiplication cannot overflow
                // however long the part is. Two parts beyond the cap compare as equal.
                n = std::min(n * 10 + (c - '0'), 999999999LL);
            }
            out.push_back(n);
            if (dot == std::string::npos)
                break;
            i = dot + 1;
        }
        while (!out.empty() && out.back() == 0)
            out.pop_back();
        return out;
    };
    auto x = parts(a), y = parts(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        long long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

// Looks up the online version under the channel's own property name and hands it on. While that
// text is empty, checkUpdateWithOnlineVersoin schedules this method again, so the two form a
// polling loop that ends with the first non-empty answer.
void AppDelegate::checkIsHidden()
{
    const std::string property = AppChannel::versionProperty(channel());
    checkUpdateWithOnlineVersoin(platform::OutsideSdk::shared().remoteString(property));
}

// With 1.9 installed, an online 1.10 shows the update alert and clears IS_SHENHE, 1.9 clears it
// without an alert, and 1.8 sets it. A missing installed version compares as 0. The notification
// is posted only when the flag is cleared.
void AppDelegate::checkUpdateWithOnlineVersoin(const std::string& online)
{
    auto& defaults = platform::UserDefaults::standard();
    const auto& info = platform::Bundle::main().infoDictionary();
    std::string installed;
    if (auto it = info.find("CFBundleShortVersionString"); it != info.end() && it->is_string())
        installed = it->get<std::string>();
    // Until the online version is known the store-review state holds.
    const int order = online.empty() ? 1 : compareVersions(installed, online);
    if (order < 0) {
        m_updateAlert = std::make_shared<ui::UIAlertView>("提示", "有新版本喽,去看看吧~~!!", this, "取消",
                                                          std::vector<std::string>{"更新"});
        // The tag is what alertViewClickedButtonAtIndex uses to recognise this alert among others
        // that share the delegate.
        m_updateAlert->setTag(ui::stringTag("更新"));
        m_updateAlert->show();
        defaults.set("IS_SHENHE", false);
        platform::NotificationCenter::defaultCenter().post("IS_SHENHE");
    } else if (order == 0) {
        defaults.set("IS_SHENHE", false);
        platform::NotificationCenter::defaultCenter().post("IS_SHENHE");
    } else {
        defaults.set("IS_SHENHE", true);
    }
    if (online.empty())
        platform::MainLoop::main().postDelayed(std::chrono::milliseconds(5000), m_scope.bind([this] { checkIsHidden(); }),
                                               this, "checkIsHidden");
}

// Index 0 is the cancel button, so only the update button of the tagged alert leads to the
// channel's store page.
void AppDelegate::alertViewClickedButtonAtIndex(ui::UIAlertView& alert, size_t index)
{
    if (index != 1 || alert.tag() != ui::stringTag("更新"))
        return;
    ui::UIApplication::sharedApplication().openURL(AppChannel::storePage(channel()));
}
