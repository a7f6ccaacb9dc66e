// The room lists of the home tab, the banner, and the anchor's room list that
// the room screen swipes through with its switch.
#include "web_api/NSObjectXX.h"

#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"
#include "web_api/VMRoomLoginLink.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQSystem.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/OperationQueue.h"
#include "platform/Percent.h"
#include "platform/UserSession.h"

using ReplyReading::integer;
using ReplyReading::integer32;
using ReplyReading::member;
using ReplyReading::number;
using VMNSNULLCategory::stringValue;

namespace {

// "user_id" (or uidKey) and "token" of the logged-in user; nothing without one.
void addLogin(nlohmann::json& params, const char* uidKey)
{
    auto user = model::loggedInUser();
    // A user with ID 0 counts as logged out. Neither key is then added, so a request never carries
    // a token without an id.
    if (!user || user->ID == 0)
        return;
    params[uidKey] = user->ID;
    params["token"] = user->zorpToken;
}

// The keys, "incomelevle" and "consumelevle" included, must match the service's spelling.
// getUsetLevelWithUser reads the same six keys into the same fields, so a change here belongs
// there too.
void readLevels(VMUserItem& user, const nlohmann::json& levels)
{
    user.acceptGiftBase = integer32(member(levels, "incomebase"));
    user.acceptGiftExp = integer(member(levels, "income"));
    user.acceptGiftLevel = integer32(member(levels, "incomelevle"));
    user.givenGiftBase = integer32(member(levels, "consumebase"));
    user.givenGiftExp = integer(member(levels, "consume"));
    user.givenGiftLevel = integer32(member(levels, "consumelevle"));
}

XXHomeListCallback once(XXHomeListCallback callBack)
{
    // The caller's own callback, run as it was made, when there is one.
    return platform::sessionFree(
        [callBack](bool ok, std::vector<std::shared_ptr<XXHomeObj>> list, const std::string& message) {
            if (callBack)
                callBack(ok, std::move(list), message);
        });
}

// A failed request gives an empty list with the connection text, which lets a screen tell it from
// a refusal by the service, where the message differs.
HTTPFailureBlock failedWith(const XXHomeListCallback& answer)
{
    return NSObjectHTTP::block([answer](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
        answer(false, {}, NSObjectXX::kConnectionFailureText);
    });
}

} // namespace

// Strings are unescaped, numbers and booleans become their text, and null, arrays and objects give
// the empty string, so a name field of the wrong type does no harm to the rest of the entry.
std::string NSObjectXX::URLDecodedString(const nlohmann::json& value)
{
    if (value.is_string())
        return platform::percentUnescape(value.get<std::string>(), true);
    if (value.is_number() || value.is_boolean())
        return VMNSNULLCategory::stringValue(value);
    return {};
}

// One reader serves three list forms, and kind decides which fields of an entry count. Hot entries
// may take name, id and levels from nested objects, NewAnchors are all treated as live, and
// Collected ones never get a pull address or a family.
std::vector<std::shared_ptr<XXHomeObj>> NSObjectXX::homeObjects(const nlohmann::json& info, HomeList kind)
{
    std::vector<std::shared_ptr<XXHomeObj>> list;
    // The page lists report this empty result as success, so an "info" that is missing or not an
    // array looks to them like a page without rooms.
    if (!info.is_array())
        return list;
    for (const auto& entry : info) {
        auto home = std::make_shared<XXHomeObj>();
        auto user = std::make_shared<VMUserItem>();
        home->aud = integer32(member(entry, "aud"));
        user->ID = integer(member(entry, "id"));
        user->setName(URLDecodedString(member(entry, "name")));
        user->setPhoneNum(integer32(member(entry, "phid")));
        // The local store keeps the anchor as the list first names him.
        home->setUser(user);
        home->pos = stringValue(member(entry, "pos"));
        home->ID = integer(member(entry, "roomid"));
        home->title = stringValue(member(entry, "title"));
        home->dpic = stringValue(member(entry, "dpic"));
        // A new anchor is live whatever "stype" says; for the other kinds a "stype" of 0 means not
        // live.
        const bool live = kind == HomeList::NewAnchors || integer32(member(entry, "stype")) != 0;
        if (live && kind != HomeList::Collected) {
            home->pullUrl = stringValue(member(entry, "url"));
            user->familyID = integer(member(entry, "familyid"));
            user->familyName = stringValue(member(entry, "familyname"));
        }
        if (kind == HomeList::Hot && live) {
            // The nested "userInfo" replaces the name, id and phone number read from the entry
            // above, so this block has to come after those reads. The name info hides the
            // parameter of the same name inside this block.
            if (const auto& info = member(entry, "userInfo"); info.is_object()) {
                user->setName(stringValue(member(info, "nick_nm")));
                user->ID = integer(member(info, "user_id"));
                user->setPhoneNum(integer32(member(info, "photo_num")));
            }
            if (const auto& levels = member(entry, "levelInfo"); levels.is_object())
                readLevels(*user, levels);
        }
        // A room that is not live is shown by its "topic" instead of the anchor's name: a Hot
        // entry with "stype" 0 ends up with the decoded topic as the user's name.
        if (kind != HomeList::NewAnchors && !live)
            user->setName(URLDecodedString(member(entry, "topic")));
        const auto& ip = member(entry, "ip");
        // Null becomes an empty array, so readers of home->ip need no null test.
        home->ip = ip.is_null() ? nlohmann::json::array() : ip;
        // The whole entry is kept beside the fields picked from it, so what isn't read here stays
        // within reach.
        home->roomJson = entry;
        list.push_back(std::move(home));
    }
    return list;
}

