// Account and profile calls: batched profile reads, SMS codes, profile edits,
// the avatar upload, password reset and reports.
#include "web_api/NSObjectXX.h"
#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQString.h"
#include "foundation/WQSystem.h"
#include "platform/Bundle.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/XXUserCacheManager.h"
#include "platform/Image.h"
#include "platform/Log.h"

#include <cstdio>

using ReplyReading::member;
using ReplyReading::msg;

namespace {

// Caps the ids joined into one request. The batch count and both slice bounds derive from it, so
// they change together.
constexpr size_t kUsersPerRequest = 50;
constexpr int kJpegQuality = 30;  // 0.3 of the platform's scale

} // namespace

// Sends the ids in slices of at most fifty and stores the users it gets back in
// XXUserCacheManager. The callback runs once for each request, not once for the whole call: 120
// ids make three requests of 50, 50 and 20, so up to three answers, and one slice may fail while
// the others succeed.
void NSObjectXX::GetMutiUserInfo(const std::vector<int64_t>& userIds, XXSuccessCallback callback)
{
    const std::string url = ServerURL::apiHost() + "userinfo/getuserinfo/info.html";
    // One request per started fifty: no empty request for an exact multiple,
    // and none at all (nor an answer) for no ids.
    const size_t batches = (userIds.size() + kUsersPerRequest - 1) / kUsersPerRequest;
    // The count is a rounded-up division: 100 ids give 149 / 50 = 2 batches, 101 give 150 / 50 =
    // 3. The requests are issued without waiting for one another, so nothing may depend on the
    // order of their replies.
    for (size_t batch = 0; batch < batches; ++batch) {
        std::string uid;
        // Two bounds end the slice: the batch's own limit, and the end of the list for a short
        // last batch. For 120 ids, batch 2 runs from index 100 and stops at 120 instead of 150.
        for (size_t i = batch * kUsersPerRequest; i < userIds.size() && i < (batch + 1) * kUsersPerRequest; ++i)
            uid += std::to_string(userIds[i]) + ",";
        // Each id is followed by a comma, so the last one has to go: "7,8," becomes "7,8".
        if (!uid.empty())
            uid.pop_back();
        // Pairs for pairList are written value first, key second, the reverse of the usual JSON
        // order. Swapping them would still compile where both are strings.
        auto form = pairList({{uid, "uid"}, {loggedInIdString(), "user_id"}, {loggedInToken(), "token"}});
        addBaseKey(form);
        m_http.POSTDictionary(
            url, form, 1, false,
            NSObjectHTTP::block([callback](const HTTPOperation&, nlohmann::json& reply) {
                if (ReplyReading::code(reply) != 1) {
                    if (callback)
                        callback(false, msg(reply));
                    return;
                }
                const auto& users = member(reply, "data");
                // Users are read only from an object, whose keys are ignored because the id comes
                // from "user_id" inside the value. With other data nothing is cached, yet the
                // request still counts as a success.
                if (users.is_object()) {
                    for (const auto& [key, value] : users.items()) {
                        if (!value.is_object())
                            continue;
                        auto user = std::make_shared<VMUserItem>();
                        user->ID = VMNSNULLCategory::longLongValue(member(value, "user_id"));
                        std::string name = VMNSNULLCategory::stringValue(member(value, "nick_nm"));
                        // A user without a nickname is shown by number: id 4711 with an empty
                        // "nick_nm" gets the name "4711". The id must therefore be read before the
                        // name.
                        user->setName(name.empty() ? std::to_string(user->ID) : name);
                        user->setPhoneNum(VMNSNULLCategory::intValue(member(value, "photo_num")));
                        // Folds the value to two cases: 0 stays 0, and anything else, such as 2,
                        // becomes 1.
                        user->sexType = VMNSNULLCategory::intValue(member(value, "user_sex")) == 0 ? 0 : 1;
                        XXUserCacheManager::instance().updateUser(user);
                    }
                }
                // The success answer carries no users, only an empty text. They are in the cache
                // by now, so the caller can look them up there from within its callback.
                if (callback)
                    callback(true, "");
            }),
            ReplyReading::successFailure(callback, kNetworkFailureText));
    }
}

void NSObjectXX::getPhoneCaptcha(const std::string& phone, int32_t type, int64_t userId, XXCodeCallback callback)
{
    auto form = pairList({{std::to_string(userId), "user_id"}, {phone, "mobile"}, {std::to_string(type), "type"}});
    // A zero id stands for no user. The field is then removed altogether rather than sent as "0".
    if (userId == 0)
        form.erase("user_id");
    addBaseKey(form);
    m_http.POSTDictionary(ServerURL::apiHost() + "userinfo/identityphone.html", form, 1, false,
                          ReplyReading::codeReply(callback), ReplyReading::codeFailure(callback));
}

