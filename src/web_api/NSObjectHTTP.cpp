/*
 * Turns a url and JSON parameters into a query, form, JSON or multipart request, sends it and
 * hands the checked reply to a success or a failure block. The senders meet in start, which lists
 * the operation and ties its answer to this object and, unless told otherwise, to the user's
 * session. finished then checks the reply, strips its nulls and lets a code of -100 end the login.
 * Failures are called straight from there, while a success is posted to the main loop and arrives
 * one step later. The list of running requests sits in a shared State behind a lock, since
 * requests can end after their sender.
 */
#include "web_api/NSObjectHTTP.h"

#include "web_api/NSObjectXX.h"
#include "web_api/NSUserDefaultsUserInfo.h"
#include "web_api/ReplyReading.h"
#include "web_api/VMAppShellLink.h"

#include "foundation/WQDigest.h"
#include "foundation/WQSystem.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/UserSession.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

// Shared, so that a request that ends late can find out through a weak pointer whether the list
// still exists. The lock guards the flag and the list.
struct NSObjectHTTP::State {
    std::mutex lock;
    bool outlivesSession = false;
    std::vector<HTTPOperation> operations;  // in flight
};

namespace {

// Atomic because the thread that sends a request reads it while another may set it.
std::atomic<int64_t> g_timeoutMs{std::chrono::milliseconds(NSObjectHTTP::kTimeout).count()};

std::chrono::milliseconds requestTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

// A parameter value as form text: numbers and booleans as JSON writes them.
std::optional<std::string> formText(const nlohmann::json& value)
{
    // Taken raw, since dump() would put quotation marks around it. 12 becomes "12" and true
    // becomes "true" by the branch below.
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number() || value.is_boolean())
        return value.dump();
    // Null, arrays and objects have no form text. One such value makes formFields refuse the whole
    // set, and the request is not sent.
    return std::nullopt;
}

// An empty list and no list differ: null parameters give an empty list and the request goes out,
// nullopt means they cannot be written. {"page":2,"q":"a"} gives page=2 and q=a; {"page":null}
// gives nullopt.
std::optional<platform::HttpFields> formFields(const nlohmann::json& params)
{
    platform::HttpFields fields;
    if (params.is_null())
        return fields;
    if (!params.is_object())
        return std::nullopt;
    for (const auto& [key, value] : params.items()) {
        auto text = formText(value);
        if (!text)
            return std::nullopt;
        fields.emplace_back(key, std::move(*text));
    }
    return fields;
}

// Only the form of the reply that callers may read in a log: bodies at debug level.
void logStart(int64_t tag, const platform::HttpRequest& request)
{
    VLOG_INFO("******************************请求开始(%lld)******************************", static_cast<long long>(tag));
    VLOG_INFO("请求地址:%s", request.url.c_str());
    std::string headers;
    for (const auto& [name, value] : request.headers)
        headers += name + ": " + value + "\n";
    VLOG_DEBUG("请求头信息:%s", headers.c_str());
    // As sent: unescaped, a secret holding "&" or "=" would slip past the masking.
    VLOG_DEBUG("请求内容:%s", request.body.bytes.c_str());
}

void logEnd(int64_t tag, const platform::HttpResponse& response, std::chrono::steady_clock::time_point started,
            const std::optional<NSErrorHTTP>& error)
{
    std::string headers;
    for (const auto& [name, value] : response.headers)
        headers += name + ": " + value + "\n";
    VLOG_DEBUG("响应头信息:%s", headers.c_str());
    // The body is a run of bytes without a closing zero, so its length has to bound the print.
    VLOG_DEBUG("响应内容:%.*s", static_cast<int>(response.body.size()),
               reinterpret_cast<const char*>(response.body.data()));
    if (error)
        VLOG_INFO("响应错误:%s", error->localizedDescription.c_str());
    // Measured on the steady clock, which a change of the system time doesn't move.
    VLOG_INFO("请求用时:%f", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    VLOG_INFO("******************************请求完成(%lld)******************************\n\n\n",
              static_cast<long long>(tag));
}

// Brings the header to a form that can be compared: "Text/HTML; charset=utf-8" becomes
// "text/html". Without a semicolon find answers npos and the whole value is kept; without the
// header the result is empty.
std::string mimeType(const platform::HttpResponse& response)
{
    std::string type = response.header("Content-Type").value_or("");
    type = type.substr(0, type.find(';'));
    // The characters are taken as unsigned because isspace and tolower are undefined for negative
    // values, which a plain char above 127 can be.
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }), type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

