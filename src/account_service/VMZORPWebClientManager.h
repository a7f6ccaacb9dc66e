// The account client: the one object through which the program logs in to the
// account server over the account kernel (own account, guest, saved login,
// outside accounts through the passport service), reads and changes the
// profile, values and stored rooms, and uses the older platform's account web
// services. Results reach its one screen delegate.
//
// Threads: the main thread only. The kernel's events come there through the
// process object's SwitchThread (OPZORPProcess), web replies through the HTTP
// core's notifications, timers and delayed calls are the main loop's, aimed
// at this object. It takes no lock. What the logged-in user item and the room
// client read of it lives in VMZORPSessionState, which it writes.
//
// What it asks (a kernel query, a web request, a delayed call) belongs to
// the user's session; an answer that comes once it has ended reaches no
// item, store or screen. Each login is an attempt (LoginAttempt), a session
// of its own: a log-out or another login before its answer abandons it, and
// what the kernel reports runs as the work of the login it holds.
//
// It is not the room client: it reaches that only through VMAccountRoomLink.
#pragma once

#include "account_service/VMAccountLinks.h"
#include "account_service/VMZORPWebClientDelegate.h"
#include "foundation/VMWebClientHTTPDelegate.h"
#include "platform/CallbackScope.h"
#include "platform/LoginAttempt.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IOBaseKernel;
class IZORPKernel;
class VMCurrentUserItem;
class VMFormRequest;