void NSObjectXX::getHomeListWithPage(int32_t page, XXHomeListCallback callBack)
{
    auto answer = once(std::move(callBack));
    nlohmann::json params = {{"page", page}};
    addLogin(params, "user_id");
    // The version may be unknown; the key is sent even then, with an empty value.
    params["version"] = WQSystem::appVersion().value_or("");
    params["qid"] = WQSystem::channel();
    addBaseKey(params);
    m_http.GET(
        ServerURL::appHost() + "frontend/web/index.php?r=site/indexlist", params, 2, false,
        NSObjectHTTP::block([answer](const HTTPOperation&, nlohmann::json& reply) {
            // A refusal by the service carries an empty message, while a failed connection carries
            // a text through failedWith.
            if (ReplyReading::code(reply) != 1)
                return answer(false, {}, "");
            answer(true, homeObjects(member(reply, "info"), HomeList::Hot), "");
        }),
        failedWith(answer));
}

void NSObjectXX::getFocusListWithPage(int32_t page, XXHomeListCallback callBack)
{
    auto answer = once(std::move(callBack));
    nlohmann::json params = {{"page", page}};
    // This program wants the id under "uid", where the other lists send "user_id".
    addLogin(params, "uid");
    params["version"] = WQSystem::appVersion().value_or("");
    addBaseKey(params);
    m_http.GET(
        ServerURL::appHost() + "frontend/web/index.php?r=site/followlist", params, 2, false,
        NSObjectHTTP::block([answer](const HTTPOperation&, nlohmann::json& reply) {
            if (ReplyReading::code(reply) != 1)
                return answer(false, {}, "获取列表失败");
            // The followed rooms are read as Hot, so live ones also take their nested user and
            // level data.
            answer(true, homeObjects(member(reply, "info"), HomeList::Hot), "");
        }),
        failedWith(answer));
}

void NSObjectXX::getHomeNewListWithPage(int32_t page, XXHomeListCallback callBack)
{
    auto answer = once(std::move(callBack));
    nlohmann::json params = {{"page", page}};
    addLogin(params, "user_id");
    params["ver"] = WQSystem::appVersion().value_or("");
    params["qid"] = WQSystem::channel();
    params["pid"] = 160;
    addBaseKey(params);
    m_http.GET(
        VMWebClientManager::defaultWebClient().listServiceHost() + "cgi-bin/get_new_anchor_list.fcgi", params, 3,
        false,
        NSObjectHTTP::block([answer](const HTTPOperation&, nlohmann::json& reply) {
            // The list service signals success with "ret" 0, unlike the two site programs above,
            // which use code 1. The version also goes under "ver" here, not "version".
            if (number(member(reply, "ret")) != 0)
                return answer(false, {}, "");
            answer(true, homeObjects(member(reply, "info"), HomeList::NewAnchors), "");
        }),
        failedWith(answer));
}

void NSObjectXX::getBannerList(XXSuccessCallback callBack)
{
    nlohmann::json params = nlohmann::json::object();
    addLogin(params, "user_id");
    params["qid"] = WQSystem::channel();
    params["version"] = WQSystem::appVersion().value_or("");
    addBaseKey(params);
    m_http.GET(
        ServerURL::appHost() + "frontend/web/index.php?r=site/bannerlist", params, 3, false,
        NSObjectHTTP::block([callBack](const HTTPOperation&, nlohmann::json& reply) {
            // The reply is passed on whole and its code is not tested: true means only that a
            // reply came, and the caller has to read the outcome from it.
            if (callBack)
                callBack(true, reply);
        }),
        NSObjectHTTP::block([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, kConnectionFailureText);
        }));
}

// The rooms are not handed to callBack, which gets only a text. They are stored in the logged-in
// user's roomInfoList, from which getCurrentRoomItem, checkNextRoom and
// changeRoomWithCurrentRoomIndex work, so this call has to succeed before those three are of use.
void NSObjectXX::getRoomInfoListCallBackWithAId(int64_t anchorId, XXSuccessCallback callBack)
{
    m_http.GET(
        ServerURL::appHost() + "frontend/web/index.php?r=site/ajaxuserinfo", {{"uid", anchorId}}, 1, false,
        NSObjectHTTP::block([callBack](const HTTPOperation&, nlohmann::json& reply) {
            const auto& info = member(reply, "info");
            // The user is looked up when the reply arrives, not when the request is sent, because
            // the list is stored on whoever is logged in at that moment.
            auto user = model::loggedInUser();
            // An empty array passes this test and replaces the stored list with an empty one.
            // After a failure the earlier list stays as it was.
            if (number(member(reply, "ret")) != 0 || !info.is_array() || !user) {
                if (callBack)
                    callBack(false, "房间列表为空");
                return;
            }
            nlohmann::json rooms = nlohmann::json::array();
            // Entries that are not objects are left out before storing, so the positions used
            // below count real rooms only.
            for (const auto& room : info)
                if (room.is_object())
                    rooms.push_back(room);
            user->roomInfoList = std::move(rooms);
            if (callBack)
                callBack(true, "数据请求成功");
        }),
        NSObjectHTTP::block([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(false, kConnectionFailureText);
        }));
}

