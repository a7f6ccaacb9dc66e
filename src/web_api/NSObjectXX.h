// The web API calls a screen or manager sends on its own behalf: each builds
// its URL and form, sends it through the request layer the sender owns, reads
// the reply and answers through one block on the main thread. This object is
// that sender-owned part: its request layer and nothing else; what a call
// needs (the logged-in user, the device identifier) is read at call time.
// Start calls on the owner's thread (normally the main thread).
#pragma once

#include "web_api/NSObjectHTTP.h"

#include "platform/CallbackScope.h"
#include "platform/LoginAttempt.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VMCurrentUserItem;
class VMDirectReadyViewDelegate;
class VMUserItem;
class XXHomeObj;

namespace platform {
class Image;
}

// (success, payload or the failure text). An empty block is a no-op.
using XXSuccessCallback = platform::BoundCall<void(bool success, const nlohmann::json& data)>;
// (the service's code, the message); -1 and the network text on a failure.
using XXCodeCallback = platform::BoundCall<void(int64_t code, const std::string& message)>;
using XXUserCallback
    = platform::BoundCall<void(bool success, std::shared_ptr<VMUserItem> user, const std::string& message)>;
// Room lists: (success, the entries in reply order, the failure text).
using XXHomeListCallback
    = platform::BoundCall<void(bool success, std::vector<std::shared_ptr<XXHomeObj>> list, const std::string& message)>;
// User lists (search, a family's anchors): (success, the users, the failure text).
using XXUserListCallback = platform::BoundCall<void(
    bool success, std::vector<std::shared_ptr<VMUserItem>> list, const std::string& message)>;

class NSObjectXX {
public:
    static constexpr const char* kNetworkFailureText = "网络连接失败，请检查网络设置";

    NSObjectHTTP& http() { return m_http; }

    // --- Conventions -----------------------------------------------------------
    // A form from value/key pairs in order, ending at the first absent value:
    // that key and every one after it are not sent.
    static nlohmann::json pairList(const std::vector<std::pair<std::optional<std::string>, std::string>>& pairs);
    // "reg_mac" = the device identifier.
    static void addBaseKey(nlohmann::json& form);
    // The logged-in user's id text and token, nothing without one.
    static std::optional<std::string> loggedInIdString();
    static std::optional<std::string> loggedInToken();
    // Fills a user from a reply's "user_id", "nick_nm", "photo_num", "state",
    // "user_intro", "user_sex" and "user_birth"; an empty nick name becomes the
    // id as text when idForEmptyName.
    static void readUser(VMUserItem& user, const nlohmann::json& reply, bool idForEmptyName);
    // "yyyy-MM-dd" (or with a time after it) to year, month and day; zeros when it does not parse.
    static void readBirthday(const std::string& text, int32_t& year, int32_t& month, int32_t& day);

    // --- Calls -----------------------------------------------------------------
    // The profile of uid; id 0 answers at once without sending.
    void GetUserInfo(int64_t uid, XXUserCallback callback);

    // --- Room lists, banner and the room switch ---------------------------------------
    static constexpr const char* kConnectionFailureText = "网络连接异常";
    // One page (from 1) of the site's hot rooms; (NO, "") for a reply that is
    // no list, which the home screen's first page takes as an empty result.
    void getHomeListWithPage(int32_t page, XXHomeListCallback callBack);
    // One page of the rooms of the anchors the user follows.
    void getFocusListWithPage(int32_t page, XXHomeListCallback callBack);
    // One page of the list service's new anchors.
    void getHomeNewListWithPage(int32_t page, XXHomeListCallback callBack);
    // The banner list as the site answers it.
    void getBannerList(XXSuccessCallback callBack);
    // The anchor's rooms that the room screen swipes through, kept as the
    // logged-in user's roomInfoList (dictionaries only); (YES, "数据请求成功").
    void getRoomInfoListCallBackWithAId(int64_t anchorId, XXSuccessCallback callBack);
    // Positions in roomInfoList count from 1; 0 is "not in the list".
    static int32_t getCurrentRoomItem(int64_t anchorId);
    // Whether there is a room after (isUP) or before the position.
    static bool checkNextRoom(int32_t position, bool isUP);
    // Moves the room screen to the neighbour of the position: the room
    // client's login into it runs on the background queue 0.2 s later, then,
    // back on the main thread, the new room's anchor and the entry flags are
    // set and the block hears (YES, the room dictionary). No neighbour: (NO,
    // null) at once. Main thread.
    static void changeRoomWithCurrentRoomIndex(int32_t position, bool isUP, XXSuccessCallback callBack);
    static constexpr std::chrono::milliseconds kRoomSwitchDelay{200};
    // A text with "+" read as a blank and its percent escapes decoded as
    // UTF-8 (escapes that do not decode give ""); a number gives its decimal
    // text, anything else "".
    static std::string URLDecodedString(const nlohmann::json& value);
    // Room list entries from a reply's "info", in order. Every list reads the
    // room, its anchor's id, name and photo and its servers; the hot and
    // followed lists (Hot) also the pull address, family, user and levels of a
    // live room ("stype" not 0) and the topic of a multi-mic room; the new
    // anchors always the pull address and family; the collected rooms only
    // the topic of a multi-mic room.
    enum class HomeList { Hot, NewAnchors, Collected };
    static std::vector<std::shared_ptr<XXHomeObj>> homeObjects(const nlohmann::json& info, HomeList kind);