namespace {

// What a replacing logged-in user keeps of the one before: his room (cleared
// of the users it held) and the room lists; the balance and the followed ids
// only when he is the same user (a profile edit), never for a new account.
void carryOver(VMCurrentUserItem& next, VMCurrentUserItem& previous)
{
    // Taken first: clearing the room for the switch may reach the previous user.
    if (next.ID == previous.ID) {
        // Both values belong to one account. Copied across differing ids, they would show the new
        // user someone else's balance and follows.
        next.setUserBalance(previous.userBalance());
        next.setFocusIDArray(previous.focusIDArray());
    }
    next.hostIP = previous.hostIP;
    next.themeDic = previous.themeDic;
    next.hideRoomList = previous.hideRoomList;
    // The room object itself is handed on, not a copy, so clearing it affects both users' view of
    // it. Without a previous room, the new user's room is left as it is.
    if (auto room = previous.currentRoomItem()) {
        next.setCurrentRoomItem(room);
        room->clearUserDataForSwitchUser();
    }
    next.roomListLoaded = previous.roomListLoaded;
    next.isHasHidden = previous.isHasHidden;
    next.recentEnterRoomList = previous.recentEnterRoomList;
    next.recommentRoomList = previous.recommentRoomList;
    next.shouldRefreshAnyamicInfo = previous.shouldRefreshAnyamicInfo;
}

} // namespace

// Registers an account and, on success, makes it the logged-in user at once, with no separate
// login call. The returned LoginAttempt wraps the request. The callback receives the service's
// code, or 0 when a reply claims success but names no user.
platform::LoginAttempt NSObjectXX::registWithPhone(const std::string& phone, const std::string& captcha,
                                                  const std::string& password, XXCodeCallback callback)
{
    auto form = pairList({{phone, "mobile"},
                          {captcha, "code"},
                          {VMUitily::defaultUitily().getRSApass(password), "password"},
                          {IdentifierAddition::uniqueGlobalDeviceIdentifier(), "reg_mac"},
                          {WQSystem::appVersion(), "version"},
                          {std::string("ios"), "typename"}});
    addBaseKey(form);
    const auto& qid = member(platform::Bundle::main().infoDictionary(), "QID");
    // "qid" is sent only if the bundle's "QID" is a string. It and "phone_version" enter the form
    // after addBaseKey has run, so that call does not see them.
    if (qid.is_string())
        form["qid"] = qid;
    form["phone_version"] = systemVersion();
    // The outer block borrows the form and the arguments by reference, so it may run only while
    // this method is still active. The reply block outlives the method and therefore holds its own
    // copies of callback, phone and password.
    return platform::LoginAttempt::begin([&] {
        m_http.POSTDictionary(
            ServerURL::apiHost() + "userinfo/reg.html", form, 1, false,
            NSObjectHTTP::block([callback, phone, password](const HTTPOperation&, nlohmann::json& reply) {
                VLOG_DEBUG("################registWithPhone code=%lld",
                           static_cast<long long>(ReplyReading::code(reply)));
                const int64_t code = ReplyReading::code(reply);
                const auto& data = member(reply, "data");
                const int64_t userId = ReplyReading::integer(member(data, "user_id"));
                // This check comes before anything is changed, so the current user, the login
                // state and the saved login stay as they were. The caller sees code 0 instead of
                // the reply's 1 and cannot mistake it for a registration.
                if (code == 1 && userId == 0) {
                    // A "success" without a user registers nobody; as for logins.
                    if (callback)
                        callback(0, msg(reply));
                    return;
                }
                if (code == 1) {
                    // The item is filled completely, carry-over included, before it becomes the
                    // current user, so that readers of the current user never meet it half built.
                    // The login is marked and saved only after that.
                    auto user = std::make_shared<VMCurrentUserItem>();
                    user->ID = userId;
                    user->userName = user->idString();
                    user->isGuest = false;
                    user->zorpToken = VMNSNULLCategory::stringValue(member(data, "token"));
                    user->mobile = VMNSNULLCategory::stringValue(member(data, "mobile"));
                    user->bAuth = VMNSNULLCategory::boolValue(member(data, "state"));
                    auto& core = VMWebClientManager::defaultWebClient();
                    if (auto previous = core.currentUserItem())
                        carryOver(*user, *previous);
                    core.setCurrentUserItem(user);
                    platform::LoginAttempt::loggedIn();
                    saveLoginInfo(phone, password, "PHONE");
                }
                // Reached for refusals too: any code other than 1 skips the block above and goes
                // to the caller unchanged, with the reply's message.
                if (callback)
                    callback(code, msg(reply));
            }),
            ReplyReading::codeFailure(callback));
    });
}

