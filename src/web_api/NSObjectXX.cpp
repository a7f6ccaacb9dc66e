/*
 * Builds the profile request for a user id, sends it through the sender's own request layer and
 * turns the reply into a user item. The form helpers read the login when the call is made; the
 * reply helpers turn loosely typed JSON into item fields. A successful reply goes from readUser
 * into the user cache and then to the callback, while a refusal or failed request reaches the same
 * callback with a text and no user.
 */
#include "web_api/NSObjectXX.h"

#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/XXUserCacheManager.h"

#include <cstdio>

namespace {

int64_t integer(const nlohmann::json& reply, const char* key)
{
    return ReplyReading::integer(ReplyReading::member(reply, key));
}

// A number is accepted as well as a string, so 42 and "42" both give "42"; a missing key, null or
// other type gives "".
std::string text(const nlohmann::json& reply, const char* key)
{
    auto it = reply.find(key);
    if (it == reply.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number())
        return it->dump();
    return {};
}

} // namespace

nlohmann::json NSObjectXX::pairList(const std::vector<std::pair<std::optional<std::string>, std::string>>& pairs)
{
    // Pair order decides only where the form stops, since the object sorts its keys; a repeated
    // key keeps its last value.
    nlohmann::json form = nlohmann::json::object();
    for (const auto& [value, key] : pairs) {
        if (!value)
            break;
        form[key] = *value;
    }
    return form;
}

void NSObjectXX::addBaseKey(nlohmann::json& form)
{
    form["reg_mac"] = IdentifierAddition::uniqueGlobalDeviceIdentifier();
}

std::optional<std::string> NSObjectXX::loggedInIdString()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    if (!user)
        return std::nullopt;
    return user->idString();
}

std::optional<std::string> NSObjectXX::loggedInToken()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // An empty token counts as absent, so pairList ends there instead of sending an empty field.
    if (!user || user->zorpToken.empty())
        return std::nullopt;
    return user->zorpToken;
}

void NSObjectXX::readBirthday(const std::string& birth, int32_t& year, int32_t& month, int32_t& day)
{
    year = month = day = 0;
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // "yyyy-MM-dd", or that and a time: only the date part is read.
    const std::string date = birth.substr(0, 10);
    // The tail catches leftovers: "1990-1-5 12:00" is cut to "1990-1-5 1", the blank becomes a
    // fourth conversion and the date stays zero.
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return;
    // The day is not checked against its month, so "2001-02-31" passes.
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return;
    year = y;
    month = m;
    day = d;
}

void NSObjectXX::readUser(VMUserItem& user, const nlohmann::json& reply, bool idForEmptyName)
{
    // Read before the name, which may fall back to it.
    user.ID = integer(reply, "user_id");
    std::string name = text(reply, "nick_nm");
    if (name.empty() && idForEmptyName)
        name = std::to_string(user.ID);
    user.setName(name);
    user.setPhoneNum(ReplyReading::integer32(ReplyReading::member(reply, "photo_num")));
    user.bAuth = integer(reply, "state") != 0;
    user.setUserIntro(text(reply, "user_intro"));
    user.sexType = integer(reply, "user_sex") == 0 ? 0 : 1;
    readBirthday(text(reply, "user_birth"), user.birthYear, user.birthMonth, user.birthDay);
}

void NSObjectXX::GetUserInfo(int64_t uid, XXUserCallback callback)
{
    auto answer = [callback](bool ok, std::shared_ptr<VMUserItem> user, const std::string& message) {
        if (callback)
            callback(ok, std::move(user), message);
    };
    if (uid == 0) {
        // This answer runs inside the call, before GetUserInfo returns.
        answer(false, nullptr, "用户ID为0");
        return;
    }
    // Without a logged-in user the first pair is absent, so even "uid" is left out and only
    // "reg_mac" goes out.
    auto form = pairList({{loggedInIdString(), "user_id"}, {std::to_string(uid), "uid"}, {loggedInToken(), "token"}});
    addBaseKey(form);
    m_http.POSTDictionary(
        ServerURL::apiHost() + "userinfo/getuserinfo.html", form, 1, false,
        NSObjectHTTP::block([answer](const HTTPOperation&, nlohmann::json& reply) {
            if (!reply.is_object() || integer(reply, "code") != 1) {
                answer(false, nullptr, reply.is_object() ? text(reply, "msg") : std::string());
                return;
            }
            auto data = reply.find("data");
            auto user = std::make_shared<VMUserItem>();
            readUser(*user, data != reply.end() && data->is_object() ? *data : nlohmann::json::object(), true);
            // Cached before answering, so the callback already finds the new profile there.
            XXUserCacheManager::instance().updateUser(user);
            answer(true, user, {});
        }),
        NSObjectHTTP::block([answer](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            answer(false, nullptr, kNetworkFailureText);
        }));
}