// Both parts are needed to count as a login. start stores the pair and finished compares it, so
// the same user with a new token is a different login.
std::optional<std::pair<std::string, std::string>> currentLogin()
{
    auto id = NSObjectXX::loggedInIdString();
    auto token = NSObjectXX::loggedInToken();
    if (!id || !token)
        return std::nullopt;
    return std::make_pair(*id, *token);
}

// The service ended this login ("code" -100): log out, first tab, and unless
// the login screen was already the root, the notice, a new login root and the
// alert. The session's screens end as on the settings' log-out, whichever
// way it goes, and so does the progress indicator over them. Answers whether
// the caller still hears the reply.
bool forcedLogout()
{
    // Comes before the shell's steps, so the screens they bring up already find nobody logged in.
    NSObjectXX::logout();
    auto shell = VMAppShellLink::shared();
    // Asked before the tab is selected: the home tab, appearing without a
    // login, opens the login gate itself, and that must not pass for a login
    // screen that was up before (the room would miss its notice).
    const bool loginWasRoot = shell && shell->loginScreenIsRoot();
    if (shell) {
        shell->selectFirstTab();
        // The wait a screen of the session put up ends with the session: the
        // answer it waits for reaches none of its screens now.
        shell->dismissProgress();
    }
    if (loginWasRoot) {
        if (shell)
            shell->endSession();
        // finished turns this answer into a -100 failure for the caller.
        return false;
    }
    // The notice first: the room hears it and leaves on its own road.
    platform::NotificationCenter::defaultCenter().post("LOGOUT_NOTIFICATION");
    if (shell) {
        shell->endSession();
        shell->showLoginScreenAsRoot();
        shell->showAlert("提示", "您的账号已在别处登录~~!!", "确定");
    }
    // Reached without a shell as well: the log-out and the notice need none, and the caller still
    // gets the reply.
    return true;
}

} // namespace

NSObjectHTTP::NSObjectHTTP()
    : m_state(std::make_shared<State>())
{
}

NSObjectHTTP::~NSObjectHTTP()
{
    // Before the cancels: a cancelled request's completion must find the
    // sender gone.
    m_scope.invalidate();
    // The list is emptied under the lock and cancelled outside it. A cancel that completes at once
    // runs the clean-up from start, which takes the same lock and would wait for itself.
    std::vector<HTTPOperation> operations;
    {
        std::lock_guard lock(m_state->lock);
        operations.swap(m_state->operations);
    }
    for (const auto& operation : operations) {
        if (operation->task)
            operation->task->cancel();
    }
}

// "Dictionary" puts the parameters in the url's query and adds no session headers.
HTTPOperation NSObjectHTTP::GET(const std::string& url, const nlohmann::json& params, int64_t tag, bool https,
                                HTTPSuccessBlock success, HTTPFailureBlock failure)
{
    return HTTP(url, params, "GET", tag, https, "Dictionary", std::move(success), std::move(failure));
}

// "Json" writes the parameters as a JSON body and sends the session cookie and, if there is one,
// the token with it.
HTTPOperation NSObjectHTTP::POST(const std::string& url, const nlohmann::json& params, int64_t tag, bool https,
                                 HTTPSuccessBlock success, HTTPFailureBlock failure)
{
    return HTTP(url, params, "POST", tag, https, "Json", std::move(success), std::move(failure));
}