class VMZORPWebClientManager : public VMWebClientHTTPDelegate,
                               public std::enable_shared_from_this<VMZORPWebClientManager> {
public:
    // Result codes of the account client.
    enum : int32_t {
        kSent = 1,
        kStoreRoomFull = 2,
        kNotLoggedIn = 4,
        kEmptyOwnCredentials = 100,
        kLoginSent = 101,
        kEmptyOutsideCredentials = 102,
        kWeiboCancelled = 104,
        kWeiboFailed = 105,
        kQQCancelled = 106,
        kQQFailed = 107,
        kLoginTimeOut = 1000,
        kNoNetwork = 1001,
        kIllegalWord = 1002,
    };

    static VMZORPWebClientManager& defaultWebClient();
    ~VMZORPWebClientManager() override;
    VMZORPWebClientManager(const VMZORPWebClientManager&) = delete;
    VMZORPWebClientManager& operator=(const VMZORPWebClientManager&) = delete;

    // --- Links the app shell installs ---------------------------------------------------
    void setRoomLink(std::shared_ptr<VMAccountRoomLink> link) { m_roomLink = std::move(link); }
    // The older purchase manager's restoreTransactionObserver.
    void setRestoreTransactionHook(std::function<void()> hook) { m_restoreTransactions = std::move(hook); }

    // --- Delegate -----------------------------------------------------------------------
    std::shared_ptr<VMZORPWebClientDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<VMZORPWebClientDelegate> delegate) { m_delegate = std::move(delegate); }

    // --- Session and kernel binding --------------------------------------------------------
    int32_t login();
    int32_t loginWithUserName(const std::string& userName, const std::string& password, int32_t userLogInType);
    int32_t loginWithUserName(const std::string& userName, const std::string& password);
    int32_t switchAccountWithUserName(const std::string& userName, const std::string& password);
    int32_t loginWithGuest();
    int32_t loginWithGuestPart();
    int32_t simulationLoinWithGuest();
    int32_t loginWithSaveUser();
    void logOut();
    void logOutPart2();
    void logOutPart3();
    void OnLoginRetWithResult(int32_t result, int64_t userId, const std::optional<std::string>& failReason,
                              bool isNew, bool isZORP, const std::optional<std::string>& token);
    void OnLoginOutTime();
    void OnStatusChg(int64_t userId, int32_t type);
    void changeUserStateSuc();
    void changeUserState(int32_t state, int32_t newState);
    void loginWithType(int32_t code, int64_t userId, const std::optional<std::string>& failReason);
    void createZORPObject();
    void switchTheard();
    void cancelTimer();
    void cancelAllPerformRequest();
    void GetAnchors();
    void GetCurrentUserTask();
    void GetCurrentUserQueryTask();
    // Runs fn as the work of this client's login when what the kernel
    // reports now belongs to it (its attempt's session still runs), and
    // answers whether it ran. Reports of a login whose session ended go to
    // nobody; without a login since its own log-out the kernel's session is
    // closed and nothing of an earlier one can be heard.
    template <class Fn>
    bool fromKernel(Fn&& fn)
    {
        if (!m_login) {
            fn();
            return true;
        }
        const platform::LoginAttempt login = *m_login;
        return login.run(fn);
    }

    // --- Profile, values and stored rooms ------------------------------------------------
    void GetCurrentUserInfo();
    void GetUserInfo(int64_t userId);
    void getUserInfoPart(int64_t userId);
    void getUserInfoLogOutTime(int64_t userId);
    void cancelGetUserInfoLogOut(int64_t userId);
    void cancelGetUserInfoLogOutPart(int64_t userId);
    void GetUserValue();
    void GetRoomList();
    int32_t switchSaveRoom(bool store, int64_t roomId, const std::string& roomName);
    int32_t changeUserInfoWithType(int32_t type, const std::string& value);
    int32_t changeUserInfoWithNickName(const std::string& nickName, const std::string& moodContent, int32_t photoNum,
                                       const std::string& sex, const std::string& areCity,
                                       const std::string& areProince, const std::string& birthday);
    void OnUserInfoWithUserID(int64_t userId, const std::string& name, int32_t photoNumber, bool sex,
                              int32_t totalOnlineTime, int32_t birthdayYear, int32_t birthdayMonth,
                              int32_t birthdayDay, int32_t country, const std::string& province,
                              const std::string& city, const std::string& userBloodType,
                              const std::string& userEmotion, const std::string& userIntro);
    void OnUserValueWithUserid(int64_t userId, int32_t valuesum);
    void OnUserValueWithUserid(int64_t userId, int32_t serviceType, int32_t userLevel, int32_t growValue);
    void OnRoomID(int64_t roomId, const std::string& roomName);
    void OnStoreRoomList(int32_t count);
    void OnStoreRoom(int64_t userId, int32_t roomId, uint8_t type, const std::string& roomName);
    void OnChgUserInfoWithResult(int32_t result, int32_t option);

    // --- Web requests of the older platform -------------------------------------------------
    int32_t userRegisterWithName(const std::string& account, const std::string& password, const std::string& nickName,
                                 const std::string& vcode, const std::string& phonenumber);
    int32_t userRegisterWithName(const std::string& account, const std::string& password, const std::string& nickName,
                                 const std::string& vcode, const std::string& httpCookie,
                                 const std::string& phonenumber);
    int32_t userRegisterWithName(const std::string& account, const std::string& password, const std::string& vcode,
                                 const std::string& httpCookie);
    void userRegisterPhone(const std::string& phone);
    void changePassword(const std::string& newPassword, const std::string& oldPassword);
    void rechargeCardNum(const std::string& cardNum, const std::string& cardPassword, const std::string& amount);
    bool sendFeedBackContent(const std::string& content);
    bool sendReportContent(const std::string& content);
    bool getPurchaseRecordList(bool fromStart);
    int32_t submitQRLogin(const std::string& url);
    bool submitPushDeviceToken();
    void uploadPhotoImageWithData(const std::vector<uint8_t>& data);
    void receiveData(const platform::Notification& notif) override;
    void receiveErro(const platform::Notification& notif) override;
    void OnRecharge(const std::optional<std::string>& text);
    void OnChangePassword(const std::optional<std::string>& text);
    void feedBackResult(const std::optional<std::string>& text, bool isSuc);
    void OnGetPurchaseList(const std::optional<std::string>& text);
    void registerResult(const std::optional<std::string>& text);
    // The phone code's answer (its request goes past the web core).
    void registerPhoneResult(const std::optional<std::string>& text);
    void OnSubmitQRLoginResult(const std::optional<std::string>& text);
    // The photo number an upload asks for, and the result an upload answer gives.
    static int32_t uploadPhotoNumber(int32_t current);
    static int32_t uploadResult(const std::optional<std::string>& answer, int32_t& photoNum);

    // --- Outside accounts ---------------------------------------------------------------------
    void qqLogin();
    int32_t logInWithQQOpenID(const std::string& openId, const std::string& accessToken);
    void wechatLogin(const std::string& code);
    int32_t logInWithWeChatOpenID(const std::string& openId, const std::string& accessToken);
    void velmweiboLogin();
    void velmweiboLogOut();
    int32_t submitVelmweiboLogin(const std::string& uid, const std::string& accessToken);
    int32_t logInWithWeiboUserName(const std::string& userName, const std::string& password);
    int32_t logInWithFaceBookOpenID(const std::string& uid, const std::string& accessToken);
    int32_t logInWithTwitterAccessToken(const std::string& token, const std::string& tokenSecret,
                                        const std::string& verifier);
    void storeAuthData();
    void removeAuthData();
    void getWeiboSSOInfoResult(const std::optional<std::string>& text);
    void getweChatSSOInfoResult(const std::optional<std::string>& text);
    void getFBSSOInfoResult(const std::optional<std::string>& text);
    void getTTLoginInfoResult(const std::optional<std::string>& text);
    void getQQLoginInfoResult(const std::optional<std::string>& text);
    void getWeiboInfoResult(const std::optional<std::vector<uint8_t>>& body);
    // Callbacks of the outside client libraries (platform::OutsideSdk's fronts).
    void tencentDidLogin(const std::string& openId, const std::string& accessToken);
    void tencentDidNotLogin(bool cancelled);
    void velmweiboDidLogIn(const std::string& userId, const std::string& accessToken, double expirationDate,
                           const std::string& refreshToken);
    void velmweiboDidLogOut();
    void velmweiboLogInDidCancel();
    void velmweiboLogInDidFail();
    void velmweiboAccessTokenInvalidOrExpired();
    void storeAccessToken(const std::string& body);
    std::string loadAccessToken() const;

    // --- State ------------------------------------------------------------------------------
    int32_t userLoginType() const { return m_userLoginType; }
    void setUserLoginType(int32_t type);

    std::optional<std::string> currentPassword;
    std::optional<std::string> currentUserName;
    std::optional<std::string> currentWeiboUserName;
    std::optional<std::string> currentWeiboPassword;
    std::optional<std::string> currentNickName, currentMood, sexValue, birthdayValue, areCityValue, areProvinceValue;
    int32_t currentPhotoNum = 0;
    bool isGuest = false;
    bool isLogin = false;
    bool isOutTime = false;
    bool isSwitchAccount = false;
    int32_t changeUserInfoType = -1;
    std::optional<std::string> changeUserInfoValue;
    std::optional<std::string> QRLoginUrl;
    // The login time-out timer; 0 for none.
    uint64_t timer = 0;

    // The URLs the routing of web replies tests against, from the settings.
    struct Endpoints {
        std::string recharge, changePassword, feedback, purchaseRecord, registerV3, registerV2, registerNew,
            phoneCode, pushToken, upload, weiboAccount, weiboToken, facebook, wechat, twitter, qq;
    };
    static Endpoints endpoints();

