// The web API calls a screen or manager sends on its own behalf: each builds
// its URL and form, sends it through the request layer the sender owns, reads
// the reply and answers through one block on the main thread. This object is
// that sender-owned part: its request layer and nothing else; what a call
// needs (the logged-in user, the device identifier) is read at call time.
// Start calls on the owner's thread (normally the main thread).
#pragma once

#include "web_api/NSObjectHTTP.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VMCurrentUserItem;
class VMUserItem;

// (success, payload or the failure text). An empty block is a no-op.
using XXSuccessCallback = std::function<void(bool success, const nlohmann::json& data)>;
// (the service's code, the message); -1 and the network text on a failure.
using XXCodeCallback = std::function<void(int64_t code, const std::string& message)>;
using XXUserCallback = std::function<void(bool success, std::shared_ptr<VMUserItem> user, const std::string& message)>;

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

    // --- Logins and the saved login ----------------------------------------------
    // Each answers (1, "") once the user is logged in and saved, (code, "msg")
    // when the service refused, (-1, the network text) when the request failed.
    void loginWithPhone(const std::string& phone, const std::string& password, XXCodeCallback callback);
    // Asks the service's time first: without it (-1, "") and no login request.
    void loginWithMora(int64_t account, const std::string& password, XXCodeCallback callback);
    // QQ, Weibo and WeChat: the platform's access token, open id and
    // application id; "unionid" is sent only when given.
    void loginWithThirdToken(const std::string& token, const std::string& openid, const std::string& keyid,
                             const std::string& loginType, const std::optional<std::string>& unionid,
                             XXCodeCallback callback);
    // Trades a WeChat authorization code for an access token at the token
    // host, then logs in with it; (0, "获取用户token失败") without a token.
    void getWechatTokenWithCode(const std::string& code, XXCodeCallback callback);
    void loginWithUserName(const std::string& userName, const std::string& password, XXCodeCallback callback);
    // A login reply with "code" 1 and "data"/"info" is saved to loginInfoPath
    // and fills the logged-in user: answers true. Anything else (also code 1
    // without a user) changes nothing and answers the failure.
    bool dealLoginResult(const nlohmann::json& reply, const XXCodeCallback& callback);
    // Fills the logged-in user from a login reply or the saved file; a user
    // of another id gets a fresh item, so nothing of the previous one stays.
    void parseLoginInfo(const nlohmann::json& reply);
    // The reading part of it: false (the user untouched) when the reply holds no user.
    static bool readLoginInfo(VMCurrentUserItem& user, const nlohmann::json& reply);
    // The kind to the settings ("logintype"); account and password to the
    // credential store ("UDID", "Password"), from where nothing reads them back.
    static void saveLoginInfo(const std::string& account, const std::string& password, const std::string& type);
    // "userInfo.xx" in Documents: the last login reply, owner-only.
    static std::filesystem::path loginInfoPath();
    // Launch: the logged-in user from the saved file, without any request.
    void loginWithSaveUser();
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
    static void ReportInstall(bool install, std::function<void()> then = {});
    static void ReportLogin();
    // The device model: the machine name mapped through the phone table.
    static std::string deviceVersion();
    static std::string deviceVersionFromMachine(const std::string& machine);
    // The system's version text ("phone_version", "pversion").
    static std::string systemVersion();
    // The "log" field of an online-state report.
    static std::string onlineStateLog(int64_t userId, int32_t state, int64_t seconds);

private:
    NSObjectHTTP m_http;
    // Answers that do not come through the request layer check it first.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
