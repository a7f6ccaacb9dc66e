// Follows and fans on the external list service, and going live: the room
// allocation, the anchor's real-name check and the room address of a web link.
#include "web_api/NSObjectXX.h"
#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"
#include "web_api/VMDirectReadyViewDelegate.h"
#include "web_api/VMOlderServiceClient.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomItem.h"
#include "model/XXUserCacheManager.h"
#include "platform/Log.h"
#include "platform/Percent.h"

using ReplyReading::member;
using ReplyReading::msg;

namespace {

// Joins the two parts without adding a separator. The callers pass paths that begin with a slash,
// unlike the API paths appended to apiHost.
std::string listServiceURL(const std::string& pathAndQuery)
{
    return ServerURL::externalBase() + pathAndQuery;
}

// "ret" as the list service sent it; -1 when the reply has none.
int64_t retOf(const nlohmann::json& reply)
{
    // Zero means success in this service, so a missing "ret" must not be read as 0. With -1, a
    // malformed reply takes the failure path in every caller.
    const auto& ret = member(reply, "ret");
    return ret.is_null() ? -1 : VMNSNULLCategory::longLongValue(ret);
}

// Fills one or two ids into a path. A format with a single %lld simply ignores b, as printf-style
// functions do with surplus arguments. More than two placeholders would read arguments that were
// not passed, and text beyond 127 characters is cut.
std::string ids(const char* format, int64_t a, int64_t b = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<long long>(a), static_cast<long long>(b));
    return text;
}

} // namespace

// Answers with "ret" and, when that is 0, with the truth value as the text "true" or "false". For
// any other "ret" the text is empty, so "not following" and "unknown" remain distinct.
void NSObjectXX::isFollow(int64_t userId, int64_t otherUserId, XXCodeCallback callback)
{
    m_http.GET(
        listServiceURL(ids("/mmora//isfollow?a=%lld&b=%lld", userId, otherUserId)), nullptr, 1, false,
        NSObjectHTTP::block([callback](const HTTPOperation&, nlohmann::json& reply) {
            const int64_t ret = retOf(reply);
            if (callback)
                callback(ret, ret == 0 ? (VMNSNULLCategory::boolValue(member(reply, "con")) ? "true" : "false") : "");
        }),
        ReplyReading::codeFailure(callback));
}

// Gives the user cache a way to ask the service about a follow without knowing this class. It has
// to run before the cache can ask through it.
void NSObjectXX::installFollowStateRequest()
{
    XXUserCacheManager::instance().setIsFollowRequest(
        [](int64_t userId, int64_t otherUserId, XXUserCacheManager::IsFollowReply reply) {
            // One sender for the cache's questions, alive as long as the process.
            static auto* sender = new NSObjectXX;
            // The cache's question is the session's: so is its answer.
            sender->isFollow(userId, otherUserId,
                             platform::UserSession::bound([reply](int64_t ret, const std::string& con) {
                                 // Turns isFollow's text back into a boolean. Only "true" counts,
                                 // so an empty text or an error message becomes false, and the
                                 // cache has to look at ret to tell a real "no" from a failure.
                                 if (reply)
                                     reply(static_cast<int32_t>(ret), nlohmann::json(con == "true"));
                             }));
        });
}

