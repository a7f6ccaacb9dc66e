/*
 * Logs users in and out through the account kernel and builds the current user from the answer.
 * The login variants set the credentials and call login(), which sends them; the answer returns
 * through PIOBaseProcess to OnLoginRetWithResult and loginResult, which end in loginWithType
 * except for the kernel's guest answers. The kernel pointers are process-wide and null until
 * createZORPObject has bound them, so each use checks them. Delayed calls and the time-out are
 * registered in the main loop under this object, which is how a log-out can drop them.
 */
#include "account_service/VMZORPWebClientManager.h"

#include "account_service/AccountSettings.h"
#include "account_service/OPZORPProcess.h"

#include "account_kernel/interface/IOBaseKernel.h"
#include "account_kernel/interface/IZORPKernel.h"
#include "account_kernel/kernel/CZORPKernel.h"
#include "foundation/IdentifierAddition.h"
#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/VMZORPSessionState.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/CredentialStore.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "web_api/VMPromotionManager.h"
#include "web_api/VMOlderServiceClient.h"
#include "web_api/VMTaskWebClientManager.h"

#include <atomic>
#include <chrono>

namespace {

// The kernel's interfaces, bound by the first login and never released.
std::atomic<IZORPKernel*> g_pZORPKernel{nullptr};
std::atomic<IOBaseKernel*> g_pOBaseKernel{nullptr};
OPZORPProcess g_oProcess;

// A string comes out bare, since dump() would put quotes around it. The number 12 gives "12", and
// null gives an empty text.
std::string jsonText(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return value.dump();
}

std::string localized(const char* key, const char* fallback)
{
    return platform::Bundle::main().localizedString(key, fallback);
}

// 32-bit FNV-1a: stable across launches and builds, so one device keeps one
// guest id.
uint32_t fnv1a(std::string_view text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

// Null until the first login has bound the kernel, so callers must check the answer.
IOBaseKernel* accountBaseKernel()
{
    return g_pOBaseKernel.load();
}

VMZORPWebClientManager& VMZORPWebClientManager::defaultWebClient()
{
    static const std::shared_ptr<VMZORPWebClientManager> client(new VMZORPWebClientManager);
    return *client;
}

VMZORPWebClientManager::VMZORPWebClientManager()
{
    auto& sdk = platform::OutsideSdk::shared();
    sdk.weiboOAuthSetUp(account_settings::weiboAppKey(), account_settings::weiboAppSecret(),
                        account_settings::weiboRedirectUri());
    sdk.twitterConsumer(account_settings::twitterConsumerKey(), account_settings::twitterConsumerSecret());
    // The client is looked up when the forwarder runs. It must not run before this constructor
    // returns, as that would re-enter the static's initialization in defaultWebClient.
    VMZORPSessionState::shared().setBalanceForwarder([] {
        defaultWebClient().toDelegate([](VMZORPWebClientDelegate& d) { d.OnZORPUserBalance(); });
    });
}

VMZORPWebClientManager::~VMZORPWebClientManager()
{
    platform::MainLoop::main().cancelPrevious(this);
    platform::MainLoop::main().cancelTimers(this);
}

void VMZORPWebClientManager::setUserLoginType(int32_t type)
{
    m_userLoginType = type;
    VMZORPSessionState::shared().setUserLoginType(type);
}

std::shared_ptr<VMCurrentUserItem> VMZORPWebClientManager::user() const
{
    return VMWebClientManager::defaultWebClient().currentUserItem();
}

void VMZORPWebClientManager::performAfterDelay(double seconds, const char* key,
                                               std::function<void(VMZORPWebClientManager&)> fn)
{
    // 0.5 becomes 500 ms, and fractions of a millisecond are cut off. Passing `this` as the target
    // lets cancelAllPerformRequest drop every pending call without knowing the keys.
    platform::MainLoop::main().postDelayed(
        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)),
        m_scope.bind([fn = std::move(fn)] { fn(defaultWebClient()); }), this, key);
}

