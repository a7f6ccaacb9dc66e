// The user search, a user's levels, the contribution calls, the collected
// rooms and the emoji test on text.
#include "web_api/NSObjectXX.h"

#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "model/XXUserCacheManager.h"
#include "platform/HttpClient.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

using ReplyReading::integer;
using ReplyReading::integer32;
using ReplyReading::member;
using ReplyReading::number;
using VMNSNULLCategory::stringValue;

namespace {

// Unlike apiHost() and the list host, externalBase() is joined with a slash of its own.
std::string mmora(const char* program)
{
    return ServerURL::externalBase() + "/mmora/" + program;
}

// A reply of the contribution service: its "ret", nothing when there is none.
std::optional<int64_t> serviceRet(const nlohmann::json& reply)
{
    // An optional is needed because 0 is a real answer, the one for success, and must not be mixed
    // up with a reply that has no "ret".
    return reply.is_object() ? number(member(reply, "ret")) : std::nullopt;
}

// The two collected-room calls share their form and reading.
void collectCall(NSObjectHTTP& http, const char* path, int64_t roomId, XXSuccessCallback callBack)
{
    // Id and token are read when the call is made, so a change of user before the reply doesn't
    // alter the request. As in the reports, each pair is value first, key second.
    auto form = NSObjectXX::pairList({{NSObjectXX::loggedInIdString(), "user_id"},
                                      {std::to_string(roomId), "hall_id"},
                                      {NSObjectXX::loggedInToken(), "token"}});
    NSObjectXX::addBaseKey(form);
    http.POSTDictionary(
        ServerURL::apiHost() + path, form, 1, false,
        NSObjectHTTP::block([callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            if (ReplyReading::code(reply) != 1)
                return callBack(false, stringValue(member(reply, "msg")));
            // On success the caller gets "data" as the service sent it, whatever its type; on a
            // refusal it gets the service's own "msg".
            callBack(true, member(reply, "data"));
        }),
        NSObjectHTTP::block([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, NSObjectXX::kConnectionFailureText);
        }));
}

// Composed character sequences (grapheme clusters) as ICU finds them, in
// UTF-16 units.
template <class Visit>
void forEachComposedSequence(const std::string& text, Visit visit)
{
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the boundaries independent of the device's language.
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator visit is never called, so stringContainsEmoji then answers false.
    if (U_FAILURE(status) || !breaks)
        return;
    // The iterator keeps a reference to units, which must therefore stay alive and unchanged until
    // the loop ends.
    breaks->setText(units);
    int32_t start = breaks->first();
    // Each span runs from one boundary to the next. An empty text has no second boundary, so visit
    // isn't called for it.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        visit(units, start, end - start);
}

} // namespace

void NSObjectXX::searchUserWith(const std::string& text, int32_t page, XXUserListCallback callBack)
{
    auto user = model::loggedInUser();
    // The service's address is written out in this order: the pairs go as
    // they stand, never sorted, each value escaped.
    const platform::HttpFields query = {{"pid", "0"},
                                        {"uid", std::to_string(user ? user->ID : 0)},
                                        {"key", text},
                                        {"max", "10"},
                                        {"skip", std::to_string(static_cast<int64_t>(page) * 10 - 10)}};
    m_http.GET(
        platform::HttpRequest::get(
            VMWebClientManager::defaultWebClient().listServiceHost() + "cgi-bin/search_user.fcgi", query)
            .url,
        nullptr, 1, false,
        NSObjectHTTP::block([callBack](const HTTPOperation&, nlohmann::json& reply) {
            // Success is read from "result" as a boolean here, not from "ret" or a code, and a
            // refusal passes on the service's message.
            if (!VMNSNULLCategory::boolValue(member(reply, "result"))) {
                if (callBack)
                    callBack(false, {}, stringValue(member(reply, "msg")));
                return;
            }
            std::vector<std::shared_ptr<VMUserItem>> users;
            for (const auto& entry : ReplyReading::entries(member(reply, "list"))) {
                if (!entry.is_object())
                    continue;
                auto found = std::make_shared<VMUserItem>();
                found->setName(stringValue(member(entry, "nick_nm")));
                found->ID = integer(member(entry, "user_id"));
                found->setPhoneNum(integer32(member(entry, "photo_num")));
                users.push_back(std::move(found));
            }
            // The cache is filled even when there is no callBack. The loop must come before the
            // answer below, which moves the list away.
            for (const auto& found : users)
                XXUserCacheManager::instance().updateUser(found);
            if (callBack)
                callBack(true, std::move(users), "");
        }),
        NSObjectHTTP::block([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, {}, kConnectionFailureText);
        }));
}