// Sends the edited profile and, on success, builds a new current user from the reply instead of
// patching the old one. What the reply lacks is taken from the previous user, and the finished
// item goes to the session, the cache and the callback. On failure the callback gets a null user
// and the current one stays.
void NSObjectXX::changeUserInfo(const std::shared_ptr<VMUserItem>& item, XXUserCallback callback)
{
    auto answer = [callback](bool ok, std::shared_ptr<VMUserItem> user, const std::string& message) {
        if (callback)
            callback(ok, std::move(user), message);
    };
    if (!item) {
        answer(false, nullptr, kNetworkFailureText);
        return;
    }
    // This normalises the caller's own item, not a copy, so the birthday stays "0" there even if
    // the request fails later.
    if (item->brithdayString() == "0-0-0")
        item->setBrithdayString("0");
    // Name and intro are free text and are URL-encoded before they enter the form; the other
    // values go in as they are.
    auto form = pairList({{item->idString(), "user_id"},
                          {WQString::URLEncodedString(item->name()), "nick_nm"},
                          {std::to_string(item->sexType), "user_sex"},
                          {item->brithdayString(), "user_birth"},
                          {loggedInToken(), "token"},
                          // The stored text: the placeholder shown for none is no signature.
                          {WQString::URLEncodedString(item->storedUserIntro()), "user_intro"}});
    addBaseKey(form);
    m_http.POSTDictionary(
        ServerURL::apiHost() + "userinfo/editinfo.html", form, 1, false,
        NSObjectHTTP::block([answer](const HTTPOperation&, nlohmann::json& reply) {
            ReplyReading::debugDump("################changeUserInfo", reply);
            if (ReplyReading::code(reply) != 1) {
                answer(false, nullptr, msg(reply));
                return;
            }
            auto user = std::make_shared<VMCurrentUserItem>();
            // The profile sits under "data" / "info" while the token sits beside it in "data",
            // which is why the token is read separately below.
            readUser(*user, member(reply, "data", "info"), false);
            if (user->ID == 0) {
                // A "success" without the user must not replace the logged-in one.
                answer(false, nullptr, msg(reply));
                return;
            }
            user->userName = user->idString();
            user->zorpToken = VMNSNULLCategory::stringValue(member(reply, "data", "token"));
            auto& core = VMWebClientManager::defaultWebClient();
            if (auto previous = core.currentUserItem()) {
                // A reply without a token must not end the login it edits.
                if (user->zorpToken.empty())
                    user->zorpToken = previous->zorpToken;
                // Password and mobile always come from the previous user when there is one,
                // overriding whatever readUser may have set. The new item replaces the old one
                // entirely, so a field not copied here or in carryOver is lost with each edit.
                user->setPassword(previous->password());
                user->mobile = previous->mobile;
                carryOver(*user, *previous);
            }
            // By this point the item is complete. Session, cache and caller all receive the same
            // object, so a later change through one of them is seen by the others.
            core.setCurrentUserItem(user);
            XXUserCacheManager::instance().updateUser(user);
            answer(true, user, {});
        }),
        NSObjectHTTP::block([answer](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            answer(false, nullptr, kNetworkFailureText);
        }));
}

platform::Image NSObjectXX::scale(const platform::Image& image, int width, int height)
{
    return image.scaled(width, height);
}

// Resizes first and encodes after, so the JPEG's byte count belongs to the reduced picture.
std::vector<uint8_t> NSObjectXX::imageWithImage(const platform::Image& image, int width, int height)
{
    return scale(image, width, height).encodeJpeg(kJpegQuality);
}

// Counts upwards from 32000 and wraps: 32000 gives 32001, 32768 gives 32769, and 32769 starts
// again at 32000. Any number outside the range, such as 0 or a negative one, also starts at 32000.
int32_t NSObjectXX::nextPhotoNumber(int32_t current)
{
    return current >= 32000 && current <= 32768 ? current + 1 : 32000;
}

