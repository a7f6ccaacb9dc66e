// The HTTP services of the demo world as a route table of the HTTP peer: phone login,
// user info, balance, the site's room lists, the gift catalogue and the follow
// service, answered in the services' own reply dialects from a shared
// ServiceWorld. Tests and the sandbox program serve the same routes, so what
// the sandbox shows is what the tests check. Routes run on the peer's threads.
#pragma once

#include "peers/HttpPeer.h"
#include "peers/ServiceWorld.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace peers {

// Every route of the demo world, for HttpPeer::serve; the routes hold the world.
HttpPeerRouteTable serviceRoutes(std::shared_ptr<ServiceWorld> world);
// The account, money, allocation and task services' part of it.
HttpPeerRouteTable accountRoutes(std::shared_ptr<ServiceWorld> world);

// The room lists' neighbours: new anchors, search, anchor status, levels,
// contributions, collected rooms, danmaku price and server time.
void addRoomListRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world);
// The older side services: the list service's XML programs, the anchor index,
// the version service, the recommendation files, the popular anchors and the
// room configuration.
void addOlderServiceRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world);
// The image host: JPEG pictures of the rooms ("/pic/hall/<dpic>"), of the
// users' avatars ("/pic/avatar/<id>_<photo>_200*200.jpg" and "_720*720.jpg")
// and of the banners; any other name answers 404.
void addImageRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world);
std::string bannerPicturePath(int bannerId);
// Where the gift pictures are on the image host: "<id>_a_t.png" (still) and
// "<id>_a_p.gif" (animated) under it.
std::string giftPicturePath();
// The web pages: the static web-page host's "service_provision.html" and
// "withdrawals.html" and the banners' "/activity/<id>.html".
void addWebPageRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world);
// The site's pages "r=rankinglist/contribution", "r=giftrec/index", the
// web-page home's "r=site/index" and "r=site/follow" (by "uid") and the vip
// page "r=site/vip"; nothing for another route.
std::optional<HttpPeerReply> sitePage(const ServiceWorld& world, const HttpPeerRequest& request);
// The pay services: App Store receipts (also the older service's), its tier
// queries and the orders of the other pay channels.
void addPayRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world);
// The older platform's account web services on the passport, pay, login and
// client hosts: registration, phone codes, password change, card recharge,
// purchase records, feedback, push tokens, avatar uploads and the passport's
// outside-account logins, each checking its signature; a passport success
// hands out the demo account's credentials of the account server.
void addAccountWebRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world);
// The outside song service: "/V10/Song/Search" (the signature checked, a page
// of the catalogue as Base64 of AES-256-CBC of JSON) and each song's three
// files, made once by ffmpeg and csvmidi and sent with a Content-Length in
// pieces, so a download shows its progress.
void addSongRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world);
// The song service's shared secrets, as the client's built-in settings have them.
inline constexpr const char* kSongSearchPrefix = "VmSongSign";
inline constexpr const char* kSongSearchIv = "VelmoraSongIv-16";
inline constexpr const char* kSongSearchKey = "3k7pq2m9xw4t8z1n6c5h0j2f7r3y9e4a";
// A song of the catalogue: id, title, singer and its files' paths on the peer.
struct CatalogueSong {
    int64_t id;
    std::string name;
    std::string artist;
    std::string songPath;   // vocal recording (MP3)
    std::string musicPath;  // accompaniment (MP3)
    std::string datPath;    // song file (".mdm")
};
const std::vector<CatalogueSong>& songCatalogue();
// Base64 (no line breaks) of AES-256-CBC with PKCS#7 of the text, by OpenSSL.
std::string songReplyCipher(const std::string& plain, const std::string& key = kSongSearchKey,
                            const std::string& iv = kSongSearchIv);
// MD5 of the text as lower-case hex, by OpenSSL: how the services check signatures.
std::string md5Hex(const std::string& text);
// A JSON reply, and a request's whole-number field (nothing when absent or
// not a whole number): what every route reads and answers.
HttpPeerReply jsonReply(const nlohmann::json& body);
std::optional<int64_t> number(const HttpPeerRequest& request, const std::string& name);
// The logged-in caller: "user_id" (or "uid") with the token the login gave.
std::optional<int64_t> caller(const ServiceWorld& world, const HttpPeerRequest& request);
// A user's profile as the login and "getuserinfo.html" replies give it,
// before any edit the account services keep.
nlohmann::json userInfo(const WorldUser& user);
// A live room as the room lists give it (the site's "info" entries).
nlohmann::json roomEntry(const ServiceWorld& world, const WorldRoom& room);

} // namespace peers
