// The demo world's older side services: the list service's XML programs
// (themes, recommended and full room lists, audience figures, room search,
// "guess" and "top" lists, the room address), the anchor index's JSON
// programs, the version service's key=value answer, the static recommendation
// files, the popular anchors and the room configuration. All answer in GB18030
// as those services do. Bookmarks are the routes' own state.
#include "peers/ServiceRoutes.h"

#include "peers/PeerText.h"
#include "peers/ServiceWorld.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace peers {

namespace {

using nlohmann::json;

// One theme id shared by the default theme list, the peak reply and the anchor index's class_id,
// so these answers name the same group.
constexpr int64_t kThemeId = 11;

// Works byte by byte even on UTF-8 text, because the four characters replaced are ASCII and never
// occur inside a multi-byte sequence. The apostrophe passes unchanged, so attributes filled from
// this must be in double quotes. For example, A&B" becomes A&amp;B&quot;.
std::string escapeXml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The body is handed over in UTF-8. The flag has to go with the declaration, or the encoding it
// names and the encoding of the answer would disagree.
HttpPeerReply xmlReply(const std::string& body)
{
    auto reply = HttpPeerReply::text("<?xml version=\"1.0\" encoding=\"GB18030\"?>\n" + body, "text/xml");
    reply.gb18030 = true;
    return reply;
}

// The same flag without the XML declaration. JSON built by the anchor programs goes out as
// text/plain unless the caller names another type.
HttpPeerReply gbText(const std::string& body, const std::string& type = "text/plain")
{
    auto reply = HttpPeerReply::text(body, type);
    reply.gb18030 = true;
    return reply;
}

// A live room as a "hall" element; the second demo room keeps a password.
std::string hall(const ServiceWorld& world, const WorldRoom& room, size_t index)
{
    // The index must be the room's place in the full room list: place 1, the second room, gets
    // property 3 and the others get 1.
    std::ostringstream out;
    out << "<hall id=\"" << room.id << "\" name=\"" << escapeXml(room.title) << "\" usercount=\"" << room.audience
        << "\" port=\"" << world.roomServerPort() << "\" ip=\"" << world.roomServerHost() << "\" pic=\"/pic/"
        << room.id << ".jpg\" property=\"" << (index == 1 ? 3 : 1) << "\"/>";
    return out.str();
}

// Keeps the rooms the predicate accepts, in the world's order. The index passed on counts all
// rooms, not just the kept ones, so a search that finds only the second room still passes 1 and
// still shows property 3. When nothing matches the result is empty and the caller's wrapper
// element stands alone.
std::string halls(const ServiceWorld& world, const std::function<bool(const WorldRoom&)>& keep)
{
    std::string out;
    // One local list serves the whole loop, so the size, the elements and the index agree with
    // each other.
    const auto rooms = world.rooms();
    for (size_t i = 0; i < rooms.size(); ++i)
        if (keep(rooms[i]))
            out += hall(world, rooms[i], i);
    return out;
}

json anchorObject(const ServiceWorld& world, const WorldRoom& room)
{
    // A room whose anchor the world does not know still yields a full object, with the room's
    // anchor id and the name "Anchor".
    const auto anchor = world.user(room.anchorId).value_or(WorldUser{room.anchorId, "Anchor", 0, ""});
    return {{"id", anchor.id}, {"nk", anchor.name}, {"photo", {{"url", "/photo/" + std::to_string(anchor.id) + ".jpg"}}},
            {"people", room.audience}, {"mic", 1}, {"hallid", room.id}, {"is_recom", true}};
}

// Gives one object for each room, so an anchor with two rooms would appear twice. An empty key
// keeps them all; otherwise the key must occur in the name byte for byte, with upper and lower
// case distinct.
json anchors(const ServiceWorld& world, const std::string& key = "")
{
    // Starts as an explicit array so that a world without rooms answers [] and not null.
    json list = json::array();
    for (const auto& room : world.rooms()) {
        auto anchor = anchorObject(world, room);
        if (key.empty() || anchor["nk"].get<std::string>().find(key) != std::string::npos)
            list.push_back(anchor);
    }
    return list;
}

// A search text as the older services receive it (GB18030 bytes) in UTF-8;
// "" for bytes that are no GB18030.
std::string fromGb18030(const std::string& bytes) { return convertText(bytes, "GB18030", "UTF-8").value_or(""); }

// Shared by the bookmark list and the bookmark change handlers, which hold the lock whenever they
// touch the marks. Being a set, it ignores a second add of the same pair.
struct Bookmarks {
    std::mutex lock;
    std::set<std::pair<int64_t, int64_t>> marks;  // (user, anchor)
};

} // namespace

void addOlderServiceRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world)
{
    // The two handlers below hold this through shared pointers, so the marks last as long as the
    // routes do. Each call of this function starts with an empty set.
    auto bookmarks = std::make_shared<Bookmarks>();
    // One path serves all the list programs, and the parameter present picks the program. The
    // tests run in order and the first hit wins: a request with both peak and room_id gets the
    // peak answer. With none of them it gets the theme list.
    const auto xml = [world](const HttpPeerRequest& r) -> HttpPeerReply {
        const auto& w = *world;
        // Tests for presence, not value, so a parameter sent with an empty value still selects its
        // program.
        auto has = [&r](const char* name) { return r.params.count(name) > 0; };
        if (has("peak"))
            return xmlReply("<recommend><node id=\"" + std::to_string(kThemeId) + "\">"
                            + halls(w, [](const WorldRoom&) { return true; }) + "</node></recommend>");
        if (has("node_id")) {
            // The rooms are the same whatever node is asked for.
            std::string rooms;
            for (const auto& room : w.rooms())
                rooms += "<room_node id=\"" + std::to_string(room.id) + "\" name=\"" + escapeXml(room.title)
                         + "\" usercount=\"" + std::to_string(room.audience) + "\" dynamic_node=\""
                         + r.param("node_id") + "\"><pic>/pic/" + std::to_string(room.id) + ".jpg</pic></room_node>";
            return xmlReply("<list><dynamic_node id=\"" + r.param("node_id") + "\">" + rooms + "</dynamic_node></list>");
        }
        // The audience figures alone, without titles or pictures.
        if (has("get_node_users")) {
            std::string rooms;
            for (const auto& room : w.rooms())
                rooms += "<room_node id=\"" + std::to_string(room.id) + "\" usercount=\"" + std::to_string(room.audience)
                         + "\"/>";
            return xmlReply("<node_users><node id=\"" + r.param("get_node_users") + "\">" + rooms + "</node></node_users>");
        }
        if (has("search_id")) {
            const std::string id = r.param("search_id");
            // The ids are compared as text, so a search for "007" does not find room 7.
            return xmlReply("<find_room>" + halls(w, [&id](const WorldRoom& room) { return std::to_string(room.id) == id; })
                            + "</find_room>");
        }
        if (has("search_name")) {
            // Must be converted before the comparison, since titles are held in UTF-8 and the raw
            // GB18030 bytes of a Chinese title would not match.
            const std::string name = fromGb18030(r.param("search_name"));
            return xmlReply("<find_room>"
                            + halls(w, [&name](const WorldRoom& room) {
                                  // The empty test matters because find succeeds at position 0 for
                                  // an empty string, which would return every room.
                                  return !name.empty() && room.title.find(name) != std::string::npos;
                              })
                            + "</find_room>");
        }
        if (has("room_id")) {
            // Text that is not a number becomes 0 here and is looked up as room 0.
            const auto room = w.room(std::atoll(r.param("room_id").c_str()));
            if (!room)
                return xmlReply("<room_info></room_info>");
            return xmlReply("<room_info><addr_info name=\"" + escapeXml(room->title) + "\"><addr>" + w.roomServerHost()
                            + "</addr><port>" + std::to_string(w.roomServerPort()) + "</port><property>"
                            + (room->id == w.rooms().back().id ? "3" : "1") + "</property></addr_info></room_info>");
        }
        // The guess and top answers hold the same rooms in the same order as peak; only the
        // wrapper elements differ.
        if (has("guess"))
            return xmlReply("<guess>" + halls(w, [](const WorldRoom&) { return true; }) + "</guess>");
        if (has("top"))
            return xmlReply("<top>" + halls(w, [](const WorldRoom&) { return true; }) + "</top>");
        return xmlReply("<table_list_index><service id=\"1\"><node id=\"" + std::to_string(kThemeId)
                        + "\" name=\"Sandbox rooms\" property=\"0\" sort=\"1\"/></service></table_list_index>");
    };

    const std::vector<HttpPeerRoute> rows = {
        {"GET", "/fcgi-bin/get_listinfo.fcgi", {}, xml},
        {"POST", "/fcgi_bin/get_index.fcgi", {}, [world](const HttpPeerRequest&) {
             // The explicit array keeps the single class inside a list, while the braces of name
             // and value pairs within it become an object.
             return gbText(json::array({{{"class_id", kThemeId}, {"class_name", "Sandbox anchors"}, {"sort", 1},
                                         {"type", 0}, {"anchorslist", anchors(*world)}}})
                               .dump());
         }},
        {"POST", "/fcgi_bin/get_anchors_info.fcgi", {}, [world](const HttpPeerRequest& r) {
             // The class id is returned as a number, 0 when it is not numeric, and does not narrow
             // the anchors.
             return gbText(json{{"class_id", std::atoi(r.param("class_id").c_str())}, {"anchors", anchors(*world)}}.dump());
         }},
        {"POST", "/fcgi_bin/get_anchors_info_without_classid.fcgi", {}, [world](const HttpPeerRequest&) {
             return gbText(json{{"anchors", anchors(*world)}}.dump());
         }},
        {"POST", "/fcgi_bin/search_anchors.fcgi", {}, [world](const HttpPeerRequest& r) {
             // An empty key lists the anchors of all rooms.
             return gbText(anchors(*world, fromGb18030(r.param("key"))).dump());
         }},
        {"POST", "/fcgi_bin/check_anchor_state.fcgi", {}, [world](const HttpPeerRequest&) {
             // Reports every room's anchor as on the microphone, without reading the request.
             json states = json::array();
             for (const auto& room : world->rooms())
                 states.push_back({{"id", room.anchorId}, {"mic", 1}, {"hallid", room.id}});
             return gbText(states.dump());
         }},
        {"POST", "/fcgi_bin/get_hot_words.fcgi", {}, [](const HttpPeerRequest& r) {
             // Compares the whole body, not a parsed field, so a body with anything besides
             // type=anchor gets "songs".
             return gbText(json::array({r.body == "type=anchor" ? "Lin" : "songs"}).dump());
         }},
        {"POST", "/fcgi_bin/get_anchor_bookmarker.fcgi", {}, [world, bookmarks](const HttpPeerRequest& r) {
             const int64_t uid = std::atoll(r.param("uid").c_str());
             json list = json::array();
             // Held while the list is built. The loop goes over rooms, not marks, so the answer
             // follows room order and a bookmarked anchor without a room is left out, though the
             // mark stays.
             std::lock_guard lock(bookmarks->lock);
             for (const auto& room : world->rooms())
                 if (bookmarks->marks.count({uid, room.anchorId}))
                     list.push_back({{"id", room.anchorId}, {"mic_num", 1}, {"hall_id", room.id},
                                     {"name", world->user(room.anchorId).value_or(WorldUser{}).name},
                                     {"pic", {{"url", "/photo/" + std::to_string(room.anchorId) + ".jpg"}}}});
             return gbText(list.dump());
         }},
        {"POST", "/fcgi_bin/op_anchor_bookmarker.fcgi", {}, [world, bookmarks](const HttpPeerRequest& r) {
             const int64_t uid = std::atoll(r.param("uid").c_str());
             const int64_t aid = std::atoll(r.param("aid").c_str());
             const auto anchor = world->user(aid);
             // Checked before the marks are touched, so an unknown anchor is never stored. Code 2
             // reports this failure and code 1 below reports success.
             if (!anchor)
                 return gbText(json{{"error_code", 2}, {"error", "no such anchor"}}.dump());
             const std::string optype = r.param("optype");
             {
                 // The inner block releases the lock before the rooms are searched. Any optype
                 // other than "add" removes the mark, and removing one that is absent changes
                 // nothing.
                 std::lock_guard lock(bookmarks->lock);
                 if (optype == "add")
                     bookmarks->marks.insert({uid, aid});
                 else
                     bookmarks->marks.erase({uid, aid});
             }
             // Stays 0 when the anchor has no room; with several rooms the last one is reported.
             int64_t hallId = 0;
             for (const auto& room : world->rooms())
                 if (room.anchorId == aid)
                     hallId = room.id;
             return gbText(json{{"error_code", 1}, {"error", ""}, {"uid", uid}, {"optype", optype}, {"aid", aid},
                                {"mic_num", 1}, {"hall_id", hallId}, {"name", anchor->name},
                                {"pic", {{"url", "/photo/" + std::to_string(aid) + ".jpg"}}}}
                               .dump());
         }},
        {"GET", "/cgi-bin/get_update_info.fcgi", {}, [](const HttpPeerRequest& r) {
             // Whatever the client runs, the newest is one step further.
             return gbText("update_ver=" + r.param("ver") + ".1\nwnd_detail=修复了一些问题\nupdate_type=1\n");
         }},
        {"GET", "/xml/iphone_recommend_app.xml", {}, [](const HttpPeerRequest&) {
             // The entries stand in the reverse of their asc values, so a client that sorts by asc
             // shows a different order from one that keeps the document's.
             return xmlReply("<apps><app id=\"2\" asc=\"2\"><app_name>Velmora Songs</app_name><pic_url>/pic/s.png</pic_url>"
                             "<down_url>/get/songs</down_url><intro>Sing along</intro></app>"
                             "<app id=\"1\" asc=\"1\"><app_name>Velmora Live</app_name><pic_url>/pic/l.png</pic_url>"
                             "<down_url>/get/live</down_url><intro>Watch live</intro></app></apps>");
         }},
        {"GET", "/xml/recommend_hall_160.json", {}, [world](const HttpPeerRequest&) {
             // Despite the fixed file name, the list is built from the current rooms on each
             // request.
             json list = json::array();
             for (const auto& room : world->rooms())
                 list.push_back({{"id", room.id}, {"name", room.title}});
             return gbText(list.dump(), "application/json");
         }},
        {"GET", "/xml/client_event_160.json", {}, [](const HttpPeerRequest&) {
             return gbText(json::array({{{"id", 3}, {"name", "Spring songs"}, {"url", "/event/3"}},
                                        {{"id", 7}, {"name", "Rose week"}, {"url", "/event/7"}}})
                               .dump(),
                           "application/json");
         }},
        {"GET", "/fcgi_bin/get_hot_anchors.fcgi", {}, [world](const HttpPeerRequest&) {
             return gbText(anchors(*world).dump(), "application/json");
         }},
        {"GET", "/fcgi_bin/get_hall_info.fcgi", {}, [world](const HttpPeerRequest& r) {
             const auto room = world->room(std::atoll(r.param("id").c_str()));
             // An unknown room gets an empty body, with no keys at all.
             if (!room)
                 return gbText("");
             return gbText("id=" + std::to_string(room->id) + "\nname=" + room->title + "\nmic_count=3\nvideo=1\n");
         }},
    };
    // Appended after the routes already in the table, whose order stays as it was. The copied
    // handlers still share the one world and the one set of bookmarks.
    table.insert(table.end(), rows.begin(), rows.end());
}

} // namespace peers