// The parameters go as a form body, without the session headers of POST.
HTTPOperation NSObjectHTTP::POSTDictionary(const std::string& url, const nlohmann::json& params, int64_t tag, bool,
                                           HTTPSuccessBlock success, HTTPFailureBlock failure)
{
    return HTTP(url, params, "POST", tag, true, "Dictionary", std::move(success), std::move(failure));
}

// Calls send directly because HTTP passes false for changesState, and this request has to carry
// true.
HTTPOperation NSObjectHTTP::GETChangingState(const std::string& url, const nlohmann::json& params, int64_t tag,
                                             HTTPSuccessBlock success, HTTPFailureBlock failure)
{
    return send(url, params, "GET", tag, "Dictionary", true, std::move(success), std::move(failure));
}

HTTPOperation NSObjectHTTP::HTTP(const std::string& url, const nlohmann::json& params, const std::string& method,
                                 int64_t tag, bool, const std::string& requestType, HTTPSuccessBlock success,
                                 HTTPFailureBlock failure)
{
    return send(url, params, method, tag, requestType, false, std::move(success), std::move(failure));
}

// Builds the request in one of two layouts and starts it. built begins false for an empty url and
// turns false when a parameter cannot be written, so these cases share one failure branch and
// nothing is sent.
HTTPOperation NSObjectHTTP::send(const std::string& url, const nlohmann::json& params, const std::string& method,
                                 int64_t tag, const std::string& requestType, bool changesState,
                                 HTTPSuccessBlock success, HTTPFailureBlock failure)
{
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = requestTimeout();
    bool built = !url.empty();
    if (built && requestType == "Dictionary") {
        auto fields = formFields(params);
        built = fields.has_value();
        if (built && method == "GET") {
            request = platform::HttpRequest::get(url, *fields);
            // Set a second time because get() answers a new request, which replaced the one
            // carrying the time-out.
            request.timeout = requestTimeout();
        } else if (built && !fields->empty()) {
            // A POST without fields skips this and goes out with neither a body nor a content
            // type.
            request.body.kind = platform::HttpBody::Kind::Bytes;
            request.body.bytes = platform::HttpRequest::formEncode(*fields);
            request.body.contentType = "application/x-www-form-urlencoded; charset=utf-8";
        }
    } else if (built) {
        // Read at sending time, so a request uses the session and token stored at that moment.
        const auto session = NSUserDefaultsUserInfo::getSession();
        request.headers.emplace_back("Cookie", "SESSION=" + session.value_or("(null)"));
        request.headers.emplace_back("Collection", "keep-alive");
        if (auto token = NSUserDefaultsUserInfo::getPacketToken())
            request.headers.emplace_back("X-Auth-Token", *token);
        try {
            if (method == "GET") {
                auto fields = formFields(params);
                built = fields.has_value();
                // Takes over just the url from the request that get() builds; assigning all of it
                // would lose the headers added above.
                if (built)
                    request.url = platform::HttpRequest::get(url, *fields).url;
            } else if (!params.is_null()) {
                // Null parameters leave the request without a body, while an empty object is sent
                // as {}.
                request.body.kind = platform::HttpBody::Kind::Bytes;
                request.body.bytes = params.dump();
                request.body.contentType = "application/json";
            }
        } catch (const nlohmann::json::exception&) {
            built = false;  // text that is not UTF-8 cannot be written as JSON
        }
    }
    if (!built) {
        VLOG_INFO("******************************请求开始(%lld)******************************", static_cast<long long>(tag));
        VLOG_INFO("请求出错:%s", "parameters cannot be written");
        VLOG_INFO("******************************请求完成(%lld)******************************\n\n\n", static_cast<long long>(tag));
        // Called before send returns, with no operation, because none was made. A caller must be
        // ready for its failure block to run inside its own call.
        if (failure)
            failure(nullptr, NSErrorHTTP::reqeustError(-1, "请求失败"));
        return nullptr;
    }
    // Set last, since the GET branch replaces the whole request and would wipe an earlier value.
    request.changesState = changesState;
    return start(std::move(request), tag, std::move(success), std::move(failure));
}

