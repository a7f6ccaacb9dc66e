// The older platform's account web services of the demo world. The signing
// constants are the client's built-in defaults (the sandbox sets no others).
#include "peers/ServiceRoutes.h"

#include <nlohmann/json.hpp>

namespace peers {

namespace {

// Stands between the password and the account, with bars around it, in the signature of
// "ios_reg_New.php".
const std::string kRegistrationKey = "VELMOR-ACCOUN-TREGI-STER";
// The last part of the password change's signature.
const std::string kPasswordKey = "5f7afa52eef604dc099256139859b22c";
// Stands between the user id and the user name in the purchase record signature.
const std::string kRecordKey = "Velm0ra1-Rec0rdK3-y2aB9c0D-e1F2g3H4";
// Serves two routes: the avatar upload and "clientsso.php".
const std::string kUploadSalt = "velmsalt";
// For the two logins that send their signature as "sign".
const std::string kSaltA = "a3c9e1f07b2d4c6e8f0a1b3c5d7e9f21";
// For the three logins that send it as "chk".
const std::string kSaltB = "b4d0f2a18c3e5d7f9a1b2c4d6e8f0a32";
// What the account server (in world mode) takes for the demo account.
const std::string kAccountPassword = "sandbox-password";

HttpPeerReply passportSuccess()
{
    // Each successful login gets this same account, whichever outside user signed in.
    return jsonReply({{"result", "succ"}, {"user_id", ServiceWorld::kAccountId}, {"user_pwd", kAccountPassword}});
}

HttpPeerReply passportRefusal()
{
    return jsonReply({{"result", "fail"}, {"code", -3}, {"reason", "签名错误"}});
}

// A passport login whose signature is MD5(first + second + salt).
HttpPeerRoute passportLogin(const std::string& method, const std::string& path, std::string first,
                            std::string second, std::string field, std::string salt)
{
    // Captures copies, because the route is used long after the parameters are gone. The parts are
    // joined without separators: user "12" with token "ab" must send the MD5 of "12ab" followed by
    // the salt.
    return {method, path, {}, [=](const HttpPeerRequest& r) {
                return r.param(field) == md5Hex(r.param(first) + r.param(second) + salt) ? passportSuccess()
                                                                                           : passportRefusal();
            }};
}

} // namespace

void addAccountWebRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world)
{
    // Refers to the caller's table, so it is for use inside this function only and no handler may
    // capture it.
    auto route = [&](const std::string& method, const std::string& path,
                     std::function<HttpPeerReply(const HttpPeerRequest&)> handler) {
        table.push_back({method, path, {}, std::move(handler)});
    };
    // The registration service answers in GB18030, as the older services do.
    const auto gbJson = [](const nlohmann::json& body) {
        auto reply = jsonReply(body);
        // Only marks the reply; the body stays as jsonReply built it.
        reply.gb18030 = true;
        return reply;
    };
    // Shared by the three registration routes. It stores nothing, so registering the same account
    // again succeeds again.
    const auto registered = [gbJson](const HttpPeerRequest& r) {
        if (r.param("account").empty() || r.param("password").empty())
            return gbJson({{"code", -1}, {"message", "账号或密码为空"}});
        return gbJson({{"code", 1}, {"message", "注册成功"}});
    };
    route("GET", "/ios_reg_v3.php", registered);
    route("GET", "/ios_reg_2.php", registered);
    route("POST", "/ios_reg_New.php", [registered, gbJson](const HttpPeerRequest& r) {
        // For password "p1" and account "bob" the signed text is "p1|", the key and "|bob". This
        // comes before the check for empty fields, so a wrong signature gets -3 even when the
        // account is empty.
        if (r.param("m") != md5Hex(r.param("password") + "|" + kRegistrationKey + "|" + r.param("account")))
            return gbJson({{"code", -3}, {"message", "签名错误"}});
        return registered(r);
    });
    route("GET", "/ios_mobile_code.php", [](const HttpPeerRequest& r) {
        return r.param("mobile").size() == 11 ? jsonReply({{"code", 1}, {"message", "验证码已发送"}})
                                              : jsonReply({{"code", -1}, {"message", "手机号码不正确"}});
    });
    route("POST", "/api/chkpwd.php", [](const HttpPeerRequest& r) {
        const bool signedRight =
            r.param("m") == md5Hex(r.param("user") + r.param("pw") + r.param("ip") + kPasswordKey);
        // A bad signature and an empty new password both answer "-1". The reply is bare text, not
        // JSON.
        return HttpPeerReply::text(signedRight && !r.param("npw").empty() ? "2" : "-1");
    });
    route("POST", "/phonepay.php", [](const HttpPeerRequest& r) {
        return HttpPeerReply::text(r.param("cardnum").empty() || r.param("cardpwd").empty() ? "-1" : "1");
    });
    route("POST", "/wireRegList.php", [world](const HttpPeerRequest& r) {
        // A wrong signature gets an empty list, which looks the same to the client as having no
        // more records.
        if (r.param("sign") != md5Hex(r.param("userid") + kRecordKey + r.param("username")))
            return jsonReply(nlohmann::json::array());
        // One page of the demo account's card recharges; the cursor ends it.
        if (!r.param("pay_time").empty())
            return jsonReply(nlohmann::json::array());
        // Reached only with an empty "pay_time". A client that sends back the last row's time as
        // its cursor gets an empty list next and stops.
        return jsonReply({{{"money", "30"}, {"pay_time", "2026-11-02 10:15:00"}, {"month", "2026-11"}},
                          {{"money", "50"}, {"pay_time", "2026-12-01 09:00:00"}, {"month", "2026-12"}}});
    });
    route("GET", "/mora/response.api.php", [](const HttpPeerRequest& r) {
        return jsonReply({{"type", r.param("content").empty() ? 2 : 1}});
    });
    route("GET", "/sendkpoint/www/interface/token.api.php",
          [](const HttpPeerRequest&) { return HttpPeerReply::text("ok"); });
    route("POST", "/FlashImageCropper/upload.php", [](const HttpPeerRequest& r) {
        // The size is the body's length in bytes: user 42 sending 1000 bytes as "a.jpg" signs
        // "421000a.jpg" followed by the salt.
        const std::string expected =
            md5Hex(r.param("uid") + std::to_string(r.body.size()) + r.param("name") + kUploadSalt);
        // "size" must match the body as well, so a body cut short is refused by both tests.
        if (r.param("code") != expected || r.param("size") != std::to_string(r.body.size()))
            return HttpPeerReply::text("error");
        // Answers where the picture would lie on the image host; the uploaded bytes are not kept.
        return HttpPeerReply::text("/pic/avatar/" + r.param("name"));
    });
    route("GET", "/weibo/clientsso.php", [](const HttpPeerRequest& r) {
        // This login answers in XML, for the refusal as well as for the success.
        if (r.param("chk") != md5Hex(r.param("username") + r.param("password") + kUploadSalt))
            return HttpPeerReply::text("<?xml version=\"1.0\"?><root><error>签名错误</error></root>", "text/xml");
        return HttpPeerReply::text("<?xml version=\"1.0\"?><root><user_id>" + std::to_string(ServiceWorld::kAccountId) +
                                       "</user_id><password>" + kAccountPassword + "</password></root>",
                                   "text/xml");
    });
    table.push_back(passportLogin("GET", "/weibo/IosApi.php", "velm_uid", "velm_token", "chk", kSaltB));
    table.push_back(passportLogin("GET", "/facebook/faceb_reg.php", "fb_uid", "fb_token", "chk", kSaltB));
    table.push_back(passportLogin("GET", "/qqApp/mInterface.php", "openid", "access_token", "sign", kSaltA));
    table.push_back(passportLogin("POST", "/wechatApp/mInterface.php", "openid", "access_token", "sign", kSaltA));
    route("GET", "/twitter/twitter_reg.php", [](const HttpPeerRequest& r) {
        const std::string token = r.param("token");
        const size_t dash = token.find('-');
        // Only a token is sent here, and the user id is its part before the first dash: "123-abc"
        // signs "123123-abc" followed by the salt. A token without a dash is refused before the
        // split, which would otherwise take the whole token as the id.
        if (dash == std::string::npos || r.param("chk") != md5Hex(token.substr(0, dash) + token + kSaltB))
            return passportRefusal();
        return passportSuccess();
    });
}

} // namespace peers