// --- Kernel binding ------------------------------------------------------------------------

void VMZORPWebClientManager::configureKernel()
{
    if (m_kernelConfigured)
        return;
    m_kernelConfigured = true;
    ConfigureZORPKernel(account_settings::kernelConfig());
}

void VMZORPWebClientManager::createZORPObject()
{
    configureKernel();
    IZORPKernel* kernel = nullptr;
    GetZORPKernel(&kernel);
    g_pZORPKernel.store(kernel);
    if (kernel == nullptr)
        return;
    // The host is set before the base interface is published, so it is in place by the time
    // login() can send anything whose answer needs the sink.
    kernel->SetProcess(&g_oProcess);
    void* base = nullptr;
    kernel->GetInterface(IOBaseKernel::INTERFACE_ID, &base);
    g_pOBaseKernel.store(static_cast<IOBaseKernel*>(base));
}

void VMZORPWebClientManager::switchTheard()
{
    if (IZORPKernel* kernel = g_pZORPKernel.load())
        kernel->RunTasks();
}

// --- Logins --------------------------------------------------------------------------------

int32_t VMZORPWebClientManager::login()
{
    auto& uitily = VMUitily::defaultUitily();
    // Checked before anything is torn down: without a network, a session that is already running
    // stays as it is.
    if (uitily.examineNetWorkStatus() == 0)
        return kNoNetwork;
    // With isLogin already false, logOutPart3 sends no state change for the former session, but
    // still drops its delayed calls, timer and attempt. This has to precede begin(), because
    // logOutPart3 resets m_login and would otherwise discard the new attempt.
    isLogin = false;
    logOutPart2();
    // An attempt of its own: a later one or a log-out abandons it.
    m_login = platform::LoginAttempt::begin([&] {
        createZORPObject();
        if (IOBaseKernel* base = g_pOBaseKernel.load()) {
            // These named strings keep the pointers from c_str() valid for the whole Login call.
            // The version gets a further part, so "2.3" is sent as "2.3.0", and the two channel
            // ids are joined as "12,7".
            const std::string name = uitily.exchangeC(currentUserName.value_or(""));
            const std::string password = uitily.exchangeC(currentPassword.value_or(""));
            const std::string version =
                uitily.exchangeC(VMWebClientManager::defaultWebClient().currentVersion + ".0");
            const std::string device = uitily.exchangeC(IdentifierAddition::uniqueGlobalDeviceIdentifier());
            const std::string channel = uitily.exchangeC(jsonText(uitily.getVelmoraFatherChannelID()) + "," +
                                                         jsonText(uitily.getVelmoraSonChannelID()));
            base->Login(name.c_str(), password.c_str(), version.c_str(), device.c_str(), channel.c_str(), 160);
        }
        isOutTime = false;
        cancelTimer();
        // Armed outside the kernel check, so an attempt that found no kernel still ends, through
        // OnLoginOutTime after 35 seconds.
        timer = platform::MainLoop::main().addTimer(
            std::chrono::milliseconds(35000), m_scope.bind([] { defaultWebClient().OnLoginOutTime(); }), false,
            this);
    });
    return kLoginSent;
}

int32_t VMZORPWebClientManager::loginWithUserName(const std::string& userName, const std::string& password,
                                                  int32_t userLogInType)
{
    // Refused before the stored credentials or the login type change. The code tells the two
    // sources apart: type 1 is an outside account, anything else one of our own.
    if (userName.empty() || password.empty())
        return userLogInType == 1 ? kEmptyOutsideCredentials : kEmptyOwnCredentials;
    setUserLoginType(userLogInType);
    isGuest = false;
    currentUserName = userName;
    currentPassword = password;
    return login();
}

int32_t VMZORPWebClientManager::loginWithUserName(const std::string& userName, const std::string& password)
{
    return loginWithUserName(userName, password, 0);
}

int32_t VMZORPWebClientManager::switchAccountWithUserName(const std::string& userName, const std::string& password)
{
    isSwitchAccount = true;
    isGuest = false;
    return loginWithUserName(userName, password);
}