namespace {

// Fills out with the fields as parts, followed by the block's own work on that list. The operation
// returned is just a sign of success: callers test it for null and drop it, and start makes the
// one that is used. Null means a parameter had no text form, and out is then untouched.
HTTPOperation multipart(const std::string& url, const nlohmann::json& params, HTTPBodyPartBlock bodyPart,
                        platform::HttpRequest& out)
{
    auto fields = formFields(params);
    if (!fields)
        return nullptr;
    std::vector<platform::HttpMultipartPart> parts;
    for (auto& [name, value] : *fields)
        parts.push_back({name, value, {}, {}});
    // Runs after the fields are in, so the block receives a list that already holds them.
    if (bodyPart)
        bodyPart(parts);
    out = platform::HttpRequest::postMultipart(url, std::move(parts));
    return std::make_shared<HTTPRequestOperation>();
}

} // namespace

HTTPOperation NSObjectHTTP::POSTBodyPart(const std::string& url, const nlohmann::json& params, int64_t tag,
                                         HTTPBodyPartBlock bodyPart, HTTPSuccessBlock success,
                                         HTTPFailureBlock failure)
{
    platform::HttpRequest request;
    if (!multipart(url, params, std::move(bodyPart), request)) {
        if (failure)
            failure(nullptr, NSErrorHTTP::reqeustError(-1, "请求失败"));
        return nullptr;
    }
    // The headers and the time-out follow multipart, which assigns the whole request and would
    // wipe them.
    const auto session = NSUserDefaultsUserInfo::getSession();
    request.headers.emplace_back("Cookie", "SESSION=" + session.value_or("(null)"));
    request.headers.emplace_back("Collection", "keep-alive");
    if (auto token = NSUserDefaultsUserInfo::getPacketToken())
        request.headers.emplace_back("X-Auth-Token", *token);
    request.timeout = requestTimeout();
    return start(std::move(request), tag, std::move(success), std::move(failure));
}

// Like POSTBodyPart, but sends neither the session cookie nor the token.
HTTPOperation NSObjectHTTP::POSTDictionaryBodyPart(const std::string& url, const nlohmann::json& params, int64_t tag,
                                                   HTTPBodyPartBlock bodyPart, HTTPSuccessBlock success,
                                                   HTTPFailureBlock failure)
{
    platform::HttpRequest request;
    if (!multipart(url, params, std::move(bodyPart), request)) {
        if (failure)
            failure(nullptr, NSErrorHTTP::reqeustError(-1, "请求失败"));
        return nullptr;
    }
    request.timeout = requestTimeout();
    return start(std::move(request), tag, std::move(success), std::move(failure));
}