// Uploads the picture in two sizes for the logged-in user. The photo number in the address is only
// the proposed one; the number stored afterwards is the one in the reply.
void NSObjectXX::uploadPhotoImage(const platform::Image& image, XXSuccessCallback callback)
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    const auto big = image.empty() ? std::vector<uint8_t>() : imageWithImage(image, 720, 720);
    const auto small = image.empty() ? std::vector<uint8_t>() : imageWithImage(image, 200, 200);
    // Gathers all reasons not to send: no user, a user without an id, an empty image, or a failed
    // encoding of either size. Each gets the same network text, and no request goes out.
    if (!user || user->ID == 0 || big.empty() || small.empty()) {
        if (callback)
            callback(false, kNetworkFailureText);
        return;
    }
    const int32_t photo = nextPhotoNumber(user->storedPhoneNum());
    char query[160];
    // The size in the address is the byte count of the small picture, so it must be the same data
    // as in the "small" part below. With the longest possible numbers the text takes 124
    // characters, which fits the buffer.
    std::snprintf(query, sizeof query, "userinfo/upload/avatar.html?user_id=%lld&size=%ld&name=%lld_%d.png",
                  static_cast<long long>(user->ID), static_cast<long>(small.size()), static_cast<long long>(user->ID),
                  photo);
    auto form = pairList({{loggedInToken(), "token"}});
    addBaseKey(form);
    m_http.POSTDictionaryBodyPart(
        ServerURL::apiHost() + query, form, 1,
        [big = std::string(big.begin(), big.end()), small = std::string(small.begin(), small.end())](
            std::vector<platform::HttpMultipartPart>& parts) {
            // The pictures are copied into the parts, not moved, so the block still holds them and
            // would build the same parts if called again.
            parts.push_back({"big", big, "", ""});
            parts.push_back({"small", small, "", ""});
        },
        NSObjectHTTP::block([callback, uploader = user->ID](const HTTPOperation&, nlohmann::json& reply) {
            ReplyReading::debugDump("################uploadPhotoImageWithData", reply);
            if (ReplyReading::code(reply) != 1) {
                if (callback)
                    callback(false, msg(reply));
                return;
            }
            // The new photo number is the uploader's.
            if (auto current = VMWebClientManager::defaultWebClient().currentUserItem(); current && current->ID == uploader) {
                // Someone else may have logged in while the upload ran; then neither his number
                // nor the cache is touched. The callback below still reports success, since the
                // upload itself went through.
                current->setPhoneNum(VMNSNULLCategory::intValue(member(reply, "data", "photo_num")));
                XXUserCacheManager::instance().updateUser(current);
            }
            if (callback)
                callback(true, msg(reply));
        }),
        ReplyReading::successFailure(callback, kNetworkFailureText));
}

// The account is identified by phone and SMS code; no user id or login token is put in here.
// Nothing changes locally on success: the current user and the saved login keep the old password
// until a caller updates them.
void NSObjectXX::changePassword(const std::string& phone, const std::string& code, const std::string& password,
                                XXCodeCallback callback)
{
    auto form = pairList({{phone, "mobile"},
                          {code, "code"},
                          {VMUitily::defaultUitily().getRSApass(password), "password"},
                          {std::string("3"), "type"}});
    addBaseKey(form);
    m_http.POSTDictionary(ServerURL::apiHost() + "userinfo/editinfo/repass.html", form, 1, false,
                          ReplyReading::codeReply(callback), ReplyReading::codeFailure(callback));
}

// The key strings are part of the request format and go out exactly as spelled here, so altering
// one sends a different field.
void NSObjectXX::complain(int64_t reportedUserId, XXCodeCallback callback)
{
    auto form = pairList(
        {{loggedInIdString(), "user_id"}, {std::to_string(reportedUserId), "reproted_user_id"}, {loggedInToken(), "token"}});
    addBaseKey(form);
    m_http.POSTDictionary(ServerURL::apiHost() + "userinfo/report.html", form, 1, false,
                          ReplyReading::codeReply(callback), ReplyReading::codeFailure(callback));
}

// Uses the same address as complain and differs only by two extra fields.
void NSObjectXX::complainTitleContent(int64_t reportedUserId, const std::string& title, const std::string& content,
                                      XXCodeCallback callback)
{
    auto form = pairList(
        {{loggedInIdString(), "user_id"}, {std::to_string(reportedUserId), "reproted_user_id"}, {loggedInToken(), "token"}});
    // The near-identical keys are easily swapped: the title travels as "content", the text of the
    // report as "contents".
    form["content"] = WQString::URLEncodedString(title);
    form["contents"] = WQString::URLEncodedString(content);
    addBaseKey(form);
    m_http.POSTDictionary(ServerURL::apiHost() + "userinfo/report.html", form, 1, false,
                          ReplyReading::codeReply(callback), ReplyReading::codeFailure(callback));
}