void NSObjectXX::getUserLevelCallBack(int64_t userId, XXSuccessCallback callBack)
{
    auto me = model::loggedInUser();
    // Without a target or a logged-in user callBack hears false at once, before this method
    // returns, so callers have to be ready for an answer within the call itself.
    if (userId == 0 || !me || me->ID == 0) {
        if (callBack)
            callBack(false, nullptr);
        return;
    }
    // "uid" is the user being asked about and "user_id" is the one asking.
    nlohmann::json form = {{"uid", std::to_string(userId)}, {"user_id", me->idString()}};
    // The key is left out altogether when there is no token.
    if (auto token = loggedInToken())
        form["token"] = *token;
    addBaseKey(form);
    m_http.POSTDictionary(
        ServerURL::apiHost() + "userinfo/getuserinfo/getlevle.html", form, 1, false,
        NSObjectHTTP::block([callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            if (ReplyReading::code(reply) != 1)
                return callBack(false, stringValue(member(reply, "msg")));
            const auto& data = member(reply, "data");
            // A "data" that is not an object becomes null but still counts as success, so callers
            // can't rely on levels being there just because the first argument is true.
            callBack(true, data.is_object() ? data : nlohmann::json());
        }),
        NSObjectHTTP::block([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, kConnectionFailureText);
        }));
}

void NSObjectXX::getUsetLevelWithUser(std::shared_ptr<VMUserItem> user, XXSuccessCallback callBack)
{
    const int64_t userId = user ? user->ID : 0;
    // The levels go straight into the given user, and the callback carries only the outcome with
    // an empty text. Capturing user keeps the object alive until the reply. A null user was turned
    // into id 0 above, which getUserLevelCallBack answers with false without a request.
    getUserLevelCallBack(userId, m_scope.bind([user, callBack](bool ok, const nlohmann::json& levels) {
        if (ok && user) {
            user->acceptGiftBase = integer32(member(levels, "incomebase"));
            user->acceptGiftExp = integer(member(levels, "income"));
            user->acceptGiftLevel = integer32(member(levels, "incomelevle"));
            user->givenGiftBase = integer32(member(levels, "consumebase"));
            user->givenGiftExp = integer(member(levels, "consume"));
            user->givenGiftLevel = integer32(member(levels, "consumelevle"));
        }
        if (callBack)
            callBack(ok, "");
    }));
}

namespace {

// The contribution service's programs answer "ret" and "con": read gets the
// "ret" and the reply, or nothing (and null) when the request failed or the
// reply holds no "ret". Nothing is asked of read without a block to answer.
void contributionCall(NSObjectHTTP& http, const char* program, nlohmann::json query, bool hasBlock,
                      std::function<void(std::optional<int64_t> ret, const nlohmann::json& reply)> read)
{
    // The readers passed in call the caller's callback without testing it, so for an empty one
    // read is swapped for a function that does nothing. The request is sent all the same.
    if (!hasBlock)
        read = [](std::optional<int64_t>, const nlohmann::json&) {};
    // A failed request and a reply without "ret" look alike to read, which tests only ret and
    // needs no second path for failures.
    http.GET(
        mmora(program), std::move(query), 1, false,
        NSObjectHTTP::block([read](const HTTPOperation&, nlohmann::json& reply) { read(serviceRet(reply), reply); }),
        NSObjectHTTP::block(
            [read](const HTTPOperation&, const std::optional<NSErrorHTTP>&) { read(std::nullopt, nullptr); }));
}

// Shared by the accepted and the given list, which differ only in the program's name.
void contributionList(NSObjectHTTP& http, const char* program, int64_t userId, XXSuccessCallback callback)
{
    contributionCall(http, program, {{"a", userId}}, bool(callback),
                     [callback](std::optional<int64_t> ret, const nlohmann::json& reply) {
                         if (!ret)
                             return callback(false, NSObjectXX::kNetworkFailureText);
                         // Any "ret" other than 0 gives false, yet "con" is still passed on. The
                         // network text appears only when there was no "ret" at all.
                         callback(*ret == 0, member(reply, "con"));
                     });
}

} // namespace

void NSObjectXX::getTotalContribution(int64_t userId, XXCodeCallback callback)
{
    contributionCall(m_http, "contributiongiventotal", {{"a", userId}}, bool(callback),
                     [callback](std::optional<int64_t> ret, const nlohmann::json& reply) {
                         if (!ret)
                             return callback(-1, kNetworkFailureText);
                         // The service's 0 for success is turned into 1 and every other "ret" into
                         // 0: "ret" 0 gives 1 and "ret" 5 gives 0. The -1 above is for no answer.
                         callback(*ret == 0 ? 1 : 0, stringValue(member(reply, "con")));
                     });
}