    // --- Danmaku price, server time and anchor status ---------------------------------
    // The price of one danmaku line into the user default "getDanmuPrice";
    // a failed or unusable reply leaves the stored price as it was.
    void getDanmuPrice();
    static constexpr const char* kAnchorNotOnMicText = "主播不在麦上";
    // Whether the anchor is on mic: (YES, his room entry) or (NO, "主播不在麦上").
    // An id of 0 or less sends nothing and never answers; so do the two below.
    void GetAnchorLiveStatus(int64_t anchorId, XXSuccessCallback callBack);
    // The room entry of an anchor on mic: (YES, the whole reply) or (NO, "主播不在麦上").
    void GetAnchorLiveInfo(int64_t anchorId, XXSuccessCallback callBack);
    // One page of a family's anchors: (YES, the users) or (NO, none, "").
    void GetAnchorList(int64_t familyId, int32_t page, XXUserListCallback callBack);

    // --- Search, levels, contributions and collected rooms -------------------------------
    // One page (from 1, ten users each) of the users matching the text; each
    // found user is kept in the local user store.
    void searchUserWith(const std::string& text, int32_t page, XXUserListCallback callBack);
    // (YES, the level dictionary or null) or (NO, the service's text); a user
    // id of 0 or no logged-in user answers (NO, null) at once.
    void getUserLevelCallBack(int64_t userId, XXSuccessCallback callBack);
    // The user's six level fields from that answer; (the flag, "").
    void getUsetLevelWithUser(std::shared_ptr<VMUserItem> user, XXSuccessCallback callBack);
    // (1 when the service answered the total, else 0; the total as text).
    void getTotalContribution(int64_t userId, XXCodeCallback callback);
    // (the service's "ret", "").
    void contribution(int64_t userId, int64_t byUserId, XXCodeCallback callback);
    // (whether the service answered it, the list).
    void getAcceptContributionList(int64_t userId, XXSuccessCallback callback);
    void getGivenContributionList(int64_t userId, XXSuccessCallback callback);
    // (YES, "data": 1 when the room is collected) or (NO, the service's text).
    void isCollectRoom(int64_t roomId, XXSuccessCallback callBack);
    void collectRoom(int64_t roomId, XXSuccessCallback callBack);
    // One page (twenty rooms) of the rooms the user collected.
    void getCoolectRooms(int32_t page, XXHomeListCallback callBack);
    // Whether any composed character of the text is an emoji as the chat's
    // filter counts them. Any thread.
    static bool stringContainsEmoji(const std::string& text);

