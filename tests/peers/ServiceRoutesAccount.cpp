// The account, money, live-room allocation and task services of the demo
// world: profiles in batches, SMS codes, profile edits, the avatar upload
// (whose parts must decode as JPEG of the sizes the service stores), reports,
// the balance's friends in the pay centre (withdrawals), the anchor's
// real-name check, the room allocation program of the list service and the
// task service with the phone-binding programs of the account portal.
#include "peers/ServiceRoutes.h"

#include <turbojpeg.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

namespace peers {

namespace {

// "%XX" as its byte; everything else as it is.
std::string unescapedOnce(const std::string& text)
{
    // A single pass that never looks at its own output again, so "%2541" gives "%41" and not "A".
    // One level of escaping is removed and a percent sign the user typed survives.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound asks for two more characters after the percent sign, so "%4" at the end of the
        // text is copied as it stands. The digit checks keep std::stoi from throwing, and the
        // casts are needed because std::isxdigit is undefined for negative char values, such as
        // UTF-8 bytes where char is signed.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // The result is one byte, not one character: "%E6%89%8B" comes back as three bytes
            // that together form one UTF-8 character.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Moves to the second digit; the loop's own step then goes past it.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

using nlohmann::json;

// The user id alone decides the text: user 42 gets "W42" on each application.
std::string withdrawOrderId(int64_t userId)
{
    std::string id = "W";
    id += std::to_string(userId);
    return id;
}

// What these services remember beyond the shared world.
struct AccountDesk {
    // Guards all the maps below, since handlers run on several threads. It is not recursive: a
    // handler that holds it must not lock it again, and tasksOf expects it to be held already.
    std::mutex lock;
    // The whole "info" object of the last edit; a profile request copies four of its fields and
    // takes the photo number from elsewhere.
    std::map<int64_t, json> profiles;         // edits by user id
    // Kept apart from the edits, so an upload shows even for a user who never edited his profile.
    std::map<int64_t, int32_t> photoNumbers;  // after an avatar upload
    // Each object has "user_name", "user_mobile", "alipay_num" and "idcard", possibly empty;
    // binding again replaces it.
    std::map<int64_t, json> withdrawAccounts; // bound accounts by user id
    // A JSON array for each user, made by the first confirmed application.
    std::map<int64_t, json> withdrawLog;      // applications by user id
    // At most one for each user: a new application overwrites a waiting one, and the confirmation
    // removes it.
    std::map<int64_t, std::string> applied;   // amount waiting for its SMS check
    // Filled by tasksOf when a user is first asked about.
    std::map<int64_t, std::map<int, json>> tasks;  // user id -> task id -> task
};

// Builds the plain code-and-text body. Despite its name it also carries successes: the
// confirmations below pass it code 1.
json refused(int code, const std::string& msg)
{
    return {{"code", code}, {"msg", msg}};
}

HttpPeerReply notLoggedIn()
{
    return jsonReply(refused(-100, "Please log in again"));
}

// Width and height of a JPEG as libjpeg-turbo reads its header; nothing when
// the bytes are no JPEG.
std::optional<std::pair<int, int>> jpegSize(const std::string& bytes)
{
    // The handle belongs to this function, and each path after a successful init has to destroy
    // it.
    tjhandle decoder = tjInitDecompress();
    if (!decoder)
        return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const int failed = tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(bytes.data()),
                                           bytes.size(), &width, &height, &subsampling, &colorspace);
    // Destroyed before the result is examined, so the failure return and the success return both
    // release it.
    tjDestroy(decoder);
    if (failed)
        return std::nullopt;
    return std::make_pair(width, height);
}

// "finish" and "isaward" are the numbers 0 and 1, not booleans: the award route compares them with
// 1, and a JSON true is not equal to 1. The page id is the task id again.
json task(int id, const char* name, int bonus, int finish, int award)
{
    return {{"taskid", id}, {"name", name}, {"bonus", bonus}, {"pageid", id}, {"finish", finish}, {"isaward", award}};
}

// Call with desk.lock held, and use the returned reference only while it stays held, because it
// points into the shared map.
std::map<int, json>& tasksOf(AccountDesk& desk, int64_t user)
{
    auto& tasks = desk.tasks[user];
    // True only at the user's first request, as no route removes a task; later calls find the
    // progress that was made. The ids matter: the phone-binding route marks task 2 by its number.
    if (tasks.empty()) {
        tasks[1] = task(1, "Watch for 10 minutes", 10, 0, 0);
        tasks[2] = task(2, "Bind your phone", 20, 0, 0);
        tasks[3] = task(3, "Send a gift", 5, 0, 0);
    }
    return tasks;
}

} // namespace

HttpPeerRouteTable accountRoutes(std::shared_ptr<ServiceWorld> world)
{
    HttpPeerRouteTable table;
    // Shared by the handlers, which outlive this function. Each call makes a new desk, so two
    // tables built from the same world do not see each other's edits, withdrawals or tasks.
    auto desk = std::make_shared<AccountDesk>();
    // Holds the local table by reference, so it may be used only while the table is being built; a
    // stored handler must not capture it.
    const auto route = [&table](std::string method, std::string path,
                                std::function<HttpPeerReply(const HttpPeerRequest&)> handler) {
        table.push_back({std::move(method), std::move(path), {}, std::move(handler)});
    };
    // A route for the logged-in caller only: anyone else is told to log in again.
    const auto userRoute = [&route, world](std::string method, std::string path,
                                           std::function<HttpPeerReply(int64_t id, const HttpPeerRequest&)> handler) {
        // The stored handler owns copies of the world pointer and of the inner handler. It takes
        // nothing by reference from this function, whose locals are gone when a request arrives.
        route(std::move(method), std::move(path), [world, handler = std::move(handler)](const HttpPeerRequest& r) {
            // The login is settled before the inner handler runs, so handlers registered this way
            // get a valid id and need no check of their own.
            auto id = caller(*world, r);
            return id ? handler(*id, r) : notLoggedIn();
        });
    };

    // The programs that check one thing of the request and answer a code
    // and a text: 1 with the confirmation, or the refusal.
    struct Confirmation {
        const char* method;
        const char* path;
        bool loggedIn;
        // Runs once for each request and may have an effect: the phone check also issues the SMS
        // code.
        std::function<bool(const HttpPeerRequest&)> valid;
        int refusedCode;
        const char* refusal;
        const char* confirmation;
    };
    const Confirmation confirmations[] = {
        {"POST", "/userinfo/identityphone.html", false,
         [world](const HttpPeerRequest& r) {
             // The length is tested before anything is issued, so a refused number leaves no code
             // behind in the world.
             if (r.param("mobile").size() != 11)
                 return false;
             // The withdrawal check at the end of the pay routes later asks the world for the code
             // of the bound phone.
             world->issueSmsCode(r.param("mobile"));
             return true;
         },
         0, "手机号码格式不正确", "验证码已发送"},
        {"POST", "/userinfo/editinfo/repass.html", false,
         [](const HttpPeerRequest& r) { return !r.param("code").empty() && !r.param("password").empty(); }, 0,
         "验证码错误", "密码修改成功"},
        {"POST", "/userinfo/report.html", true,
         [](const HttpPeerRequest& r) { return number(r, "reproted_user_id").has_value(); }, 0, "举报对象不存在",
         "举报成功"},
    };
    for (const auto& c : confirmations) {
        // The entry is copied into the handler, because the array ends with this function. Its
        // text pointers stay valid, as they point to string literals.
        auto answer = [c](const HttpPeerRequest& r) {
            return jsonReply(c.valid(r) ? refused(1, c.confirmation) : refused(c.refusedCode, c.refusal));
        };
        // Both kinds share one answer; the logged-in form only drops the id that userRoute passes.
        if (c.loggedIn)
            userRoute(c.method, c.path, [answer](int64_t, const HttpPeerRequest& r) { return answer(r); });
        else
            route(c.method, c.path, answer);
    }

    userRoute("GET", "/paycenter/applepay/getpay.html", [world](int64_t, const HttpPeerRequest&) {
        // The world supplies both the code and the text, so a day's limit and its message are
        // decided there and not here.
        auto [code, message] = world->dayTotal();
        return jsonReply(refused(code, message));
    });

    userRoute("POST", "/userinfo/getuserinfo/info.html", [world](int64_t, const HttpPeerRequest& r) {
        // An explicit object, so that a list without a known user answers {} in "data" and not
        // null.
        json users = json::object();
        const std::string list = r.param("uid");
        // Walks the comma-separated ids. For "7,x,9" the pieces start at 0, 2 and 4: 7 is looked
        // up, "x" is skipped, 9 is looked up, and the position then becomes 6, past the end.
        for (size_t at = 0; at < list.size();) {
            size_t comma = list.find(',', at);
            // The last id has no comma after it, so the end of the text closes it.
            if (comma == std::string::npos)
                comma = list.size();
            int64_t id = 0;
            auto [end, error] = std::from_chars(list.data() + at, list.data() + comma, id);
            // The whole piece must be a number: "12a" stops early and an empty piece is an error,
            // and both are passed over without failing the batch.
            if (error == std::errc() && end == list.data() + comma) {
                // Unknown ids are simply missing from the reply, and a repeated id writes the same
                // key again. The fields come from the world; the desk's edits are not consulted.
                if (auto user = world->user(id))
                    users[std::to_string(id)] = {{"user_id", user->id},
                                                 {"nick_nm", user->name},
                                                 {"photo_num", user->photoNumber},
                                                 {"user_sex", 1}};
            }
            at = comma + 1;
        }
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", users}});
    });

    // A new phone becomes a new account of its own; a phone with an account
    // is taken.
    route("POST", "/userinfo/reg.html", [world](const HttpPeerRequest& r) {
        const std::string mobile = r.param("mobile");
        // The code only has to be present here; it is not compared with one the world issued.
        if (mobile.size() != 11 || r.param("code").empty() || r.param("password").empty())
            return jsonReply(refused(0, "注册信息不完整"));
        const auto account = world->registerAccount(mobile, r.param("password"));
        if (!account)
            return jsonReply(refused(0, "该手机号已注册"));
        return jsonReply({{"code", 1},
                          {"msg", "注册成功"},
                          {"data", {{"user_id", account->id}, {"token", world->tokenOf(account->id)}, {"mobile", mobile}, {"state", 0}}}});
    });

    // A profile answers what the user last saved and uploaded, so the next
    // refresh of a screen shows the edit.
    route("POST", "/userinfo/getuserinfo.html", [world, desk](const HttpPeerRequest& r) {
        // Only tells whether somebody is logged in. The profile shown is that of "uid", which may
        // be another user.
        if (!caller(*world, r))
            return notLoggedIn();
        auto target = number(r, "uid");
        auto user = target ? world->user(*target) : std::nullopt;
        if (!user)
            return jsonReply(refused(0, "No such user"));
        // Starts from the world's profile; the saved edit and then the uploaded photo number are
        // laid over it.
        json info = userInfo(*user);
        std::lock_guard lock(desk->lock);
        // The edit route writes all four keys each time, so each lookup finds a value.
        if (auto edit = desk->profiles.find(user->id); edit != desk->profiles.end())
            for (const char* key : {"nick_nm", "user_intro", "user_sex", "user_birth"})
                info[key] = edit->second[key];
        // Taken from the uploads and not from the edit, which holds the number of its own time:
        // with 3 saved in the edit and 4 uploaded later, the reply says 4.
        if (auto photo = desk->photoNumbers.find(user->id); photo != desk->photoNumbers.end())
            info["photo_num"] = photo->second;
        // The profile fields lie in "data" itself (a login reply nests them in "info").
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", info}});
    });

    userRoute("POST", "/userinfo/editinfo.html", [world, desk](int64_t id, const HttpPeerRequest& r) {
        // A caller the world has no user record for still gets an edit, starting from an empty
        // one.
        auto user = world->user(id).value_or(WorldUser{id, "", 0, ""});
        {
            // The braces end this lock before the second one below; keeping it until then would
            // lock the same mutex twice on one thread.
            std::lock_guard lock(desk->lock);
            if (auto photo = desk->photoNumbers.find(id); photo != desk->photoNumbers.end())
                user.photoNumber = static_cast<uint16_t>(photo->second);
        }
        // The client escapes its texts once more than the form does: the
        // service keeps and answers them as typed.
        json info = {{"user_id", id},
                     {"nick_nm", unescapedOnce(r.param("nick_nm"))},
                     {"photo_num", user.photoNumber},
                     {"state", 1},
                     {"user_intro", unescapedOnce(r.param("user_intro"))},
                     {"user_sex", r.param("user_sex") == "0" ? 0 : 1},
                     {"user_birth", r.param("user_birth")}};
        std::lock_guard lock(desk->lock);
        // Replaces the earlier edit whole, so an empty field overwrites a saved text. A sex other
        // than "0" has been stored as 1.
        desk->profiles[id] = info;
        return jsonReply({{"code", 1}, {"msg", "修改成功"}, {"data", {{"info", info}, {"token", world->tokenOf(id)}}}});
    });

    // The avatar: the user and the small copy's size in the query, the
    // token as a field, two JPEG parts.
    route("POST", "/userinfo/upload/avatar.html", [world, desk](const HttpPeerRequest& r) {
        auto id = number(r, "user_id");
        const auto* token = r.part("token");
        // The order matters: a missing id or token part has to end the test before either is
        // dereferenced.
        if (!id || !token || token->content != world->tokenOf(*id))
            return notLoggedIn();
        const auto* big = r.part("big");
        const auto* small = r.part("small");
        const auto bigSize = big ? jpegSize(big->content) : std::nullopt;
        const auto smallSize = small ? jpegSize(small->content) : std::nullopt;
        // A missing part, bytes that are no JPEG and a wrong size all end in this refusal. The big
        // picture must be exactly 720 by 720 and the small one exactly 200 by 200.
        if (!bigSize || !smallSize || *bigSize != std::make_pair(720, 720) || *smallSize != std::make_pair(200, 200))
            return jsonReply(refused(0, "图片格式不正确"));
        // Bytes of the small copy, not pixels. An absent "size" is an empty optional, which equals
        // no number, so it is refused too.
        if (number(r, "size") != static_cast<int64_t>(small->content.size()))
            return jsonReply(refused(0, "图片大小不符"));
        const std::string name = r.param("name");
        const std::string prefix = std::to_string(*id) + "_";
        int32_t photo = 0;
        // Searching backwards from position 0 tests the start of the name only, and it comes first
        // so that the digits are read from inside the text. For user 42, "42_7_200*200.jpg" gives
        // photo 7: reading stops at the first character that is no digit. "42_.jpg" has no digit
        // and is refused.
        if (name.rfind(prefix, 0) != 0
            || std::from_chars(name.data() + prefix.size(), name.data() + name.size(), photo).ec != std::errc())
            return jsonReply(refused(0, "文件名不正确"));
        // The pictures are handed over before the new number is recorded, so a profile request on
        // another thread does not name a photo that was not yet stored.
        world->storeAvatar(*id, photo, small->content, big->content);
        std::lock_guard lock(desk->lock);
        desk->photoNumbers[*id] = photo;
        return jsonReply({{"code", 1}, {"msg", "上传成功"}, {"data", {{"photo_num", photo}}}});
    });

    userRoute("POST", "/userinfo/realinfo/index.html", [](int64_t, const HttpPeerRequest& r) {
        // Nothing is kept from this check; the reply gives back the mobile number that was sent.
        if (r.param("vcode").empty())
            return jsonReply(refused(0, "验证码错误"));
        return jsonReply({{"code", 1}, {"msg", "认证成功"}, {"data", {{"mobile", r.param("user_mobile")}}}});
    });

    // Withdrawals: an account must be bound before an application.
    // The earnings: ten of the currency make a yuan; "state" 1 once an account is bound.
    userRoute("POST", "/paycenter/withdrawcash/index.html", [world, desk](int64_t id, const HttpPeerRequest&) {
        // What an anchor withdraws is what he earned, not his coins.
        const int64_t balance = world->earnings(id);
        bool bound = false;
        {
            // Held just for the lookup; the reply is built after it is released.
            std::lock_guard lock(desk->lock);
            bound = desk->withdrawAccounts.count(id) > 0;
        }
        const auto yuan = [](int64_t amount) {
            char text[32];
            // Two decimals always: 125 becomes "12.50". The buffer has room for the largest 64-bit
            // amount.
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(amount) / 10.0);
            return std::string(text);
        };
        return jsonReply({{"code", 1},
                          {"msg", ""},
                          {"data",
                           {{"info",
                             {{"myVirtualIn", balance}, {"myVirtualOut", balance}, {"myMoney", yuan(balance)},
                              {"myMoneyIn", yuan(balance)}, {"myMoneyOut", yuan(balance)},
                              {"myVirtualMoney", balance}, {"state", bound ? 1 : 2}}}}}});
    });
    userRoute("POST", "/paycenter/withdrawcash/commit.html", [desk](int64_t id, const HttpPeerRequest& r) {
        std::lock_guard lock(desk->lock);
        // The three refusals have codes of their own, so the client can tell which piece is
        // missing: -300 for no account, -320 for no Alipay number, -340 for no identity card.
        auto account = desk->withdrawAccounts.find(id);
        if (account == desk->withdrawAccounts.end())
            return jsonReply(refused(-300, "未绑定提现账户"));
        // The binding route stores its fields even when they are empty, so the test is for an
        // empty text and not for an absent key.
        if (account->second.value("alipay_num", "").empty())
            return jsonReply(refused(-320, "未绑定支付宝"));
        if (account->second.value("idcard", "").empty())
            return jsonReply(refused(-340, "未填写身份证"));
        // Kept as the text the client sent. It is only a waiting application: the log gets it
        // after the SMS check.
        desk->applied[id] = r.param("money");
        // Names the bound phone but issues no code; that happens in "identityphone.html".
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", {{"info", {{"mobile_num", account->second["user_mobile"]}}}}}});
    });
    userRoute("POST", "/paycenter/withdrawuser/index.html", [desk](int64_t id, const HttpPeerRequest&) {
        std::lock_guard lock(desk->lock);
        auto account = desk->withdrawAccounts.find(id);
        if (account == desk->withdrawAccounts.end())
            return jsonReply(refused(0, "未绑定提现账户"));
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", {{"info", account->second}}}});
    });
    userRoute("POST", "/paycenter/withdrawuser/commit.html", [desk](int64_t id, const HttpPeerRequest& r) {
        if (r.param("vcode").empty())
            return jsonReply(refused(0, "验证码错误"));
        json account = json::object();
        // All four keys are written whatever was sent; the application route relies on
        // "user_mobile" being there.
        for (const char* key : {"user_name", "user_mobile", "alipay_num", "idcard"})
            account[key] = r.param(key);
        std::lock_guard lock(desk->lock);
        desk->withdrawAccounts[id] = account;
        return jsonReply({{"code", 1}, {"msg", "绑定成功"}, {"data", {{"info", account}}}});
    });
    userRoute("POST", "/paycenter/withdrawlog/log.html", [desk](int64_t id, const HttpPeerRequest&) {
        std::lock_guard lock(desk->lock);
        // A find and not an index, so that asking does not create an empty log; a user without a
        // confirmed application gets -300.
        auto log = desk->withdrawLog.find(id);
        if (log == desk->withdrawLog.end())
            return jsonReply(refused(-300, "暂无记录"));
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", {{"info", log->second}}}});
    });
    // The SMS check: the code last sent to the bound phone confirms the
    // application, which then waits for review in the log.
    userRoute("POST", "/paycenter/withdrawcom/success.html", [world, desk](int64_t id, const HttpPeerRequest& r) {
        std::lock_guard lock(desk->lock);
        auto account = desk->withdrawAccounts.find(id);
        auto applied = desk->applied.find(id);
        // The order is bind, apply, confirm; if either earlier step is missing, there is nothing
        // to confirm.
        if (account == desk->withdrawAccounts.end() || applied == desk->applied.end())
            return jsonReply(refused(0, "请先申请提现"));
        const auto code = world->smsCode(account->second.value("user_mobile", ""));
        // An empty entry, a phone without an issued code and a wrong code are refused alike. The
        // waiting amount stays, so the user can try again.
        if (r.param("vcode").empty() || !code || r.param("vcode") != *code)
            return jsonReply(refused(0, "验证码错误"));
        // The first entry turns the new null value into an array. The amount logged is the one
        // applied for, while the reply repeats the request's "inputMoney".
        desk->withdrawLog[id].push_back({{"money", applied->second}, {"time", "2026-01-01 12:00:00"},
                                          {"status", 0}, {"order_id", withdrawOrderId(id)}});
        // Comes after the log entry, which still reads the amount through this iterator. With it
        // gone, a repeated confirmation is refused and logs nothing twice.
        desk->applied.erase(applied);
        return jsonReply({{"code", 1}, {"msg", "提现申请已提交"}, {"data", {{"info", {{"money", r.param("inputMoney")}}}}}});
    });
    userRoute("POST", "/paycenter/withdrawcash/remain.html", [world](int64_t id, const HttpPeerRequest&) {
        // Counts the coin balance, where the withdrawal page counts earnings, and answers a number
        // instead of text: 125 coins give 12.5.
        return jsonReply({{"code", 1}, {"msg", ""}, {"data", static_cast<double>(world->balance(id)) / 10.0}});
    });