int32_t VMZORPWebClientManager::loginWithGuest()
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0) {
        // The retry calls this same method, so it repeats every 60 seconds until there is a
        // network or the delayed call is cancelled.
        performAfterDelay(60.0, "loginWithGuest", [](VMZORPWebClientManager& c) { c.loginWithGuest(); });
        return kNoNetwork;
    }
    if (outsideLoginOnItsWay()) {
        // Only noted here, so that the guest does not push out the outside login. loginWithType
        // picks the flag up once that login has its answer.
        m_guestPutOff = true;
        return kLoginSent;
    }
    m_guestPutOff = false;
    setUserLoginType(0);
    isGuest = true;
    currentPassword = std::string();
    currentUserName = std::string();
    auto& defaults = platform::UserDefaults::standard();
    // The id that loginResult saved at an earlier guest login is sent as the name, so the server
    // can be asked for the same guest again. Without one, both name and password are empty.
    if (!defaults.objectForKey("guestUserName").is_null())
        currentUserName = defaults.stringForKey("guestUserName");
    currentWeiboPassword.reset();
    currentWeiboUserName.reset();
    return login();
}

// Makes a guest locally, without asking the kernel: it feeds loginResult a success with user id 0,
// for which an id is then found on the device.
int32_t VMZORPWebClientManager::loginWithGuestPart()
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return kNoNetwork;
    setUserLoginType(0);
    isGuest = true;
    currentPassword = std::string();
    currentUserName = std::string();
    currentWeiboPassword.reset();
    currentWeiboUserName.reset();
    OnLoginRetWithResult(1, 0, std::string("游客登录"), true, false, std::nullopt);
    return kLoginSent;
}

int32_t VMZORPWebClientManager::simulationLoinWithGuest()
{
    // The kernel login is sent first, then a local guest is made so the app has a user at once;
    // the kernel's answer later puts the real id into that user. The order matters: login() clears
    // isLogin, and while it is set loginResult would ignore the local answer.
    loginWithGuest();
    return loginWithGuestPart();
}

int32_t VMZORPWebClientManager::loginWithSaveUser()
{
    auto& defaults = platform::UserDefaults::standard();
    const std::string udid = defaults.stringForKey("UDID");
    // The saved password lives in the credential store, never in the defaults.
    const std::string password = platform::CredentialStore::standard().get("Password").value_or("");
    // After a log-out that was saved, nobody is logged in here. Otherwise no saved name means a
    // guest, and a saved name with its password means a normal login. A name without a password
    // falls through to the code below, with nothing sent.
    if (!defaults.boolForKey("isLogOut")) {
        if (udid.empty()) {
            loginWithGuest();
            return loginWithGuestPart();
        }
        if (!password.empty()) {
            isGuest = false;
            currentPassword = password;
            currentUserName = udid;
            return login();
        }
    }
    return kEmptyOutsideCredentials;
}

// --- Login result ----------------------------------------------------------------------------

void VMZORPWebClientManager::OnLoginRetWithResult(int32_t result, int64_t userId,
                                                  const std::optional<std::string>& failReason, bool isNew,
                                                  bool isZORP, const std::optional<std::string>& token)
{
    // A locally made answer belongs to no kernel attempt, so it is not put to fromKernel.
    if (!isZORP)
        return loginResult(result, userId, failReason, isNew, isZORP, token);
    if (fromKernel([&] { loginResult(result, userId, failReason, isNew, isZORP, token); }))
        return;
    // An abandoned attempt (a later login or a log-out ended it) logs nobody
    // in, here or at the account server.
    cancelTimer();
    VLOG_INFO("login answer of an abandoned attempt dropped");
    // Only result 1 has opened a session at the server that needs closing; a refusal leaves
    // nothing to undo.
    if (IOBaseKernel* base = g_pOBaseKernel.load(); base != nullptr && result == 1)
        base->Logout();
}