// Shows the change in the cache immediately and settles it when the service answers. A reply with
// "ret" 0 confirms it; any other reply, or a failed request, puts back the earlier state.
void NSObjectXX::follow(int64_t targetId, bool isFollow, XXCodeCallback callback)
{
    auto& cache = XXUserCacheManager::instance();
    // Must be read before the update on the next line, or the value kept for undoing would already
    // be the new state.
    const bool wasFollowing = cache.isFocusWithID(targetId);
    cache.updateUserID(targetId, isFollow);
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // Following user 9 as user 7 gives "/mmora/follow?a=7&b=9&type=f"; unfollowing ends in
    // "type=c".
    const std::string url = listServiceURL(ids("/mmora/follow?a=%lld&b=%lld", user ? user->ID : 0, targetId)
                                           + "&type=" + (isFollow ? "f" : "c"));
    VLOG_INFO("url=%s", url.c_str());
    m_http.GETChangingState(
        url, nullptr, 1,
        NSObjectHTTP::block([callback, targetId, isFollow, wasFollowing](const HTTPOperation&, nlohmann::json& reply) {
            const int64_t ret = retOf(reply);
            // The cache shows what the service holds: the change, or what was before.
            XXUserCacheManager::instance().updateUserID(targetId, ret == 0 ? isFollow : wasFollowing);
            if (callback)
                callback(ret, "");
        }),
        NSObjectHTTP::block([callback, targetId, wasFollowing](const HTTPOperation&,
                                                               const std::optional<NSErrorHTTP>&) {
            // Restores the state from before the call, not simply the opposite of isFollow:
            // following someone already followed and then failing must leave him followed.
            XXUserCacheManager::instance().updateUserID(targetId, wasFollowing);
            if (callback)
                callback(-1, kNetworkFailureText);
        }));
}

namespace {

// The list and count calls: (true, "con") on "ret" 0, (false, "con") on any other.
HTTPSuccessBlock conReply(XXSuccessCallback callback, std::function<void(const nlohmann::json& con)> then = {})
{
    // Builds the shared reply block. The optional second step runs only on success and after the
    // callback, so a caller acting inside its callback still sees the local state from before that
    // step.
    return NSObjectHTTP::block([callback = std::move(callback), then = std::move(then)](const HTTPOperation&,
                                                                                      nlohmann::json& reply) {
        const bool ok = retOf(reply) == 0;
        const nlohmann::json con = member(reply, "con");
        if (callback)
            callback(ok, con);
        if (ok && then)
            then(con);
    });
}

} // namespace

// Passes the list on to the caller and, if it is the logged-in user's own, also replaces the
// followed ids held locally.
void NSObjectXX::getFollowList(int64_t userId, XXSuccessCallback callback)
{
    m_http.GET(listServiceURL(ids("/mmora/followlist?a=%lld", userId)), nullptr, 1, false,
               conReply(callback,
                        [userId](const nlohmann::json& con) {
                            auto user = VMWebClientManager::defaultWebClient().currentUserItem();
                            // Checked when the reply arrives, as the user may have changed since
                            // the request. Another person's list must not overwrite the own
                            // follows, and a "con" that is not an array leaves them alone.
                            if (!user || user->ID != userId || !con.is_array())
                                return;
                            std::vector<int64_t> followed;
                            for (const auto& id : con)
                                followed.push_back(VMNSNULLCategory::longLongValue(id));
                            // Emptied first so that ids missing from the reply do not linger: with
                            // 5 and 6 held and 6 and 7 received, 5 is dropped. An empty array in
                            // the reply thus clears the list.
                            user->setFocusIDArray(std::vector<int64_t>{});
                            XXUserCacheManager::instance().updateUserIDArrays(followed, true);
                        }),
               ReplyReading::successFailure(callback, kNetworkFailureText));
}

// Has no second step: the count goes to the caller as the service sent it, and the local list of
// followed ids stays unchanged.
void NSObjectXX::getFollowNum(int64_t userId, XXSuccessCallback callback)
{
    m_http.GET(listServiceURL(ids("/mmora/follownum?a=%lld", userId)), nullptr, 1, false, conReply(callback),
               ReplyReading::successFailure(callback, kNetworkFailureText));
}

void NSObjectXX::getFanList(int64_t userId, XXSuccessCallback callback)
{
    m_http.GET(listServiceURL(ids("/mmora/fans?a=%lld", userId)), nullptr, 1, false, conReply(callback),
               ReplyReading::successFailure(callback, kNetworkFailureText));
}