    // The allocation program reads the anchor's record from "info" and
    // answers the room with the room server that carries it.
    route("GET", "/cgi-bin/allocate_room.fcgi", [world](const HttpPeerRequest& r) {
        // Parsing without exceptions: bad JSON gives a discarded value, which is no object and so
        // falls into the "bad record" reply.
        const json record = json::parse(r.param("info"), nullptr, false);
        // Each test protects the next one, since indexing a missing key of a const json is
        // undefined.
        if (!record.is_object() || !record.contains("anchorid") || !record["anchorid"].is_number_integer())
            return jsonReply({{"ret", -2}, {"msg", "bad record"}});
        const int64_t anchor = record["anchorid"].get<int64_t>();
        // A token of another JSON type is merely unequal and gets the same -1; -2 is kept for
        // records that cannot be read.
        if (!record.contains("token") || record["token"] != world->tokenOf(anchor))
            return jsonReply({{"ret", -1}, {"msg", "token"}});
        return jsonReply({{"ret", 0},
                          {"roomid", ServiceWorld::liveRoomOf(anchor)},
                          {"anchorid", anchor},
                          {"title", record.value("anchortitle", "")},
                          {"ip", json::array({{{"ip", world->roomServerHost()},
                                               {"port", world->roomServerPort()},
                                               {"isp", 0}}})}});
    });