// Registers the request, wraps its answer and hands it to the client. The wrapping has three
// layers: delivered stores the response and clears the list entry, answer runs finished while the
// sender exists, and the outer one ties both to the session or frees them from it.
HTTPOperation NSObjectHTTP::start(platform::HttpRequest request, int64_t tag, HTTPSuccessBlock success,
                                  HTTPFailureBlock failure)
{
    auto operation = std::make_shared<HTTPRequestOperation>();
    operation->tag = tag;
    // A copy stays with the operation for its callers, since the request itself is moved into the
    // client below.
    operation->request = request;
    // The login as it is at sending. finished compares it with the one at the answer, to tell
    // whether a -100 still speaks of whoever is logged in then.
    operation->login = currentLogin();
    const auto started = std::chrono::steady_clock::now();
    logStart(tag, request);
    bool outlivesSession = false;
    {
        // Listed before it is sent, since the answer may come before send returns and must find
        // its entry to remove. The flag is read once under the same lock, so a later change leaves
        // this request as it is.
        std::lock_guard lock(m_state->lock);
        m_state->operations.push_back(operation);
        outlivesSession = m_state->outlivesSession;
    }
    // Weak, so that a request still running doesn't keep the list alive after its sender.
    std::weak_ptr<State> weakState = m_state;
    // Out of the sender's list once, before any of its callers hears the
    // answer, or when the client lets go of an answer it dropped.
    std::shared_ptr<void> listed(nullptr, [weakState, operation](void*) {
        // Runs when the last copy of listed goes. A shared_ptr made with a deleter calls it even
        // for a null pointer, so no real object is needed.
        if (auto state = weakState.lock()) {
            std::lock_guard lock(state->lock);
            std::erase(state->operations, operation);
        }
    });
    // Runs a given function only while the sender exists. finished needs it for the success block,
    // which it posts and which therefore meets a later moment than the check around answer.
    WhileHere whileHere = m_scope.bind([](const std::function<void()>& fn) { fn(); });
    // Captures no this: what finished needs is handed over by value, so the call doesn't depend on
    // the sender's members.
    auto answer = m_scope.bind([operation, started, outlivesSession, whileHere, success = std::move(success),
                                failure = std::move(failure)] {
        finished(operation, started, outlivesSession, success, failure, whileHere);
    });
    auto delivered = [operation, listed = std::move(listed),
                      answer = std::move(answer)](platform::HttpResponse& response) mutable {
        // Must come before answer, because finished reads the response from the operation.
        operation->response = std::move(response);
        listed.reset();
        answer();
    };
    using Completion = platform::HttpClient::Completion;
    auto task = platform::HttpClient::shared().send(
        std::move(request),
        outlivesSession ? Completion(platform::sessionFree(std::move(delivered)))
                        : Completion(platform::UserSession::bound(std::move(delivered))));
    std::lock_guard lock(m_state->lock);
    operation->task = std::move(task);
    return operation;
}

// A text that cannot be parsed, or is nested beyond the limit, gives a discarded value. That keeps
// it apart from the valid reply null, which parses to a null value.
nlohmann::json NSObjectHTTP::parseReply(std::string_view text)
{
    auto value = platform::parseJson(text, kMaxReplyDepth);
    return value ? std::move(*value) : nlohmann::json(nlohmann::json::value_t::discarded);
}

// Answers either a value or an error. The first test that fails decides: a transport failure, then
// the status, the type and the parsing. A 500 with a JSON body is thus -1011, and its body is not
// read.
NSObjectHTTP::Checked NSObjectHTTP::checkReply(const platform::HttpResponse& response)
{
    Checked checked;
    if (response.error) {
        checked.error = NSErrorHTTP::fromTransport(response.error);
        return checked;
    }
    if (response.status < 200 || response.status > 299) {
        checked.error = NSErrorHTTP{NSErrorHTTP::kURLDomain, -1011, {}};
        checked.error->localizedDescription = checked.error->errorMessage();
        return checked;
    }
    const std::string type = mimeType(response);
    // An html type passes here, but the text must still parse as JSON, so a real web page ends as
    // -1017. A reply without a Content-Type ends as -1016.
    if (type != "text/html" && type != "application/json" && type != "text/json") {
        checked.error = NSErrorHTTP{NSErrorHTTP::kURLDomain, -1016, {}};
        checked.error->localizedDescription = checked.error->errorMessage();
        return checked;
    }
    auto parsed = parseReply(response.text());
    if (parsed.is_discarded()) {
        checked.error = NSErrorHTTP{NSErrorHTTP::kURLDomain, -1017, {}};
        checked.error->localizedDescription = checked.error->errorMessage();
        return checked;
    }
    checked.value = std::move(parsed);
    return checked;
}