    // --- Logins and the saved login ----------------------------------------------
    // Each login begins an attempt (a session of its own, see LoginAttempt)
    // and answers it, for the form that may give it up; a later login, that
    // form's back or a log-out ends it, and its answer then reaches nothing.
    // Each answers (1, "") once the user is logged in and saved, (code, "msg")
    // when the service refused, (-1, the network text) when the request failed.
    platform::LoginAttempt loginWithPhone(const std::string& phone, const std::string& password,
                                          XXCodeCallback callback);
    // Asks the service's time first: without it (-1, "") and no login request.
    platform::LoginAttempt loginWithMora(int64_t account, const std::string& password, XXCodeCallback callback);
    // QQ, Weibo and WeChat: the platform's access token, open id and
    // application id; "unionid" is sent only when given. over runs first
    // whichever way it ends, also when it was given up and the callback
    // hears nothing. Made by a step of an attempt still undecided (the
    // WeChat code exchange's), it goes on with that attempt.
    platform::LoginAttempt loginWithThirdToken(const std::string& token, const std::string& openid,
                                               const std::string& keyid, const std::string& loginType,
                                               const std::optional<std::string>& unionid, XXCodeCallback callback,
                                               std::function<void()> over = {});
    // Trades a WeChat authorization code for an access token at the token
    // host, then logs in with it; (0, "获取用户token失败") without a token.
    platform::LoginAttempt getWechatTokenWithCode(const std::string& code, XXCodeCallback callback);
    void loginWithUserName(const std::string& userName, const std::string& password, XXCodeCallback callback);
    // A login reply with "code" 1 and "data"/"info" is saved to loginInfoPath
    // and fills the logged-in user: answers true. Anything else (also code 1
    // without a user) changes nothing and answers the failure.
    bool dealLoginResult(const nlohmann::json& reply, const XXCodeCallback& callback);
    // Fills the logged-in user from a login reply or the saved file; a user
    // of another id gets a fresh item, so nothing of the previous one stays.
    // The attempt it is a step of becomes his session. Then asks the service
    // for his followed ids and sends the login report.
    void parseLoginInfo(const nlohmann::json& reply);
    // The reading part of it: false (the user untouched) when the reply holds no user.
    static bool readLoginInfo(VMCurrentUserItem& user, const nlohmann::json& reply);
    // The kind to the settings ("logintype"); account and password to the
    // credential store ("UDID", "Password"), from where nothing reads them back.
    static void saveLoginInfo(const std::string& account, const std::string& password, const std::string& type);
    // "userInfo.xx" in Documents: the last login reply, owner-only.
    static std::filesystem::path loginInfoPath();
    // Launch: the logged-in user from the saved file, without any request;
    // an attempt that logs him in at once.
    void loginWithSaveUser();
    // --- Account and profile ------------------------------------------------------
    // Profiles of many users, 50 ids a request, all sent at once (an exact
    // multiple of 50, 0 included, ends with a request of no ids); the users go
    // to the user cache and the block hears once per request.
    void GetMutiUserInfo(const std::vector<int64_t>& userIds, XXSuccessCallback callback);
    // On code 1 a new logged-in user that keeps the previous one's room,
    // lists, balance and followed ids, and the saved login of kind "PHONE"
    // (no "userInfo.xx"). The block hears ("code", "msg") in every reply case.
    // A registration is a login attempt as the logins above are.
    platform::LoginAttempt registWithPhone(const std::string& phone, const std::string& captcha,
                                           const std::string& password, XXCodeCallback callback);
    // An SMS code of the type (1 registration, 3 password reset, 4 withdrawal,
    // 5 real-name check); user id 0 sends no "user_id".
    void getPhoneCaptcha(const std::string& phone, int32_t type, int64_t userId, XXCodeCallback callback);
    // The edited item's birthday "0-0-0" becomes "0" before it is sent; on
    // code 1 a new logged-in user that keeps the previous one's password,
    // phone, room, lists, balance and followed ids.
    void changeUserInfo(const std::shared_ptr<VMUserItem>& item, XXUserCallback callback);
    // Two JPEG copies (720 and 200 square) as the parts "big" and "small"; the
    // photo number the service gives becomes the logged-in user's.
    void uploadPhotoImage(const platform::Image& image, XXSuccessCallback callback);
    void changePassword(const std::string& phone, const std::string& code, const std::string& password,
                        XXCodeCallback callback);
    void complain(int64_t reportedUserId, XXCodeCallback callback);
    void complainTitleContent(int64_t reportedUserId, const std::string& title, const std::string& content,
                              XXCodeCallback callback);
    // The picture drawn at exactly that size, as JPEG of quality 0.3; scale
    // answers the picture itself.
    static std::vector<uint8_t> imageWithImage(const platform::Image& image, int width, int height);
    static platform::Image scale(const platform::Image& image, int width, int height);
    // The avatar's next photo number: one up within 32000..32768, else 32000.
    static int32_t nextPhotoNumber(int32_t current);

