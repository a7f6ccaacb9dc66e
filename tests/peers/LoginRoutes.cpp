#include "peers/LoginRoutes.h"

#include "peers/ServiceRoutes.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <chrono>

namespace peers {

namespace {

using nlohmann::json;

json loginReply(const ServiceWorld& world, const WorldUser& user)
{
    json info = {{"user_id", user.id},   {"nick_nm", user.name},        {"photo_num", user.photoNumber},
                 {"mobile", user.phone}, {"state", 0},                  {"user_intro", ""},
                 {"user_birth", "1990-01-01"}, {"user_sex", 1}};
    return {{"code", 1}, {"msg", ""}, {"data", {{"info", info}, {"token", world.tokenOf(user.id)}}}};
}

// Letters, digits, "-", "." and "_" as they are; the rest as %XX.
std::string urlEscape(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

std::string wechatTokenFor(const std::string& code) { return outsideTokenPrefix("WECHAT") + "access-" + code; }

std::string outsideTokenPrefix(const std::string& loginType)
{
    if (loginType == "QQ")
        return "qq-";
    if (loginType == "WEIBO")
        return "wb-";
    return "wx-";
}

HttpPeerRouteTable loginRoutes(std::shared_ptr<ServiceWorld> world)
{
    HttpPeerRouteTable table;
    const auto route = [&table](std::string method, std::string path,
                                std::function<HttpPeerReply(const HttpPeerRequest&)> handler) {
        table.push_back({std::move(method), std::move(path), {}, std::move(handler)});
    };
    const auto refused = [](const std::string& msg) { return jsonReply({{"code", 0}, {"msg", msg}}); };

    route("POST", "/userinfo/loginauto/time.html", [](const HttpPeerRequest&) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", {{"time", std::to_string(now)}}}});
    });

    // The maker's own account number; the sealed password is taken as given.
    route("GET", "/userinfo/loginmora/login.html", [world, refused](const HttpPeerRequest& r) {
        const std::string text = r.param("user_id");
        int64_t id = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        auto user = error == std::errc() && end == text.data() + text.size() ? world->user(id) : std::nullopt;
        if (!user)
            return refused("No such account");
        if (r.param("pwd").empty())
            return refused("Wrong password");
        return jsonReply(loginReply(*world, *user));
    });

    // An outside account with a token the platform's stand-in gave out and
    // an open id is the demo account; one whose token ends in "-banned" is
    // refused with the service's own code.
    route("POST", "/userinfo/loginthr/login.html", [world, refused](const HttpPeerRequest& r) {
        const std::string kind = r.param("logintype");
        const std::string token = r.param("thrtokey");
        if (token.empty() || r.param("open_id").empty())
            return refused("Missing token");
        if (kind != "QQ" && kind != "WECHAT" && kind != "WEIBO")
            return refused("Unknown login type");
        if (token.rfind(outsideTokenPrefix(kind), 0) != 0)
            return refused("Invalid token");
        if (token.size() > 7 && token.compare(token.size() - 7, 7, "-banned") == 0)
            return jsonReply({{"code", kBannedCode}, {"msg", "该账号已被封禁"}});
        return jsonReply(loginReply(*world, *world->user(ServiceWorld::kAccountId)));
    });

    // WeChat's code exchange answers errors as {"errcode", "errmsg"}. The
    // application's id and secret are a deployment's: here only present.
    route("GET", "/sns/oauth2/access_token", [](const HttpPeerRequest& r) {
        const std::string code = r.param("code");
        if (r.param("grant_type") != "authorization_code" || !r.params.count("appid") || !r.params.count("secret")
            || code.empty()
            || code == "expired")
            return jsonReply({{"errcode", 40029}, {"errmsg", "invalid code"}});
        return jsonReply({{"access_token", wechatTokenFor(code)},
                          {"expires_in", 7200},
                          {"refresh_token", "wx-refresh-" + code},
                          {"openid", "wx-open-" + code},
                          {"scope", "snsapi_userinfo"},
                          {"unionid", "wx-union-" + code}});
    });

    // The vendors' applications as the demo world plays them: the user's
    // scripted answer to an authorization comes back as the URL the vendor's
    // application opens in the client, in each vendor's own form. A WeChat
    // grant is a code for the exchange above; QQ and Weibo hand the token.
    route("GET", "/oauth/authorize", [world](const HttpPeerRequest& r) {
        const std::string vendor = r.param("vendor");
        const std::string appId = r.param("appid");
        if (vendor != "wechat" && vendor != "qq" && vendor != "weibo")
            return HttpPeerReply::text("unknown application", "text/plain", 400);
        const std::string answer = world->outsideAnswer(vendor);
        const std::string grant = "grant-" + std::to_string(world->nextOutsideGrant())
                                  + (answer == "banned" ? "-banned" : "");
        const bool granted = answer == "ok" || answer == "banned";
        if (vendor == "wechat") {
            const int errCode = granted ? 0 : answer == "refuse" ? -4 : answer == "cancel" ? -2 : -1;
            // A WeChat id is its own scheme ("wx" and 16 hex digits).
            const std::string scheme = appId.rfind("wx", 0) == 0 ? appId : "wx" + appId;
            return HttpPeerReply::text(scheme + "://oauth?code=" + (granted ? grant : std::string())
                                       + "&state=" + urlEscape(r.param("state"))
                                       + "&errCode=" + std::to_string(errCode));
        }
        if (vendor == "qq") {
            std::string url = "tencent" + appId + "://qzapp/mqzone/0?result=" + (granted ? std::string("ok") : answer);
            if (granted)
                url += "&access_token=" + outsideTokenPrefix("QQ") + grant + "&openid=qq-open-" + grant;
            return HttpPeerReply::text(url);
        }
        return HttpPeerReply::text("wb" + appId + "://response?kind=auth&statusCode=" + (granted ? "0" : "-1")
                                   + "&access_token=" + (granted ? outsideTokenPrefix("WEIBO") + grant : std::string())
                                   + "&uid=" + (granted ? "7" + std::to_string(world->nextOutsideGrant()) : std::string()));
    });

    for (const char* path : {"/userinfo/stat/client.html", "/userinfo/stat/firstlogin.html"})
        route("GET", path, [](const HttpPeerRequest&) { return jsonReply({{"code", 1}, {"msg", ""}}); });
    route("POST", "/statistics/statistics", [](const HttpPeerRequest&) { return jsonReply({{"ret", 0}}); });
    for (const char* path : {"/interface/clientlog/e.gig", "/extend.php"})
        route("GET", path, [](const HttpPeerRequest&) { return HttpPeerReply::text("1"); });
    return table;
}

} // namespace peers
