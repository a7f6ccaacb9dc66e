/*
 * Builds the route table of a pretend HTTP service whose handlers read and change one shared
 * ServiceWorld. Handlers that need the world hold a shared pointer to it, so it lives as long as
 * they do. A handler typically parses its parameters with number, identifies the user with caller
 * where a login matters, and answers through jsonReply. Rows from the other route builders join
 * the same table and work on the same world.
 */
#include "peers/ServiceRoutes.h"

#include "peers/LoginRoutes.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace peers {

using nlohmann::json;

// dump() throws on a string that is not valid UTF-8, so names and titles put into a reply must be
// UTF-8.
HttpPeerReply jsonReply(const json& body)
{
    return HttpPeerReply::text(body.dump(), "application/json");
}

// The whole text must be one decimal number that fits in 64 bits. "42" and "-5" parse, while "",
// "42x", " 42", "+42" and an overflowing number give nothing.
std::optional<int64_t> number(const HttpPeerRequest& request, const std::string& name)
{
    const std::string text = request.param(name);
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Returns the user id only when the token matches that user's token in the world. uid is read only
// if user_id does not parse; a valid user_id with a wrong token is refused without trying uid.
std::optional<int64_t> caller(const ServiceWorld& world, const HttpPeerRequest& request)
{
    auto id = number(request, "user_id");
    if (!id)
        id = number(request, "uid");
    if (!id || request.param("token") != world.tokenOf(*id))
        return std::nullopt;
    return id;
}

// Only the id, name, photo number and phone come from the user; the remaining fields are the same
// for everyone.
json userInfo(const WorldUser& user)
{
    return {{"user_id", user.id},     {"nick_nm", user.name}, {"photo_num", user.photoNumber},
            {"mobile", user.phone},   {"state", 1},           {"user_intro", "Here to watch"},
            {"user_birth", "1990-01-01"}, {"user_sex", 1}};
}


// Joins a room with its anchor's details, the pull URL and the room server's address, which goes
// out as a one-element list. A family id of 0 gives an empty family name, and the level figures
// are fixed.
json roomEntry(const ServiceWorld& world, const WorldRoom& room)
{
    // A room whose anchor is not a known user still gets a full row: the anchor id is kept, with
    // the name "Anchor", photo number 0 and no phone.
    auto anchor = world.user(room.anchorId).value_or(WorldUser{room.anchorId, "Anchor", 0, ""});
    // A plain room's row is named by its topic, which the service gives with
    // every entry: the room's own title.
    return {{"roomid", room.id},
            {"topic", room.title},
            {"stype", room.stype},
            {"id", anchor.id},
            {"name", anchor.name},
            {"phid", anchor.photoNumber},
            {"title", room.title},
            {"aud", room.audience},
            {"pos", "Sandbox"},
            {"dpic", room.dpic},
            {"url", world.pullUrl(room.id)},
            {"familyid", ServiceWorld::familyOf(anchor.id)},
            {"familyname", ServiceWorld::familyOf(anchor.id) ? ServiceWorld::kFamilyName : ""},
            {"userInfo", {{"nick_nm", anchor.name}, {"user_id", anchor.id}, {"photo_num", anchor.photoNumber}}},
            {"levelInfo",
             {{"incomebase", 0}, {"income", 0}, {"incomelevle", 1}, {"consumebase", 0}, {"consume", 0},
              {"consumelevle", 1}}},
            {"ip", json::array({{{"ip", world.roomServerHost()}, {"port", world.roomServerPort()}, {"isp", 0}}})}};
}

namespace {

// Gift pictures live on the image host, which is this peer: the catalogue
// names it as the client reached it.
json giftCatalogue(const ServiceWorld& world, const HttpPeerRequest& request)
{
    // Without a Host header the picture field stays empty, rather than becoming a URL with no host
    // in it.
    const std::string host = request.header("Host");
    const std::string images = host.empty() ? std::string() : "http://" + host + giftPicturePath();
    // Made an array explicitly, because a default json value would be written as null when the
    // world has no gifts.
    json gifts = json::array();
    // The measure word is Chinese, as the service's catalogue gives it: the
    // screens write count, measure word and name together ("11个Rose"). The
    // receiver's share ("div") is the whole worth, as the room credits it.
    for (const auto& g : world.gifts())
        gifts.push_back({{"gift_id", g.id},     {"gift_name", g.name}, {"gift_price", g.price},
                         {"gift_unit", "个"}, {"gift_desc", ""},     {"gift_property", 1},
                         {"gift_image", images},   {"at_pic_md5", "0"},   {"dynamic", 0},
                         {"div", 1}});
    // All gifts go into a single category, itself wrapped in a list, so clients read an array of
    // categories.
    return json::array({{{"category_id", 1}, {"category_name", "Gifts"}, {"category_type", 1}, {"gift_item", gifts}}});
}

json idList(const std::vector<int64_t>& ids)
{
    // Starts as an array so that a user with no entries gets [] and not null.
    json out = json::array();
    for (auto id : ids)
        out.push_back(id);
    return out;
}

} // namespace

HttpPeerRouteTable serviceRoutes(std::shared_ptr<ServiceWorld> world)
{
    HttpPeerRouteTable table;
    // Holds the table by reference, so it is for use inside this function only; no handler
    // captures it.
    const auto route = [&table](std::string method, std::string path, std::function<HttpPeerReply(const HttpPeerRequest&)> handler) {
        table.push_back({std::move(method), std::move(path), {}, std::move(handler)});
    };
    const auto refused = [](const std::string& msg) { return jsonReply({{"code", 0}, {"msg", msg}}); };

    // The password arrives sealed with the service's public key, whose private
    // half the demo world does not hold: a registered phone logs in with the
    // sealed password it was registered with, the demo world's own phones
    // with any.
    route("POST", "/userinfo/loginphone/login.html", [world, refused](const HttpPeerRequest& r) {
        auto account = world->accountByPhone(r.param("mobile"));
        // An unknown phone and a wrong password both answer code 0 and differ only in the message.
        if (!account)
            return refused("No account with this phone number");
        if (!world->passwordOpens(account->id, r.param("pwd")))
            return refused("Wrong password");
        // The token handed out here is the one caller() later compares with the request's token
        // parameter.
        return jsonReply({{"code", 1},
                          {"msg", ""},
                          {"data", {{"info", userInfo(*account)}, {"token", world->tokenOf(account->id)}}}});
    });

    route("POST", "/userinfo/getuserinfo/virtual.html", [world](const HttpPeerRequest& r) {
        auto id = caller(*world, r);
        // A missing id or a wrong token gives code -100, unlike the code 0 of a failed login.
        if (!id)
            return jsonReply({{"code", -100}, {"msg", "Please log in again"}});
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", {{"price", world->balance(*id)}}}});
    });

    // The site host answers its pages by route ("r=site/...").
    route("GET", "/frontend/web/index.php", [world](const HttpPeerRequest& r) {
        // Many pages share this one path, so the r parameter picks the answer. Inside this handler
        // the name route means that text, not the helper above.
        const std::string route = r.param("r");
        if (route == "site/indexlist" || route == "site/followlist") {
            const bool hot = route == "site/indexlist";
            std::vector<WorldRoom> rooms;
            const auto me = caller(*world, r);
            // The hot list is open to anyone. The follow list needs a logged-in caller; without
            // one it still answers code 1, with an empty list.
            if (hot || me) {
                for (const auto& room : world->listedRooms())
                    if (hot || world->follows(*me, room.anchorId))
                        rooms.push_back(room);
            }
            const size_t pageSize = hot ? ServiceWorld::kHotPageSize : ServiceWorld::kFollowPageSize;
            // A missing, unreadable or below-1 page becomes 1. Without that lower bound, page - 1
            // could be negative and turn into a huge index when cast to size_t.
            const int64_t page = std::max<int64_t>(1, number(r, "page").value_or(1));
            json info = json::array();
            // With a page size of 20 and 45 rooms, page 2 covers indexes 20 to 39, page 3 covers
            // 40 to 44 and page 4 is empty.
            for (size_t i = size_t(page - 1) * pageSize; i < rooms.size() && i < size_t(page) * pageSize; ++i)
                info.push_back(roomEntry(*world, rooms[i]));
            return jsonReply({{"code", 1}, {"info", info}});
        }

        if (route == "site/bannerlist") {
            // The pictures lie on this same peer, which plays the image host.
            json banners = json::array();
            for (int id : ServiceWorld::bannerIds())
                banners.push_back({{"id", id},
                                   {"url", "http://" + r.header("Host") + bannerPicturePath(id)},
                                   {"href", "http://" + r.header("Host") + "/activity/" + std::to_string(id) + ".html"}});
            // The reply is the bare array, with no code or info around it.
            return jsonReply(banners);
        }
        if (route == "site/ajaxuserinfo") {
            json info = json::array();
            // Goes over rooms() rather than listedRooms(), and sends them all without paging.
            for (const auto& room : world->rooms())
                info.push_back(roomEntry(*world, room));
            return jsonReply({{"ret", 0}, {"info", info}});
        }
        if (route == "share/index") {
            // The page a shared room link opens: whose live it is and how to watch.
            const auto owner = number(r, "user_id");
            // A missing, unreadable or unknown user_id still gets a page, under the fallback name
            // below.
            const auto user = owner ? world->user(*owner) : std::nullopt;
            std::string name;
            // The name goes into HTML, so markup characters are escaped: "a<b" becomes "a&lt;b".
            // Quotes pass unchanged, as the name is placed only in element text and not in an
            // attribute.
            for (char c : user ? user->name : std::string("Velmora"))
                name += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
            return HttpPeerReply::text("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>『" + name
                                           + "』的直播</title></head><body><h1>『" + name
                                           + "』的直播</h1><p>打开澄屿，进直播间一起看。</p></body></html>",
                                       "text/html; charset=utf-8");
        }
        // Asked only after the routes above, which therefore take precedence over a site page of
        // the same name.
        if (auto page = sitePage(*world, r))
            return *page;
        return HttpPeerReply::text("no such page", "text/plain", 404);
    });

    // Two paths serve the same catalogue, built afresh for each request so that its picture URLs
    // follow that request's Host header.
    route("GET", "/list/props/gift.json",
               [world](const HttpPeerRequest& r) { return jsonReply(giftCatalogue(*world, r)); });
    route("GET", "/interface/getgiftlist.php",
               [world](const HttpPeerRequest& r) { return jsonReply(giftCatalogue(*world, r)); });

    // The red-packet service: the demo world hands out none.
    route("POST", "/app/hongbao_mobile/interface/status.php",
          [](const HttpPeerRequest&) { return jsonReply({{"code", 1}, {"result", {{"list", json::array()}}}}); });
    // On this refusal the result field is a text, where the status reply above has an object
    // holding a list.
    route("POST", "/app/hongbao_mobile/interface/contendHongbaoZdCell.php",
          [](const HttpPeerRequest&) { return jsonReply({{"code", 0}, {"result", "No red packet to grab"}}); });

    // The follow service: a follows b.
    route("GET", "/mmora/follow", [world](const HttpPeerRequest& r) {
        auto a = number(r, "a"), b = number(r, "b");
        const std::string type = r.param("type");
        // Type f follows and c cancels. The world changes only when both ids parse, b is a known
        // user and the type is one of these two; otherwise the answer is ret 1.
        if (!a || !b || !world->user(*b) || (type != "f" && type != "c"))
            return jsonReply({{"ret", 1}});
        // The change is made in the shared world, so the follow list of the site host sees it on
        // its next request.
        world->setFollow(*a, *b, type == "f");
        return jsonReply({{"ret", 0}});
    });
    // The path is registered with its double slash.
    route("GET", "/mmora//isfollow", [world](const HttpPeerRequest& r) {
        auto a = number(r, "a"), b = number(r, "b");
        if (!a || !b)
            return jsonReply({{"ret", 1}});
        return jsonReply({{"ret", 0}, {"con", world->follows(*a, *b)}});
    });
    route("GET", "/mmora/followlist", [world](const HttpPeerRequest& r) {
        auto a = number(r, "a");
        return a ? jsonReply({{"ret", 0}, {"con", idList(world->followList(*a))}}) : jsonReply({{"ret", 1}});
    });
    route("GET", "/mmora/follownum", [world](const HttpPeerRequest& r) {
        auto a = number(r, "a");
        // Counts the same list that followlist sends, so the two answers agree while nothing
        // changes in between.
        return a ? jsonReply({{"ret", 0}, {"con", world->followList(*a).size()}}) : jsonReply({{"ret", 1}});
    });
    route("GET", "/mmora/fans", [world](const HttpPeerRequest& r) {
        auto a = number(r, "a");
        return a ? jsonReply({{"ret", 0}, {"con", idList(world->fanList(*a))}}) : jsonReply({{"ret", 1}});
    });
    route("GET", "/mmora/fansnum", [world](const HttpPeerRequest& r) {
        auto a = number(r, "a");
        // Likewise the length of the list the fans route sends.
        return a ? jsonReply({{"ret", 0}, {"con", world->fanList(*a).size()}}) : jsonReply({{"ret", 1}});
    });
    // The analytics service's online configuration: the online version under
    // each channel's property name.
    route("GET", "/analytics/online-config", [world](const HttpPeerRequest&) {
        // Created as an object so that a world without an online version answers {} and not null.
        json config = json::object();
        if (const std::string version = world->onlineVersion(); !version.empty())
            for (const char* property : {"CURRENT_VESION_CODE_IOS", "CURRENT_VESION_CODE_IOS_VERSION_1",
                                         "CURRENT_VESION_CODE_IOS_VERSION_2", "CURRENT_VESION_CODE_IOS_VERSION_3"})
                config[property] = version;
        return jsonReply(config);
    });
    // loginRoutes and accountRoutes return rows that are moved in here, while the add functions
    // between them are handed the table itself. All of them receive the same world pointer, so a
    // change made through one route can show up in another.
    for (auto& row : loginRoutes(world))
        table.push_back(std::move(row));
    addRoomListRoutes(table, world);
    addOlderServiceRoutes(table, world);
    addImageRoutes(table, world);
    addWebPageRoutes(table, world);
    addPayRoutes(table, world);
    addAccountWebRoutes(table, world);
    addSongRoutes(table, world);
    for (auto& row : accountRoutes(world))
        table.push_back(std::move(row));
    return table;
}

} // namespace peers