    // --- Payment and withdrawal --------------------------------------------------------
    static constexpr const char* kLinkFailureText = "网络连接异常";
    // A withdrawal application or confirmation whose reply gave no clear
    // verdict: it may or may not have gone through.
    static constexpr const char* kUnconfirmedWithdrawalText = "未能确认提现结果，请稍后在提现记录中查看";
    // "hall_id" only for a room id other than 0.
    void verifyAppInPurchase(int64_t userId, const std::string& orderId, const std::string& receipt, int64_t hallId,
                             XXCodeCallback callback);
    void getAppInPurchaseDayTotal(XXCodeCallback callback);
    // The balance of the user logged in at call time; stored on code 1 only
    // while that user is still the one logged in, otherwise the reply is dropped;
    // a reply whose code, or on code 1 whose "data"/"price", is not one JSON
    // integer said once is dropped too, and the caller hears (-1, net text).
    void getTotalAccount(XXCodeCallback callback);
    // "logintype" of the balance request for a saved login kind.
    static std::string balanceLoginType(const std::string& kind);
    // The withdrawal family: (true, "data"/"info" when it is an object, else
    // null) on code 1, (false, "msg") otherwise, (false, the link text) when the
    // request failed or no user with a token is logged in (nothing is sent then).
    void liveZovuGetMoneyCallback(XXSuccessCallback callback);
    // -300, -320 and -340: the withdrawal account is incomplete. Here and in
    // the confirmation, a reply whose code is not one JSON integer said once,
    // a reply with a success status that could not be read at all, and a
    // request that reached the server without a verdict (its own error, 5xx,
    // or a time-out or lost connection once the request was out) answer
    // (false, kUnconfirmedWithdrawalText).
    void liveZovuGetMoneywithPrice(const std::string& amount, XXSuccessCallback callback);
    void liveZovuGetMoneyUserAcountInfoCallback(XXSuccessCallback callback);
    // account holds "user_name", "user_mobile", "alipay_num", "idcard", "vcode".
    void liveZovuGetMoneySetUserAcount(const nlohmann::json& account, XXSuccessCallback callback);
    // -300: no entries, answered (true, null).
    void liveZovuGetMoneyRecordListCallback(XXSuccessCallback callback);
    // commit holds "inputMoney", "myMoney", "vcode".
    void liveZovuGetMoneyCommit(const nlohmann::json& commit, XXSuccessCallback callback);
    // (1, "data" as text) on code 1 when "data" is a JSON number; (-1, net
    // text) when it is not, or the reply's code is not one JSON integer said once.
    void getExchangeAccount(XXCodeCallback callback);

    // --- Follows, fans and going live ------------------------------------------------
    // (ret, "true"/"false") when ret is 0, else (ret, "").
    void isFollow(int64_t userId, int64_t otherUserId, XXCodeCallback callback);
    // The follow cache changes at once and goes back to what it was when the
    // request fails or the service answers a non-zero "ret".
    void follow(int64_t targetId, bool isFollow, XXCodeCallback callback);
    // For the logged-in user the list also becomes his followed ids.
    void getFollowList(int64_t userId, XXSuccessCallback callback);
    void getFollowNum(int64_t userId, XXSuccessCallback callback);
    void getFanList(int64_t userId, XXSuccessCallback callback);
    void getFanNum(int64_t userId, XXSuccessCallback callback);
    // Allocates a live room; on success the delegate (when still there) starts
    // the broadcast before the block hears (true, "申请成功").
    void liveZovuApplyRoom(std::weak_ptr<VMDirectReadyViewDelegate> delegate, const std::string& theme,
                           const std::string& location, XXSuccessCallback callback);
    // input holds "vcode" and "user_mobile".
    void liveZovuOwnerAuth(const nlohmann::json& input, XXSuccessCallback callback);
    // The room address in a web link's "data=" part; nothing is sent.
    static void liveZovuLoginRoom(const std::string& link, XXSuccessCallback callback);
    // The user cache's follow-state question goes through a process-wide sender.
    static void installFollowStateRequest();

    // Log-out: state 2 reported (the heartbeat stops), the outside session
    // ended after a QQ login, the saved login removed (settings, credential
    // store and "userInfo.xx") and the logged-in user's id set to 0.
    static void logout();
    // The service's clock: (true, the reply's "data"/"time") or (false, null).
    void getServerTime(XXSuccessCallback callback);

    // --- Reports -----------------------------------------------------------------
    // The logged-in user's online state to the list service's statistics:
    // 0 starts the one process-wide heartbeat (state 1 now and every 60 s
    // while a user is logged in), 2 stops it. Nothing without a user.
    static void statisticsWithType(int32_t state);
    static void holdActive();
    // "install" or "open" to the API host; then (may be empty) runs on the
    // main thread once it was answered or failed, so a launch can send the
    // open report after the install report.
    static void ReportInstall(bool install, platform::BoundCall<void()> then = {});
    static void ReportLogin();
    // The device model: the machine name mapped through the phone table.
    static std::string deviceVersion();
    static std::string deviceVersionFromMachine(const std::string& machine);
    // The system's version text ("phone_version", "pversion").
    static std::string systemVersion();
    // The "log" field of an online-state report.
    static std::string onlineStateLog(int64_t userId, int32_t state, int64_t seconds);

private:
    // The block, dropped once this sender is gone.
    XXCodeCallback screenBlock(XXCodeCallback callback) const;

    NSObjectHTTP m_http;
    // Answers that do not come through the request layer pass through it.
    // Not tied to a session: the model's requests keep their own.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