private:
    VMZORPWebClientManager();
    template <class F> void toDelegate(F&& call)
    {
        if (auto d = m_delegate.lock())
            call(*d);
    }
    // A call on this object after the delay (main loop), cancelled by log-out part 3.
    void performAfterDelay(double seconds, const char* key, std::function<void(VMZORPWebClientManager&)> fn);
    void sendThroughCore(const std::string& url, const std::optional<std::vector<std::pair<std::string, std::string>>>& form,
                         const std::string& cookie = {});
    // Whether the web answer of that name still has its asker; forgets him.
    bool heardInItsSession(const std::string& name);
    // The kernel's login answer, once it is known to be the login's.
    void loginResult(int32_t result, int64_t userId, const std::optional<std::string>& failReason, bool isNew,
                     bool isZORP, const std::optional<std::string>& token);
    // An outside login the user asked for is on its way: its passport
    // request unanswered, or the kernel login it led to.
    bool outsideLoginOnItsWay() const;
    void passportAnswer(const std::optional<std::string>& text, int32_t startCode, bool qq);
    std::shared_ptr<VMCurrentUserItem> user() const;
    void configureKernel();

    int32_t m_userLoginType = 0;
    std::weak_ptr<VMZORPWebClientDelegate> m_delegate;
    std::shared_ptr<VMAccountRoomLink> m_roomLink;
    std::function<void()> m_restoreTransactions;
    bool m_kernelConfigured = false;
    // The login this client asked for or holds: its attempt, whose session
    // is the user's once it logged him in. None after its own log-out, when
    // the kernel's session is closed.
    std::optional<platform::LoginAttempt> m_login;
    // Each web request of this client in flight, by its name: bound in the
    // session that asked it, it sets its flag only while that session runs.
    std::map<std::string, std::function<void(bool& asked)>> m_webAsked;
    // A guest login was asked while an outside login was on its way: it
    // would have closed that login, whose answer the screen then never
    // heard. It is asked once that login has been answered, when nobody got
    // logged in.
    bool m_guestPutOff = false;
    // The older Weibo OAuth client's session after its log-in.
    struct WeiboSession {
        std::string userId, accessToken, refreshToken;
        double expirationDate = 0;
    };
    std::optional<WeiboSession> m_weiboSession;
    // What it hands the loop and the web core, kept to the session it was
    // made in.
    platform::CallbackScope m_scope;
};