void NSObjectXX::contribution(int64_t userId, int64_t byUserId, XXCodeCallback callback)
{
    contributionCall(m_http, "contribution", {{"a", userId}, {"b", byUserId}}, bool(callback),
                     [callback](std::optional<int64_t> ret, const nlohmann::json&) {
                         if (!ret)
                             return callback(-1, kNetworkFailureText);
                         // Here "ret" goes out unchanged, so success is 0, whereas
                         // getTotalContribution reports it as 1. The two codes must not be read by
                         // the same rule.
                         callback(*ret, "");
                     });
}

void NSObjectXX::getAcceptContributionList(int64_t userId, XXSuccessCallback callback)
{
    contributionList(m_http, "contributionacceptlist", userId, std::move(callback));
}

void NSObjectXX::getGivenContributionList(int64_t userId, XXSuccessCallback callback)
{
    contributionList(m_http, "contributiongivenlist", userId, std::move(callback));
}

void NSObjectXX::isCollectRoom(int64_t roomId, XXSuccessCallback callBack)
{
    collectCall(m_http, "userinfo/collecthall/iscollect.html", roomId, std::move(callBack));
}

void NSObjectXX::collectRoom(int64_t roomId, XXSuccessCallback callBack)
{
    collectCall(m_http, "userinfo/collecthall/collect.html", roomId, std::move(callBack));
}

void NSObjectXX::getCoolectRooms(int32_t page, XXHomeListCallback callBack)
{
    auto me = model::loggedInUser();
    // Without a login the request is still sent, with "user_id" 0 and no token.
    nlohmann::json form = {{"user_id", me ? me->ID : 0}};
    if (auto token = loggedInToken())
        form["token"] = *token;
    form["page"] = page;
    form["perpage"] = 20;
    addBaseKey(form);
    m_http.POSTDictionary(
        ServerURL::apiHost() + "userinfo/collecthall/list.html", form, 2, false,
        NSObjectHTTP::block([callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            // This list uses "ret" 0 for success, although the two collect calls on the same
            // service path go by code 1.
            if (number(member(reply, "ret")) != 0)
                return callBack(false, {}, "获取列表失败");
            // Read as Collected, so even a live room comes back without its pull address and
            // family; the raw entry in roomJson still holds what was sent.
            callBack(true, homeObjects(member(reply, "info"), HomeList::Collected), "");
        }),
        NSObjectHTTP::block([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, {}, kConnectionFailureText);
        }));
}

// Looks at the text one composed sequence at a time and judges each by its first one or two UTF-16
// units, in three cases: a surrogate pair, a longer sequence starting with an ordinary unit, and a
// single unit.
bool NSObjectXX::stringContainsEmoji(const std::string& text)
{
    bool found = false;
    forEachComposedSequence(text, [&found](const icu::UnicodeString& units, int32_t start, int32_t length) {
        const char16_t h = units.charAt(start);
        if (h >= 0xD800 && h <= 0xDBFF) {
            if (length >= 2) {
                const char16_t l = units.charAt(start + 1);
                // Joins the two surrogates into one code point. For D83D DE00 this is 0x3D * 0x400
                // + 0x200 + 0x10000 = 0x1F600, which lies in the range below and counts as an
                // emoji.
                const int32_t code = ((h - 0xD800) * 0x400) + (l - 0xDC00) + 0x10000;
                if (code >= 0x1D000 && code <= 0x1F984)
                    found = true;
            }
        } else if (length >= 2) {
            // U+20E3 is the enclosing keycap, so a digit 1 followed by it counts although the
            // digit alone would not. Other sequences of this kind are not matched, and the ranges
            // below apply only to a sequence of a single unit.
            if (units.charAt(start + 1) == 0x20E3)
                found = true;
        } else if ((h >= 0x2100 && h <= 0x27FF) || (h >= 0x2B05 && h <= 0x2B07) || (h >= 0x2934 && h <= 0x2935)
                   || (h >= 0x3297 && h <= 0x3299) || h == 0x00A9 || h == 0x00AE || h == 0x2B1B || h == 0x2B1C
                   || h == 0x2B50 || h == 0x2B55 || h == 0x303D || h == 0x3030) {
            // A single unit is enough here: U+2600, the sun, falls in the first range. The visit
            // can't stop the walk, so the remaining sequences are still looked at, but found is
            // never set back to false.
            found = true;
        }
    });
    return found;
}