// Decides what the caller hears, and calls at most one of the two blocks. It logs before it
// branches, so refused replies appear in the log too.
void NSObjectHTTP::finished(const HTTPOperation& operation, std::chrono::steady_clock::time_point started,
                            bool outlivesSession, const HTTPSuccessBlock& success, const HTTPFailureBlock& failure,
                            const WhileHere& whileHere)
{
    auto checked = checkReply(operation->response);
    logEnd(operation->tag, operation->response, started, checked.error);
    if (!checked.value) {
        if (failure)
            failure(operation, checked.error);
        return;
    }
    auto& reply = *checked.value;
    // A lone value such as 12 or null is valid JSON but not a usable reply. The failure block gets
    // no error in this case and must not count on one.
    if (!reply.is_object() && !reply.is_array()) {
        if (failure)
            failure(operation, std::nullopt);
        return;
    }
    // Done before the reply is read or handed on, so callers find a member missing where the
    // service wrote null.
    removeNullIdWithId(reply);
    // Becomes true when this very reply ended the login. The condition below is tested from left
    // to right, so forcedLogout runs only after the logins were found to match.
    bool broughtLogout = false;
    if (reply.is_object()) {
        // The service writes its code as a number or as text; both end the login.
        if (ReplyReading::number(ReplyReading::member(reply, "code")) == -100) {
            // A late reply to a login that has since ended (or to none, when
            // someone has logged in since) must not log out who is there now.
            // A request that went out without a login (a room visitor's)
            // ends none: there is no account to have logged in elsewhere.
            if (!operation->login || operation->login != currentLogin() || !forcedLogout()) {
                // The login screen is already up: the caller hears a failure.
                if (failure)
                    failure(operation, NSErrorHTTP::bussinessError(-100, ReplyReading::msg(reply)));
                return;
            }
            broughtLogout = true;
        }
    }
    // Stands after the -100 handling, so a reply can end the login even when its caller gave no
    // success block.
    if (!success)
        return;
    // After this wrapper has returned, as the forced log-out's steps are. A
    // log-out in between ends what it would deliver, except the answer that
    // brought the log-out itself: its caller hears the refusal.
    std::function<void()> deliver = [whileHere, operation, success, reply = std::move(reply)]() mutable {
        // Asks again whether the sender exists, as it may have been destroyed between the posting
        // and this call.
        whileHere([&] { success(operation, reply); });
    };
    // This runs as the request's session's work: the hop stays in it, but
    // for the answer whose log-out just ended that session.
    platform::MainLoop::main().post(outlivesSession || broughtLogout
                                        ? platform::BoundCall<void()>(platform::sessionFree(std::move(deliver)))
                                        : platform::UserSession::bound(std::move(deliver)));
}

// Reaches requests built afterwards; those already built carry the old time-out.
void NSObjectHTTP::setTimeoutForTesting(std::chrono::milliseconds timeout) { g_timeoutMs = timeout.count(); }

// Applies to requests started from now on, because start copies the flag for each.
void NSObjectHTTP::setAnswersOutliveSession(bool outlive)
{
    std::lock_guard lock(m_state->lock);
    m_state->outlivesSession = outlive;
}

// Several requests may share a tag, and those found with it are all cancelled. They are copied out
// first, because a completion takes the same lock to leave the list.
void NSObjectHTTP::cancelHttpRequest(int64_t tag)
{
    std::vector<HTTPOperation> matching;
    {
        std::lock_guard lock(m_state->lock);
        for (const auto& operation : m_state->operations) {
            if (operation->tag == tag)
                matching.push_back(operation);
        }
    }
    for (const auto& operation : matching) {
        // The task is empty while start has not yet stored what the client returned.
        if (operation->task)
            operation->task->cancel();
    }
}

// Works on a copy, which also keeps the operations alive while their completions shrink the real
// list. The list is not emptied here: an operation leaves it when its completion runs or is
// dropped.
void NSObjectHTTP::cancelAllHttpReqeust()
{
    std::vector<HTTPOperation> all;
    {
        std::lock_guard lock(m_state->lock);
        all = m_state->operations;
    }
    for (const auto& operation : all) {
        if (operation->task)
            operation->task->cancel();
    }
}