void VMZORPWebClientManager::loginResult(int32_t result, int64_t userId, const std::optional<std::string>& failReason,
                                         bool isNew, bool isZORP, const std::optional<std::string>& token)
{
    cancelTimer();
    VMCheckIllegalManager::checkIllegalManager();
    VLOG_INFO("%d-%lld-%s---%d", result, static_cast<long long>(userId), failReason.value_or("(null)").c_str(),
              isZORP ? 1 : 0);
    auto& web = VMWebClientManager::defaultWebClient();
    auto& defaults = platform::UserDefaults::standard();
    auto& loop = platform::MainLoop::main();

    // The kernel's answer for a guest. It updates the present user in place instead of building a
    // new one, and returns without calling loginWithType, so the delegate is not told. A refusal
    // only schedules the next try.
    if (isGuest && isZORP) {
        if (result != 1) {
            performAfterDelay(60.0, "loginWithGuest", [](VMZORPWebClientManager& c) { c.loginWithGuest(); });
            return;
        }
        isLogin = true;
        defaults.set("isLogOut", false);
        defaults.set("guestUserName", std::to_string(userId));
        if (auto me = user()) {
            me->ID = userId;
            me->setName("游客");
            me->userName = std::to_string(userId);
            me->setPassword(currentPassword.value_or(""));
            me->weiboUserName = currentWeiboUserName.value_or("");
            me->weiboPassword = currentWeiboPassword.value_or("");
            me->isGuest = isGuest;
            me->isNew = isNew;
            me->zorpToken = token.value_or("");
            platform::LoginAttempt::loggedIn();
        }
        loop.post(m_scope.bind([link = m_roomLink] {
            if (link)
                link->createRoomObject();
        }));
        return;
    }
    // While somebody is in, a further answer changes nothing and is not reported. An answer to a
    // new attempt gets past because login() cleared the flag.
    if (isLogin)
        return;

    if (result == 1) {
        isLogin = true;
        defaults.set("isLogOut", false);
        auto fresh = std::make_shared<VMCurrentUserItem>();
        // Id 0 comes from loginWithGuestPart. The id of an earlier guest login is preferred, and
        // only without one is an id derived from the device.
        if (userId != 0) {
            fresh->ID = userId;
        } else {
            if (!defaults.objectForKey("guestUserName").is_null()) {
                fresh->ID = std::strtoll(defaults.stringForKey("guestUserName").c_str(), nullptr, 10);
            } else {
                const std::string digest = VMStringCategory::MD5(IdentifierAddition::uniqueGlobalDeviceIdentifier());
                // The result has at most 9 digits and starts with 909. A hash of 1234567890 gives
                // "9091234567890", cut to 909123456; a hash of 1234 gives 9091234, which is kept
                // whole.
                std::string text = "909" + std::to_string(fnv1a(digest));
                if (text.size() >= 10)
                    text.resize(9);
                fresh->ID = std::strtoll(text.c_str(), nullptr, 10);
            }
            fresh->setName(localized("USER_IS_GEUST", "游客"));
        }
        fresh->userName = currentUserName.value_or("");
        fresh->setPassword(currentPassword.value_or(""));
        fresh->weiboUserName = currentWeiboUserName.value_or("");
        fresh->weiboPassword = currentWeiboPassword.value_or("");
        fresh->isGuest = isGuest;
        fresh->isNew = isNew;
        fresh->zorpToken = token.value_or("");
        // Room and room-list state passes from the old item to the new one, so a change of user
        // does not empty the lists. The name, password and token set above are not taken from the
        // old item.
        if (auto old = web.currentUserItem()) {
            fresh->hostIP = old->hostIP;
            fresh->themeDic = old->themeDic;
            fresh->hideRoomList = old->hideRoomList;
            if (auto room = old->currentRoomItem()) {
                fresh->setCurrentRoomItem(room);
                room->clearUserDataForSwitchUser();
            }
            fresh->roomListLoaded = old->roomListLoaded;
            fresh->isHasHidden = old->isHasHidden;
            fresh->recentEnterRoomList = old->recentEnterRoomList;
            fresh->recommentRoomList = old->recommentRoomList;
            fresh->isRefreshAnyamicInfo = old->isRefreshAnyamicInfo;
        }
        // Set before the steps below, because the delayed calls find their user through user()
        // when they run.
        web.setCurrentUserItem(fresh);
        platform::LoginAttempt::loggedIn();
        loop.post(m_scope.bind([link = m_roomLink] {
            if (link)
                link->createRoomObject();
        }));
        // Someone already in a room stays there, and the room client is asked to connect again
        // after one second.
        if (m_roomLink && m_roomLink->isSuc())
            m_roomLink->reConnectionRoom(1.0);
        if (!isGuest) {
            loop.post(m_scope.bind([link = m_roomLink] {
                if (link)
                    link->ConnectMps();
            }));
            fresh->saveCurrentUserLogIn();
            if (m_userLoginType == 1)
                fresh->saveCurrentUserWeiboLogIn();
            // Needs isLogin, set above; without it changeUserStateSuc sends nothing.
            changeUserStateSuc();
            // These follow the login after a short delay, the task list first at 100 ms and the
            // rest at 500 ms. As delayed calls of this object they are dropped if a log-out comes
            // before they run.
            performAfterDelay(0.5, "GetRoomList", [](VMZORPWebClientManager& c) { c.GetRoomList(); });
            performAfterDelay(0.5, "GetAnchors", [](VMZORPWebClientManager& c) { c.GetAnchors(); });
            performAfterDelay(0.5, "GetUserValue", [](VMZORPWebClientManager& c) { c.GetUserValue(); });
            performAfterDelay(0.5, "GetCurrentUserInfo", [](VMZORPWebClientManager& c) { c.GetCurrentUserInfo(); });
            performAfterDelay(0.1, "GetCurrentUserTask", [](VMZORPWebClientManager& c) { c.GetCurrentUserTask(); });
            if (m_restoreTransactions)
                m_restoreTransactions();
        }
    } else if (m_roomLink && m_roomLink->isSuc()) {
        // Leaving the room must happen whoever logs in meanwhile.
        loop.post(platform::sessionFree([link = m_roomLink] { link->LogOutRoom(); }));
    }
    const auto me = web.currentUserItem();
    loginWithType(result, me ? me->ID : 0, failReason);
}