// Positions count from 1, leaving 0 free for "not found". With stored ids 5, 7 and 9, anchor 7
// gives 2 and anchor 8 gives 0.
int32_t NSObjectXX::getCurrentRoomItem(int64_t anchorId)
{
    auto user = model::loggedInUser();
    if (!user || !user->roomInfoList.is_array())
        return 0;
    int32_t position = 0;
    for (const auto& room : user->roomInfoList) {
        ++position;
        if (room.is_object() && integer(member(room, "id")) == anchorId)
            return position;
    }
    return 0;
}

bool NSObjectXX::checkNextRoom(int32_t position, bool isUP)
{
    // The room before the current one needs a position of at least 2. The list is not consulted
    // here; changeRoomWithCurrentRoomIndex checks its length before it switches.
    if (!isUP)
        return position >= 2;
    auto user = model::loggedInUser();
    const size_t count = user && user->roomInfoList.is_array() ? user->roomInfoList.size() : 0;
    // A position counted from 1 is also the index of the next room counted from 0. With three
    // rooms, position 2 has a next one at index 2, while position 3 has none.
    return position >= 0 && static_cast<size_t>(position) < count;
}

void NSObjectXX::changeRoomWithCurrentRoomIndex(int32_t position, bool isUP, XXSuccessCallback callBack)
{
    auto user = model::loggedInUser();
    // Gives the reference below something to bind to when there is no user or no list; it has to
    // live as long as rooms does.
    const nlohmann::json none = nlohmann::json::array();
    const nlohmann::json& rooms = user && user->roomInfoList.is_array() ? user->roomInfoList : none;
    std::optional<size_t> index;
    // From position 2 of three rooms, up leads to index 2, the third room, and down to index 0,
    // the first. In the down case, position > 1 is tested before the subtraction, since an
    // unsigned value would wrap round to a huge index.
    if (isUP && position >= 0 && static_cast<size_t>(position) < rooms.size())
        index = static_cast<size_t>(position);
    else if (!isUP && position > 1 && static_cast<size_t>(position) - 2 < rooms.size())
        index = static_cast<size_t>(position) - 2;
    // At either end of the list callBack hears false at once, before this method returns, and
    // nothing is scheduled.
    if (!index) {
        if (callBack)
            callBack(false, nullptr);
        return;
    }
    // A copy, because the switch runs after this method has returned and the stored list may have
    // been replaced by then.
    nlohmann::json target = rooms[*index];
    // The swipe's animation runs first; the login must not hold up the main
    // thread, and the model is touched only on it.
    // The switch is the session's: after a log-out it logs nobody into a room
    // and tells no screen.
    auto tell = platform::UserSession::bound([target, callBack]() {
        if (auto room = model::currentRoom()) {
            // The lock covers only the changes to the anchor. It is released at the end of the
            // enclosing block, so callBack further down runs without it.
            std::lock_guard lock(room->userListLock);
            if (const auto& anchor = room->anchorUserItem) {
                anchor->ID = integer(member(target, "id"));
                anchor->familyID = integer(member(target, "familyid"));
                anchor->familyName = stringValue(member(target, "familyname"));
                if (const auto& info = member(target, "userInfo"); info.is_object()) {
                    anchor->setName(stringValue(member(info, "nick_nm")));
                    // Overrides the "id" set above, in the same order of precedence as homeObjects
                    // uses for live Hot entries.
                    anchor->ID = integer(member(info, "user_id"));
                    anchor->setPhoneNum(integer32(member(info, "photo_num")));
                }
                if (const auto& levels = member(target, "levelInfo"); levels.is_object())
                    readLevels(*anchor, levels);
            }
        }
        // Set even when there is no current room or anchor, and before callBack, so a screen
        // reacting to the switch already finds the new type.
        VMTempData::instance().iRoomType = integer32(member(target, "stype")) != 0;
        if (callBack)
            callBack(true, target);
    });
    // The login waits for a background worker: a log-out meanwhile ends it
    // too, and the room it enters is the switch's session's, not the next.
    platform::MainLoop::main().postDelayed(kRoomSwitchDelay, platform::UserSession::bound([target, tell]() {
        platform::OperationQueue::background().addOperation(platform::UserSession::bound([target, tell]() {
            // Without a shared link the login is skipped but tell is still posted. The call's
            // outcome isn't read either, so a true in callBack does not prove that the room was
            // entered.
            if (auto link = VMRoomLoginLink::shared())
                link->liveZovuUserLoginRoom(target);
            platform::MainLoop::main().post(tell);
        }));
    }));
}
