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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

    // Log-out: the saved login removed (settings, credential store and
    // "userInfo.xx"), the logged-in user's id set to 0.
    static void logout();

private:
    NSObjectHTTP m_http;
};