void VMZORPWebClientManager::OnLoginOutTime()
{
    // The time-out ends the outside login, not the wish for somebody to be
    // logged in: a guest login it put off still follows.
    const bool guestPutOff = m_guestPutOff;
    logOut();
    m_guestPutOff = guestPutOff;
    isOutTime = true;
    // logOut clears the id only when the kernel is bound. Zeroing it here keeps cancelTimer from
    // cancelling a timer that has already fired.
    timer = 0;
    loginWithType(kLoginTimeOut, 0, localized("ERROR_NETWORK_OVER_TIME", "连接服务器超时,请您稍后重新尝试!"));
}

void VMZORPWebClientManager::loginWithType(int32_t code, int64_t userId, const std::optional<std::string>& failReason)
{
    // Every answer of an outside login ends here: the guest login it put
    // off follows at the guest's own pace of retries, unless someone is in.
    if (m_guestPutOff && !outsideLoginOnItsWay()) {
        // Cleared before anything is scheduled, so one put-off request leads to one guest login
        // however many answers follow.
        m_guestPutOff = false;
        // Scheduled on the loop's next turn: a log-out on this one (the
        // time-out's) ended the session the outside login was asked in and
        // drops, then and on that turn, every delayed call made before.
        // So the step itself outlives that session: it schedules in the next.
        if (!isLogin)
            platform::MainLoop::main().post(platform::sessionFree([] {
                defaultWebClient().performAfterDelay(60.0, "loginWithGuest",
                                                     [](VMZORPWebClientManager& c) { c.loginWithGuest(); });
            }));
    }
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnLoginWithType(code, userId, failReason); });
}

