// The demo world's web pages, which the app shows in its web page screen:
// the static web-page host's terms and exchange pages, the site's ranking and
// level pages, and the banners' activity pages. Each is a small titled HTML
// page in UTF-8; the activity pages link to an anchor's card through the
// app's own "showuserinfo://" scheme.
#include "peers/ServiceRoutes.h"

#include <cctype>
#include <string>

namespace peers {

namespace {

HttpPeerReply page(const std::string& title, const std::string& body)
{
    return HttpPeerReply::text("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title
                                   + "</title></head><body style=\"font-family:sans-serif;margin:16px\">" + body
                                   + "</body></html>",
                               "text/html; charset=utf-8");
}

std::string nameOf(const ServiceWorld& world, int64_t id)
{
    auto user = world.user(id);
    return user ? user->name : "用户" + std::to_string(id);
}

std::string escapeHtml(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

// Every byte but the unreserved ones as %XX, so the JSON rides in one query value.
std::string escapeQuery(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The site's own home and followed pages: a card per room, each linking to
// the room with its address in "data=", and a link to the vip page.
HttpPeerReply siteHomePage(const ServiceWorld& world, const HttpPeerRequest& request, bool followed)
{
    const int64_t uid = number(request, "uid").value_or(0);
    const std::string base = "http://" + request.header("Host") + "/frontend/web/index.php";
    std::string cards;
    for (const auto& room : world.listedRooms()) {
        if (followed && !world.follows(uid, room.anchorId))
            continue;
        const std::string link = base + "?r=site/room&id=" + std::to_string(room.id)
                                 + "&data=" + escapeQuery(roomEntry(world, room).dump());
        cards += "<li><a href=\"" + escapeHtml(link) + "\">" + escapeHtml(room.title) + "</a> · "
                 + std::to_string(room.audience) + " 人在看</li>";
    }
    if (cards.empty())
        cards = "<li>还没有关注的主播在直播</li>";
    return page(followed ? "关注" : "首页",
                "<p><a href=\"" + base + "?r=site/vip&uid=" + std::to_string(uid) + "\">开通 VIP</a></p><ul>" + cards
                    + "</ul>");
}

} // namespace

std::optional<HttpPeerReply> sitePage(const ServiceWorld& world, const HttpPeerRequest& request)
{
    const std::string route = request.param("r");
    if (route == "site/index" || route == "site/follow")
        return siteHomePage(world, request, route == "site/follow");
    if (route == "site/vip")
        return page("VIP", "<h2>VIP 会员</h2><p>开通 VIP，进房有专属座驾，弹幕更醒目。</p>");
    const int64_t userId = number(request, "user_id").value_or(0);
    if (route == "rankinglist/contribution") {
        // What the givers gave the user: the same 辉晶 the exchange page counts.
        std::string rows;
        int place = 1;
        for (const auto& [giver, amount] : world.contributions(userId)) {
            rows += "<li>" + std::to_string(place) + ". " + nameOf(world, giver) + " — " + std::to_string(amount)
                    + " 辉晶</li>";
            if (++place > 5)
                break;
        }
        if (rows.empty())
            rows = "<li>还没有人为你贡献辉晶</li>";
        return page("辉晶贡献榜", "<h2>" + nameOf(world, userId) + " 的辉晶贡献榜</h2><ol style=\"list-style:none;padding:0\">"
                                     + rows + "</ol>");
    }
    if (route == "giftrec/index")
        return page("等级", "<h2>" + nameOf(world, userId) + " 的等级</h2><p>财富等级 1，魅力等级 1。送出和收到礼物都会升级。</p>");
    return std::nullopt;
}

void addWebPageRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world)
{
    const auto route = [&table](std::string path, std::function<HttpPeerReply(const HttpPeerRequest&)> handler) {
        table.push_back({"GET", std::move(path), {}, std::move(handler)});
    };
    route("/service_provision.html", [](const HttpPeerRequest&) {
        return page("服务条款", "<h2>Velmora 服务条款</h2><p>使用本服务即表示您同意遵守直播规范，"
                                "不发布违法、色情、暴力或侵犯他人权益的内容。</p><p>虚拟货币一经充值不予退还。</p>");
    });
    route("/withdrawals.html", [world](const HttpPeerRequest& r) {
        const int64_t uid = number(r, "uid").value_or(0);
        // The page exchanges 辉晶, what the user earned, not the coins he buys.
        return page("兑换", "<h2>辉晶兑换</h2><p>" + nameOf(*world, uid) + "，您的辉晶："
                               + std::to_string(world->earnings(uid)) + "</p><p>100 辉晶可兑换 1 元。</p>");
    });
    for (int id : ServiceWorld::bannerIds())
        route("/activity/" + std::to_string(id) + ".html", [world, id](const HttpPeerRequest&) {
            constexpr int64_t kAnchor = 2001;
            return page("活动 " + std::to_string(id),
                        "<h2>本周活动 " + std::to_string(id) + "</h2><p>为主播 " + nameOf(*world, kAnchor)
                            + " 送礼，赢取限定徽章。</p><p><a href=\"showuserinfo://" + std::to_string(kAnchor)
                            + "\">查看主播资料</a></p>");
        });
}

} // namespace peers
