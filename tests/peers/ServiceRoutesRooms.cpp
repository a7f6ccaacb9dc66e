// The demo world's routes around the room lists: the list service's programs
// (new anchors, user search, anchor status and detail, a family's anchors),
// the contribution service, the API host's levels, collected rooms and the
// danmaku price. Collected rooms are the routes' own state.
#include "peers/ServiceRoutes.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace peers {

namespace {

using nlohmann::json;

constexpr size_t kNewAnchorCount = 16;

// Returns a copy of the first room in rooms() with this anchor. Whether the room is live is not
// checked here, unlike the lookups that go through liveRoomOfAnchor.
std::optional<WorldRoom> roomOfAnchor(const ServiceWorld& world, int64_t anchorId)
{
    for (const auto& room : world.rooms())
        if (room.anchorId == anchorId)
            return room;
    return std::nullopt;
}

// The new-anchor list names every anchor a member of the one family.
json familyEntry(const ServiceWorld& world, const WorldRoom& room)
{
    // The family keys are laid over the shared room entry whatever the anchor's own family is;
    // familyMember asks familyOf instead.
    json entry = roomEntry(world, room);
    entry["familyid"] = ServiceWorld::kFamilyId;
    entry["familyname"] = ServiceWorld::kFamilyName;
    return entry;
}

// A family member as its list gives him: his live room's entry, or only who he is.
json familyMember(const ServiceWorld& world, int64_t anchorId)
{
    if (const auto room = world.liveRoomOfAnchor(anchorId))
        return roomEntry(world, *room);
    // An id the world does not know still gets an entry: the placeholder keeps the asked id, so
    // the list has one entry per family anchor.
    const auto anchor = world.user(anchorId).value_or(WorldUser{anchorId, "Anchor", 0, ""});
    return {{"id", anchor.id},
            {"name", anchor.name},
            {"phid", anchor.photoNumber},
            {"familyid", ServiceWorld::familyOf(anchorId)},
            {"familyname", ServiceWorld::kFamilyName}};
}

// Both strings are taken by value because they are lowered in place. Folding goes byte by byte, so
// in the C locale only ASCII letters fold and Chinese text has to match exactly. An empty part is
// found in any text.
bool containsIgnoringCase(std::string text, std::string part)
{
    auto lower = [](std::string& s) {
        // The unsigned char parameter matters: UTF-8 bytes above 127 can be negative as plain
        // char, and tolower is undefined for such values.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    lower(text);
    lower(part);
    return text.find(part) != std::string::npos;
}


} // namespace

void addRoomListRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world)
{
    // The helper borrows the table and is used only while this function runs. The stored handlers
    // outlive it, so those that need the world hold their own shared_ptr to it.
    const auto route = [&table](std::string method, std::string path,
                                std::function<HttpPeerReply(const HttpPeerRequest&)> handler) {
        table.push_back({std::move(method), std::move(path), {}, std::move(handler)});
    };
    const auto loginAgain = [] { return jsonReply({{"code", -100}, {"msg", "Please log in again"}}); };

    route("GET", "/cgi-bin/get_new_anchor_list.fcgi", [world](const HttpPeerRequest& r) {
        // One page of sixteen new anchors, the family's live ones first.
        json info = json::array();
        // A missing page counts as the first. Later pages answer success with an empty list, not
        // an error.
        if (number(r, "page").value_or(1) == 1) {
            const auto rooms = world->listedRooms();
            for (size_t i = 0; i < rooms.size() && i < kNewAnchorCount; ++i)
                info.push_back(familyEntry(*world, rooms[i]));
        }
        return jsonReply({{"ret", 0}, {"info", info}});
    });

    route("GET", "/cgi-bin/search_user.fcgi", [world](const HttpPeerRequest& r) {
        const std::string key = r.param("key");
        const int64_t skip = std::max<int64_t>(0, number(r, "skip").value_or(0));
        // At most 50 users per reply, 10 when "max" is missing. A "max" of 0 or less gives an
        // empty list.
        const int64_t max = std::clamp<int64_t>(number(r, "max").value_or(10), 0, 50);
        // Refused before matching, since an empty key would match every user.
        if (key.empty())
            return jsonReply({{"result", false}, {"msg", "请输入搜索内容"}});
        // Users are found by name or by id.
        const auto matches = [&key](const WorldUser& user) {
            // The id is matched as decimal text, in part too: the key "200" finds both 2001 and
            // 2002.
            return containsIgnoringCase(user.name, key) || std::to_string(user.id).find(key) != std::string::npos;
        };
        std::vector<WorldUser> found;
        // The two anchors go in ahead of the viewers. "skip" counts along this order, so it has to
        // stay the same from one request to the next for paging to work.
        for (int64_t id : {int64_t(2001), int64_t(2002)})
            if (auto user = world->user(id); user && matches(*user))
                found.push_back(*user);
        for (const auto& viewer : world->viewers())
            if (matches(viewer))
                found.push_back(viewer);
        json list = json::array();
        // With skip 1, max 2 and four users found, indexes 1 and 2 are listed. Keep the size test
        // first: for a huge skip it ends the loop before skip + max is computed, which could
        // overflow.
        for (int64_t i = skip; i < static_cast<int64_t>(found.size()) && i < skip + max; ++i)
            list.push_back({{"user_id", found[i].id}, {"nick_nm", found[i].name}, {"photo_num", found[i].photoNumber}});
        return jsonReply({{"result", true}, {"list", list}});
    });

    route("GET", "/cgi-bin/anchor_stype.fcgi", [world](const HttpPeerRequest& r) {
        auto room = roomOfAnchor(*world, number(r, "anchorid").value_or(0));
        // Here "ret" 1 means a room was found and 0 that there is none, the reverse of the anchor
        // detail route below.
        if (!room)
            return jsonReply({{"ret", 0}});
        return jsonReply({{"ret", 1}, {"info", familyEntry(*world, *room)}});
    });
    // Whether an anchor is on mic: his live room's entry, or "ret" 1.
    route("GET", "/cgi-bin/anchor_detail.fcgi", [world](const HttpPeerRequest& r) {
        auto room = world->liveRoomOfAnchor(number(r, "anchorid").value_or(0));
        if (!room)
            return jsonReply({{"ret", 1}});
        json entry = roomEntry(*world, *room);
        // "ret" sits among the room's own fields; this reply has no "info" wrapper.
        entry["ret"] = 0;
        return jsonReply(entry);
    });
    // The family's anchors fit on its first page.
    route("GET", "/cgi-bin/get_anchor_list.fcgi", [world](const HttpPeerRequest& r) {
        json info = json::array();
        // A missing "familyid" is an empty optional, which equals no id, so the list stays empty.
        // A missing "pageid" counts as page one.
        if (number(r, "familyid") == ServiceWorld::kFamilyId && number(r, "pageid").value_or(1) == 1)
            for (int64_t anchor : ServiceWorld::familyAnchors())
                info.push_back(familyMember(*world, anchor));
        return jsonReply({{"ret", 0}, {"info", info}});
    });

    // The contribution service: what a gave (to b).
    route("GET", "/mmora/contributiongiventotal", [](const HttpPeerRequest& r) {
        // Only the presence of "a" is tested, so a value of 0 passes too. The total is a fixed 0,
        // and no contribution is looked up in the world.
        return number(r, "a") ? jsonReply({{"ret", 0}, {"con", 0}}) : jsonReply({{"ret", 1}});
    });
    route("GET", "/mmora/contribution", [](const HttpPeerRequest& r) {
        // The && binds before the ?:, so "ret" is 0 only when both numbers are given.
        return jsonReply({{"ret", number(r, "a") && number(r, "b") ? 0 : 1}});
    });
    for (const char* path : {"/mmora/contributionacceptlist", "/mmora/contributiongivenlist"})
        route("GET", path, [](const HttpPeerRequest& r) {
            return number(r, "a") ? jsonReply({{"ret", 0}, {"con", json::array()}}) : jsonReply({{"ret", 1}});
        });

    route("POST", "/userinfo/getuserinfo/getlevle.html", [world, loginAgain](const HttpPeerRequest& r) {
        auto me = number(r, "user_id");
        // The token is checked against the user named in "user_id". The missing-id test comes
        // first because *me may not be read without a value.
        if (!me || r.param("token") != world->tokenOf(*me))
            return loginAgain();
        // "uid" is the user asked about and may differ from the "user_id" who asks.
        const int64_t uid = number(r, "uid").value_or(0);
        if (!world->user(uid))
            return jsonReply({{"code", 0}, {"msg", "No such user"}});
        // Only "consumelevle" depends on the user; the other figures are the same for everyone.
        return jsonReply({{"code", 1},
                          {"data",
                           {{"incomebase", 0}, {"income", 120}, {"incomelevle", 2}, {"consumebase", 0},
                            {"consume", 40}, {"consumelevle", world->wealthLevel(uid)}}}});
    });

    route("POST", "/userinfo/collecthall/iscollect.html", [world, loginAgain](const HttpPeerRequest& r) {
        auto me = caller(*world, r);
        if (!me)
            return loginAgain();
        return jsonReply({{"code", 1}, {"data", world->isCollected(*me, number(r, "hall_id").value_or(0)) ? 1 : 0}});
    });
    // The one request both collects and un-collects: it toggles.
    route("POST", "/userinfo/collecthall/collect.html", [world, loginAgain](const HttpPeerRequest& r) {
        auto me = caller(*world, r);
        if (!me)
            return loginAgain();
        // The room is looked up before anything is toggled, so an unknown or missing "hall_id"
        // changes nothing.
        auto room = world->room(number(r, "hall_id").value_or(0));
        if (!room)
            return jsonReply({{"code", 0}, {"msg", "没有这个房间"}});
        return jsonReply({{"code", 1}, {"data", world->toggleCollect(*me, room->id) ? 1 : 0}});
    });
    route("POST", "/userinfo/collecthall/list.html", [world](const HttpPeerRequest& r) {
        auto me = caller(*world, r);
        // This route reports a failed login as "ret" 1, not with the code -100 of its two
        // neighbours.
        if (!me)
            return jsonReply({{"ret", 1}});
        json info = json::array();
        if (number(r, "page").value_or(1) == 1)
            for (const auto& room : world->collectedRooms(*me))
                if (info.size() < 20)
                    info.push_back(roomEntry(*world, room));
        return jsonReply({{"ret", 0}, {"info", info}});
    });

    // "data" is an array holding one object with the price. json::array spells out the outer level
    // instead of leaving it to how the braces are read.
    route("GET", "/gift/interface/danmu.html",
          [](const HttpPeerRequest&) { return jsonReply({{"code", 1}, {"data", json::array({{{"price", ServiceWorld::kDanmakuPrice}}})}}); });
}

} // namespace peers