// A request counts from start until its response arrives, so a success still waiting in the main
// loop is no longer included.
size_t NSObjectHTTP::requestsInFlight() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->operations.size();
}

// Removes null members and elements at every depth, in place:
// {"a":null,"b":[null,1],"c":{"d":null}} becomes {"b":[1],"c":{}}. A container that ends up empty
// stays, and a null passed as the object itself is left alone.
void NSObjectHTTP::removeNullIdWithId(nlohmann::json& object)
{
    // Without recursion: a reply nested thousands deep must not end the program.
    std::vector<nlohmann::json*> pending{&object};
    while (!pending.empty()) {
        nlohmann::json* value = pending.back();
        pending.pop_back();
        if (value->is_object()) {
            for (auto it = value->begin(); it != value->end();) {
                // erase answers the iterator after the removed member; stepping the old one would
                // be undefined.
                if (it->is_null())
                    it = value->erase(it);
                else
                    ++it;
            }
        } else if (value->is_array()) {
            value->erase(std::remove_if(value->begin(), value->end(), [](const nlohmann::json& v) { return v.is_null(); }),
                         value->end());
        } else {
            continue;
        }
        // The pointers are taken after this container has lost its nulls. Erasing later would
        // shift an array's elements and leave the pointers wrong; handling a child changes that
        // child's own contents and moves none of its siblings.
        for (auto& child : *value) {
            if (child.is_structured())
                pending.push_back(&child);
        }
    }
}

// Adds the version, the time and a signature over the values, not the keys. With version "2", time
// "1700000000.500000" and {"a":10,"b":"x y"}, the values sort as 10, 1700000000.500000, 2, xy and
// are joined to "101700000000.5000002xy". A sign already present would be signed along with the
// rest, so params must arrive without one.
bool NSObjectHTTP::sortedKeyArrayUsingWithParam(nlohmann::json& params, int type)
{
    if (!params.is_object())
        return false;
    // The version and the timestamp go in before the values are collected, so the signature covers
    // them. An unknown or empty version adds nothing.
    if (auto version = WQSystem::appVersion(); version && !version->empty())
        params["version"] = *version;
    char timestamp[64];
    // Written once with six decimals and used twice, as a parameter and for the digest of type 0,
    // so both hold the same text.
    std::snprintf(timestamp, sizeof(timestamp), "%f",
                  std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    params["timestamp"] = timestamp;
    std::vector<std::string> values;
    for (const auto& [key, value] : params.items()) {
        // Values that are not strings are signed as their JSON text, a nested object included; a
        // string goes in without quotation marks.
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        std::erase(text, ' ');
        values.push_back(std::move(text));
    }
    // Sorted after the spaces are gone, so the order is that of the stripped texts, byte by byte:
    // "10" stands before "2". Equal values are kept.
    std::sort(values.begin(), values.end());
    std::string joined;
    for (const auto& v : values)
        joined += v;
    const std::string deviceToken = NSUserDefaultsUserInfo::getDeviceToken().value_or("");
    // Types 1 to 3 sign with the device token and cannot go on without it. params already holds
    // the version and the timestamp when this returns false.
    if (type >= 1 && type <= 3 && deviceToken.empty())
        return false;
    std::string sign;
    switch (type) {
    case 0: sign = WQDigest::hmacSha1Digest(joined, timestamp); break;
    case 1: sign = WQDigest::hmacSha1Digest(joined, deviceToken); break;
    case 2: sign = WQDigest::hmacSha256Digest(joined, deviceToken); break;
    case 3: sign = WQDigest::hmacMD5Digest(joined, deviceToken); break;
    // A type outside 0 to 3 asks for no signature: the answer is true and params has no sign
    // added.
    default: return true;
    }
    params["sign"] = sign;
    return true;
}