    // The task service answers every request with the user it was for.
    route("POST", "/taskservice/querytask", [desk](const HttpPeerRequest& r) {
        // A request without a usable "uid" counts as user 0, who has tasks like anyone else.
        auto uid = number(r, "uid").value_or(0);
        std::lock_guard lock(desk->lock);
        json data = json::array();
        // The map is sorted by id, so the tasks come out as 1, 2, 3.
        for (const auto& [id, t] : tasksOf(*desk, uid))
            data.push_back(t);
        return jsonReply({{"uid", uid}, {"data", data}});
    });
    route("POST", "/taskservice/taskreport", [desk](const HttpPeerRequest& r) {
        auto uid = number(r, "uid").value_or(0);
        auto taskId = number(r, "taskid").value_or(0);
        std::lock_guard lock(desk->lock);
        auto& tasks = tasksOf(*desk, uid);
        // Checked before the index below, which would otherwise add an empty task under the
        // unknown id.
        if (!tasks.count(static_cast<int>(taskId)))
            return jsonReply({{"uid", uid}, {"retcode", 0}, {"taskid", taskId}});
        // Reporting again changes nothing, and "isaward" keeps its value, so a collected award
        // stays collected.
        tasks[static_cast<int>(taskId)]["finish"] = 1;
        return jsonReply({{"uid", uid}, {"retcode", 1}, {"taskid", taskId}});
    });
    route("POST", "/taskservice/getaward", [desk](const HttpPeerRequest& r) {
        auto uid = number(r, "uid").value_or(0);
        auto taskId = number(r, "taskid").value_or(0);
        std::lock_guard lock(desk->lock);
        auto& tasks = tasksOf(*desk, uid);
        auto it = tasks.find(static_cast<int>(taskId));
        // An unknown task, an unfinished one and a "pwd" that is not 32 characters long share this
        // refusal; of "pwd" only the length is looked at.
        if (it == tasks.end() || it->second["finish"] != 1 || r.param("pwd").size() != 32)
            return jsonReply({{"uid", uid}, {"retcode", 0}, {"retmsg", "任务未完成"}, {"taskid", taskId}});
        // Tested after the finish, so the results follow the task's life: 0 before it is finished,
        // 1 for the first claim and 2 for each later one.
        if (it->second["isaward"] == 1)
            return jsonReply({{"uid", uid}, {"retcode", 2}, {"retmsg", "奖励已领取"}, {"taskid", taskId}});
        it->second["isaward"] = 1;
        return jsonReply({{"uid", uid}, {"retcode", 1}, {"retmsg", "领取成功"}, {"taskid", taskId}});
    });
    route("POST", "/taskservice/querydays", [](const HttpPeerRequest& r) {
        auto uid = number(r, "uid").value_or(0);
        json data = json::array();
        // The same week for every user: day 0 is finished and awarded with bonus 10, day 1 is
        // finished but not awarded with 20, and days 2 to 6 are open with 30 to 70.
        for (int day = 0; day < 7; ++day)
            data.push_back({{"finish", day < 2 ? 1 : 0}, {"isaward", day < 1 ? 1 : 0}, {"bonus", 10 * (day + 1)}});
        return jsonReply({{"uid", uid}, {"data", data}});
    });
    route("POST", "/IosCheckVcode.php", [desk](const HttpPeerRequest& r) {
        if (r.param("vcode").empty() || r.param("phone").size() != 11)
            return jsonReply({{"code", 0}, {"message", "验证码错误"}});
        auto uid = number(r, "user_id").value_or(0);
        std::lock_guard lock(desk->lock);
        // tasksOf has filled in task 2 before the index, so this marks the existing "Bind your
        // phone" task, and its award can then be claimed.
        tasksOf(*desk, uid)[2]["finish"] = 1;
        return jsonReply({{"code", 1}, {"message", "绑定成功"}});
    });
    route("POST", "/ios_send_msg.php", [](const HttpPeerRequest& r) {
        // Answers by the length alone and issues no code in the world, unlike
        // "identityphone.html".
        if (r.param("phone_input").size() != 11)
            return jsonReply({{"code", 0}, {"message", "手机号码格式不正确"}});
        return jsonReply({{"code", 1}, {"message", "验证码已发送"}});
    });
    return table;
}

} // namespace peers