void NSObjectXX::getFanNum(int64_t userId, XXSuccessCallback callback)
{
    m_http.GET(listServiceURL(ids("/mmora/fansnum?a=%lld", userId)), nullptr, 1, false, conReply(callback),
               ReplyReading::successFailure(callback, kNetworkFailureText));
}

// Applies for a room and, once it is granted, starts the waiting screen with it before telling the
// caller. With a network status of 0 it answers at once and sends nothing.
void NSObjectXX::liveZovuApplyRoom(std::weak_ptr<VMDirectReadyViewDelegate> delegate, const std::string& theme,
                                   const std::string& location, XXSuccessCallback callback)
{
    auto room = std::make_shared<VMRoomItem>();
    room->name = theme;
    room->position = location;
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0) {
        if (callback)
            callback(false, "网络异常");
        return;
    }
    VMOlderServiceClient::defaultClient().applyLiveZovuRoom(
        room,
        platform::UserSession::bound([delegate, callback, room](const nlohmann::json& info, bool success, int64_t) {
            if (!success) {
                if (callback)
                    callback(false, "申请失败");
                return;
            }
            // The screen is held weakly, so a pending application does not keep it alive. If it
            // has closed meanwhile, nothing is started, but the callback still reports the granted
            // room.
            if (auto screen = delegate.lock())
                screen->startPlayWithRoomItem(room, info);
            if (callback)
                callback(true, "申请成功");
        }));
}

void NSObjectXX::liveZovuOwnerAuth(const nlohmann::json& input, XXSuccessCallback callback)
{
    auto id = loggedInIdString();
    auto token = loggedInToken();
    // Both values are optional and are dereferenced below, so they must be tested first. An id of
    // "0" counts as not logged in.
    if (!id || !token || *id == "0") {
        if (callback)
            callback(false, kLinkFailureText);
        return;
    }
    nlohmann::json form = {{"user_id", *id},
                           {"token", *token},
                           {"user_mobile", VMNSNULLCategory::stringValue(member(input, "user_mobile"))},
                           {"vcode", VMNSNULLCategory::stringValue(member(input, "vcode"))}};
    addBaseKey(form);
    m_http.POSTDictionary(
        ServerURL::apiHost() + "userinfo/realinfo/index.html", form, 1, false,
        NSObjectHTTP::block([callback](const HTTPOperation&, nlohmann::json& reply) {
            VLOG_INFO("liveZovuOwnerAuth code=%lld msg=%s", static_cast<long long>(ReplyReading::code(reply)),
                      msg(reply).c_str());
            // Comes after the log line so that the result is logged even when nobody waits for it.
            if (!callback)
                return;
            // The second argument differs by outcome: the reply's "data" on success, its message
            // text otherwise.
            if (ReplyReading::code(reply) == 1)
                callback(true, member(reply, "data"));
            else
                callback(false, msg(reply));
        }),
        ReplyReading::successFailure(callback, kLinkFailureText));
}

// Works on the link alone, without a request, so the callback runs before this method returns.
void NSObjectXX::liveZovuLoginRoom(const std::string& link, XXSuccessCallback callback)
{
    nlohmann::json room;
    if (auto at = link.find("data="); at != std::string::npos) {
        // The 5 is the length of "data=". Cutting happens before unescaping, so an escaped
        // "data%3D" inside the room's text does not end it.
        std::string rest = link.substr(at + 5);
        // Only the piece up to a following "data=" is the room.
        if (auto next = rest.find("data="); next != std::string::npos)
            rest.resize(next);
        room = NSObjectHTTP::parseReply(platform::percentUnescape(rest));
    }
    // Either field is enough to accept the room, so a receiver must not assume both are there.
    // Otherwise it gets false and a null value.
    const bool found = room.is_object() && (room.contains("ip") || room.contains("port"));
    if (callback)
        callback(found, found ? room : nlohmann::json());
}