// --- Log-out -------------------------------------------------------------------------------

void VMZORPWebClientManager::logOut()
{
    m_guestPutOff = false;
    velmweiboLogOut();
    if (m_roomLink)
        m_roomLink->LogOutRoom();
    logOutPart2();
}

void VMZORPWebClientManager::logOutPart2()
{
    VLOG_DEBUG("logOutPart2 开始");
    // Without a bound kernel no session can exist, so nothing is done. Otherwise logOutPart3 goes
    // first, because its state change has to be sent before Logout ends the session.
    if (IOBaseKernel* base = g_pOBaseKernel.load()) {
        logOutPart3();
        base->Logout();
    }
    VLOG_DEBUG("logOutPart2 结束");
}

void VMZORPWebClientManager::logOutPart3()
{
    VLOG_DEBUG("logOutPart3 开始");
    cancelAllPerformRequest();
    cancelTimer();
    m_login.reset();
    if (g_pOBaseKernel.load() != nullptr) {
        VMPromotionManager::defaultManager().sendPromotion(false);
        if (isLogin)
            changeUserState(1, 0);
    }
    // Cleared after changeUserState, which sends nothing once isLogin is false.
    isLogin = false;
    VLOG_DEBUG("logOutPart3 结束");
}

void VMZORPWebClientManager::OnStatusChg(int64_t userId, int32_t type)
{
    const auto me = user();
    if (type != 0 || !me || me->ID != userId)
        return;
    // The delegate hears of it before logOut runs, while the session's state is still in place;
    // observers of the notification hear only afterwards.
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnUserSequeezeLogOut(userId); });
    logOut();
    platform::NotificationCenter::defaultCenter().post("OnUserSequeezeLogOut");
}

// Reports the move from 0 to 1 after a login; logOutPart3 reports the way back, from 1 to 0.
void VMZORPWebClientManager::changeUserStateSuc()
{
    if (!isLogin)
        return;
    if (IOBaseKernel* base = g_pOBaseKernel.load())
        base->ChangeUserState(0, 1);
}

void VMZORPWebClientManager::changeUserState(int32_t state, int32_t newState)
{
    if (!isLogin)
        return;
    if (IOBaseKernel* base = g_pOBaseKernel.load())
        base->ChangeUserState(static_cast<uint8_t>(state), static_cast<uint8_t>(newState));
}

void VMZORPWebClientManager::cancelTimer()
{
    // An id of 0 means no timer is armed, so calling this again does no harm.
    if (timer != 0)
        platform::MainLoop::main().cancel(timer);
    timer = 0;
}

void VMZORPWebClientManager::cancelAllPerformRequest()
{
    auto& loop = platform::MainLoop::main();
    // Cancels twice, now and on the loop's next turn, so that calls scheduled later in this turn
    // are dropped as well. A step meant to survive a log-out must therefore be scheduled from a
    // later turn, as loginWithType does.
    loop.cancelPrevious(this);
    // A log-out's own step, so it outlives the session it ends; the manager
    // is only the delayed calls' key here.
    loop.post(platform::sessionFree([target = static_cast<const void*>(this)] {
        platform::MainLoop::main().cancelPrevious(target);
    }));
}

void VMZORPWebClientManager::GetAnchors()
{
    VMOlderServiceClient::defaultClient().getSaveAnchorsList();
}

void VMZORPWebClientManager::GetCurrentUserTask()
{
    // The user is read when the delayed call runs, not when it was scheduled. With no user,
    // nothing is requested.
    if (auto me = user())
        VMTaskWebClientManager::defaultWebClient().getTaskListWithUserId(me->ID);
}

void VMZORPWebClientManager::GetCurrentUserQueryTask()
{
    // Asks for the same user's day list, again only when there is a user.
    if (auto me = user())
        VMTaskWebClientManager::defaultWebClient().getTaskDayListWithId(me->ID, "1");
}
