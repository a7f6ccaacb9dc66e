// The form and block requests of the older HTTP core, with their in-flight
// lists and duplicate guards.
#include "foundation/VMFormRequest.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientHTTPDelegate.h"
#include "foundation/VMWebClientManager.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "platform/TextEncoding.h"
#include "platform/Utf16.h"

#include <algorithm>

namespace {

// Query values may hold passwords and tokens: a logged URL stops before them.
std::string withoutQuery(const std::string& url)
{
    return url.substr(0, url.find('?'));
}

bool sameFields(const VMWebClientManager::Parameters& a, const VMWebClientManager::Parameters& b)
{
    // A missing map and an empty one count as the same here, and the contents are compared only
    // once both maps are known to exist.
    const bool aEmpty = !a || a->empty();
    const bool bEmpty = !b || b->empty();
    if (aEmpty || bEmpty)
        return aEmpty && bEmpty;
    return *a == *b;
}

bool offline()
{
    // Asked by APIMethod, APIHttpCookie and NEWAPI before they build a request; API and
    // APISessionFree go ahead without asking.
    return VMUitily::defaultUitily().examineNetWorkStatus() == 0;
}

// The duplicate guard's test: the same URL, method, cookie and fields. A form
// POST is no duplicate of a GET in flight: its fields would be lost.
bool sameRequest(const VMFormRequest& a, const VMFormRequest& b)
{
    // The notification name and the timeout take no part, so a receiver that joins hears the name
    // of the request already in flight.
    return a.url() == b.url() && a.requestMethod == b.requestMethod && a.cookie == b.cookie
           && sameFields(a.postData, b.postData);
}

} // namespace

std::shared_ptr<VMWebClientHTTPDelegate> VMWebClientManager::httpDelegate() const
{
    // Guards the weak pointer against a setter on another thread. The caller gets a strong
    // reference that keeps the receiver alive while it is used, or null once it is gone.
    std::lock_guard lock(m_userLock);
    return m_httpDelegate.lock();
}

void VMWebClientManager::setHttpDelegate(std::weak_ptr<VMWebClientHTTPDelegate> receiver)
{
    std::lock_guard lock(m_userLock);
    m_httpDelegate = std::move(receiver);
}

// The two strings differ for callers that escape: sentUrl is the escaped form, name the URL as the
// caller wrote it, which later names the notification. The timeout is read here, so a later
// setRequestTimeouts leaves this request as it is.
std::shared_ptr<VMFormRequest> VMWebClientManager::makeForm(const std::string& sentUrl, const std::string& name,
                                                            const Parameters& parameters, std::string method)
{
    auto request = std::make_shared<VMFormRequest>(sentUrl, name);
    request->requestMethod = std::move(method);
    request->postData = parameters;
    request->timeOutSeconds = std::chrono::milliseconds(m_formTimeoutMs.load());
    return request;
}

void VMWebClientManager::API(const std::string& url, const Parameters& parameters, std::optional<Receiver> receiver)
{
    // The presence of the map picks the method, not its contents: an empty map still makes a POST.
    startForm(makeForm(platform::percentEscape(url, platform::kPercentKeepUrlLegal), url, parameters,
                       parameters ? "POST" : "GET"),
              std::move(receiver));
}

void VMWebClientManager::APISessionFree(const std::string& url, const Parameters& parameters,
                                        std::optional<Receiver> receiver)
{
    // The explicit 0 is the session the entry is filed under, so this request joins only others
    // filed under 0, and formEnded runs its receivers under 0 too.
    startForm(makeForm(platform::percentEscape(url, platform::kPercentKeepUrlLegal), url, parameters,
                       parameters ? "POST" : "GET"),
              std::move(receiver), 0);
}

void VMWebClientManager::APIMethod(const std::string& url, const Parameters& parameters, const std::string& method,
                                   std::optional<Receiver> receiver)
{
    // Ends silently: no request is listed or started, so the receiver hears neither data nor an
    // error.
    if (offline())
        return;
    // An empty map is turned into no map at all. The method is the caller's own and does not
    // change with it.
    Parameters fields = parameters && !parameters->empty() ? parameters : std::nullopt;
    startForm(makeForm(platform::percentEscape(url, platform::kPercentKeepUrlLegal), url, fields, method),
              std::move(receiver));
}

void VMWebClientManager::APIHttpCookie(const std::string& url, const Parameters& parameters, const std::string& cookie,
                                       std::optional<Receiver> receiver)
{
    if (offline())
        return;
    auto request = makeForm(platform::percentEscape(url, platform::kPercentKeepUrlLegal), url, parameters,
                            parameters ? "POST" : "GET");
    // Must be set before startForm, which compares the cookie in its duplicate test and starts the
    // request.
    request->cookie = cookie;
    startForm(std::move(request), std::move(receiver));
}

void VMWebClientManager::NEWAPI(const std::string& url, const Parameters& parameters,
                                std::optional<Receiver> receiver)
{
    if (offline())
        return;
    // The URL goes out as written, with no escaping here, so the caller must pass one that is
    // already legal; it serves as the name as well.
    startForm(makeForm(url, url, parameters, parameters ? "POST" : "GET"), std::move(receiver));
}

bool VMWebClientManager::isRequestingWithRequest(const VMFormRequest& request) const
{
    std::lock_guard lock(requestListLock);
    // Looks across all sessions, while startForm joins within one session. A true answer therefore
    // does not promise that a new call would join.
    return std::any_of(m_requestList.begin(), m_requestList.end(),
                       [&](const InFlight& entry) { return sameRequest(*entry.request, request); });
}

void VMWebClientManager::startForm(std::shared_ptr<VMFormRequest> request, std::optional<Receiver> given,
                                   platform::UserSession::Generation session)
{
    // Without a given receiver the delegate of this moment is taken; one set later does not hear
    // this reply.
    Receiver receiver = given ? std::move(*given) : Receiver(httpDelegate());
    {
        // Held across both the search and the insertion, so two threads asking for the same thing
        // cannot both start it. It is released before startAsynchronous, because formEnded takes
        // the same lock.
        std::lock_guard lock(requestListLock);
        for (auto& entry : m_requestList) {
            // The session must match as well, so a reply is not shared between two sessions that
            // ask for the same URL.
            if (entry.session == session && sameRequest(*entry.request, *request)) {
                VLOG_DEBUG("=========是相同的请求---==========url:%s", withoutQuery(request->notificationName()).c_str());
                // Joins the request in flight and hears its reply, once: a
                // receiver already waiting for it is not told twice.
                const bool waiting = std::any_of(entry.receivers.begin(), entry.receivers.end(), [&](const Receiver& r) {
                    // Neither orders before the other, so both share one owner. This compares weak
                    // pointers without locking them and still works for a receiver that has
                    // expired.
                    return !r.owner_before(receiver) && !receiver.owner_before(r);
                });
                if (!waiting)
                    entry.receivers.push_back(std::move(receiver));
                return;
            }
        }
        // Listed before the start, so that a request which ends at once still finds its entry.
        m_requestList.push_back({request, {std::move(receiver)}, session});
    }
    // The road's own work: its list must hear every end, whoever's it was.
    request->startAsynchronous(
        platform::sessionFree([this](std::shared_ptr<VMFormRequest> ended) { formEnded(ended); }));
}

void VMWebClientManager::formEnded(const std::shared_ptr<VMFormRequest>& request)
{
    // Out of the list before any receiver runs: a receiver that asks again
    // starts a new request, and a failure receiver finds it gone.
    std::vector<std::weak_ptr<VMWebClientHTTPDelegate>> receivers;
    platform::UserSession::Generation session = 0;
    {
        std::lock_guard lock(requestListLock);
        // Searched by identity, not with sameRequest: after removeRequest an equal but newer
        // request may be listed, and its receivers must not be taken.
        auto it = std::find_if(m_requestList.begin(), m_requestList.end(),
                               [&](const InFlight& entry) { return entry.request == request; });
        if (it != m_requestList.end()) {
            receivers = std::move(it->receivers);
            session = it->session;
            m_requestList.erase(it);
        }
    }
    // A listed entry has at least one receiver, so none here means that removeRequest took the
    // entry out and nobody is to be told.
    if (receivers.empty())
        return;
    auto tell = [&] {
        platform::Notification notif;
        if (request->error) {
            VLOG_WARN("request failed: %s %s", withoutQuery(request->notificationName()).c_str(),
                      request->error->localizedDescription.c_str());
            notif.name = request->notificationName() + "Error";
            notif.object = *request->error;
        } else {
            notif.name = request->notificationName();
            notif.object = request;
        }
        for (const auto& weak : receivers) {
            // Locked one at a time just before the call, so a receiver destroyed meanwhile,
            // perhaps by an earlier one in this loop, is skipped.
            auto receiver = weak.lock();
            if (!receiver)
                continue;
            if (request->error)
                receiver->receiveErro(notif);
            else
                receiver->receiveData(notif);
        }
    };
    if (!platform::UserSession::runAsWorkOf(session, tell))
        VLOG_DEBUG("form answer of an ended session dropped: %s", withoutQuery(request->notificationName()).c_str());
}

void VMWebClientManager::removeRequest(const std::shared_ptr<VMFormRequest>& request)
{
    std::lock_guard lock(requestListLock);
    // Forgets the request without stopping it here. When it ends, formEnded finds no entry and
    // stays silent.
    std::erase_if(m_requestList, [&](const InFlight& entry) { return entry.request == request; });
}

std::vector<std::shared_ptr<VMFormRequest>> VMWebClientManager::requestList() const
{
    std::lock_guard lock(requestListLock);
    // A copy of the list, so the caller can walk it without the lock while requests come and go.
    std::vector<std::shared_ptr<VMFormRequest>> list;
    for (const auto& entry : m_requestList)
        list.push_back(entry.request);
    return list;
}

void VMWebClientManager::setRequestTimeouts(std::chrono::milliseconds form, std::chrono::milliseconds block)
{
    // Each value is read when a request is built, so the new timeouts apply from the next request
    // on.
    m_formTimeoutMs.store(form.count());
    m_blockTimeoutMs.store(block.count());
}

// --- Block requests -----------------------------------------------------------

std::string VMWebClientManager::blockBody(const platform::HttpFields& fields)
{
    const auto append = [](std::string& out, std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x80) {
                out += '?';
                // Skips the continuation bytes (10xxxxxx), so one character gives one '?' and not
                // one for each byte: C3 A9 becomes a single '?'.
                while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                    ++i;
            } else if (byte == '&' || byte == '=' || byte == '+') {
                // These three have a meaning in a form body: left bare, the value "a&b" would end
                // at "a" and start a new field. It is written "a%26b".
                out += platform::percentEscape(text.substr(i, 1));
            } else {
                out += static_cast<char>(byte);
            }
        }
    };
    std::string body;
    for (const auto& [key, value] : fields) {
        // Each pair brings its own '&', the first included: a=1 and b=2 give "&a=1&b=2", and no
        // fields give an empty body.
        body += '&';
        append(body, key);
        body += '=';
        append(body, value);
    }
    return body;
}


void VMWebClientManager::APIBlock(const std::string& url, const Parameters& parameters, TextHandler handler)
{
    // The queue is no part of the duplicate test, so a matching APIBlockHander call joins this
    // request and its reply is handled on this queue.
    startBlock(url, parameters, std::move(handler), false, webHttpQueue);
}

void VMWebClientManager::APIBlockHander(const std::string& url, const Parameters& parameters, TextHandler handler)
{
    startBlock(url, parameters, std::move(handler), false, webHttpQueueHander);
}

void VMWebClientManager::APIBlockGBK(const std::string& url, const Parameters& parameters, TextHandler handler)
{
    startBlock(url, parameters, std::move(handler), true, webHttpQueueHander);
}

bool VMWebClientManager::isRequestingWithBlockRequest(const std::string& url, const Parameters& parameters) const
{
    std::lock_guard lock(requestListLock);
    return std::any_of(m_blockRequestList.begin(), m_blockRequestList.end(), [&](const BlockInFlight& entry) {
        // Presence is compared first because it decides whether the request is a POST; sameFields
        // alone would match an empty map with none. Session and text encoding are left out, unlike
        // in startBlock.
        return entry.url == url && entry.postData.has_value() == parameters.has_value()
               && sameFields(entry.postData, parameters);
    });
}

std::optional<std::string> VMWebClientManager::replyText(std::string_view bytes, bool gb18030)
{
    if (gb18030) {
        std::string decoded = platform::encoding::toUtf8(bytes, "GB18030");
        // An empty result from bytes that were not empty is taken as a failed conversion. An empty
        // reply stays an empty text.
        if (decoded.empty() && !bytes.empty())
            return std::nullopt;
        return decoded;
    }
    if (!platform::utf16::isValidUtf8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

size_t VMWebClientManager::blockRequestCount() const
{
    std::lock_guard lock(requestListLock);
    return m_blockRequestList.size();
}

void VMWebClientManager::startBlock(const std::string& url, const Parameters& parameters, TextHandler handler,
                                    bool gbk, platform::OperationQueue& queue)
{
    // Read once and captured, so the completion looks for its entry under the session that started
    // it, whatever session is current by then.
    const auto session = platform::UserSession::ofThisWork();
    {
        std::lock_guard lock(requestListLock);
        for (auto& entry : m_blockRequestList) {
            // The encoding is part of the test because the reply is decoded once for all handlers
            // of an entry.
            if (entry.session == session && entry.url == url && entry.gbk == gbk
                && entry.postData.has_value() == parameters.has_value()
                && sameFields(entry.postData, parameters)) {
                VLOG_DEBUG("=========是相同的请求block---==========url:%s", withoutQuery(url).c_str());
                // A call without a handler still counts as joined; it just adds nobody to tell.
                if (handler)
                    entry.handlers.push_back(std::move(handler));
                return;
            }
        }
        BlockInFlight entry{url, parameters, gbk, {}, session};
        if (handler)
            entry.handlers.push_back(std::move(handler));
        m_blockRequestList.push_back(std::move(entry));
    }

    platform::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(m_blockTimeoutMs.load());
    // The older core's block calls allocate rooms and grab red packets, GET or
    // not: none is sent a second time by the transport.
    request.changesState = true;
    // An empty map still makes a POST, with an empty body.
    if (parameters) {
        request.method = "POST";
        request.body.kind = platform::HttpBody::Kind::Bytes;
        request.body.bytes = blockBody(*parameters);
        request.body.contentType = "application/x-www-form-urlencoded";
    }
    // The road's own work: its list must hear every end, whoever's it was;
    // the handlers' makers say whether they may still run.
    auto done = platform::sessionFree([this, url, parameters, gbk, session](platform::HttpResponse& response) {
        std::vector<TextHandler> handlers;
        {
            std::lock_guard lock(requestListLock);
            // These four values identify the entry, since startBlock lets no second one with the
            // same four into the list.
            auto it = std::find_if(m_blockRequestList.begin(), m_blockRequestList.end(), [&](const BlockInFlight& e) {
                return e.session == session && e.url == url && e.gbk == gbk && e.postData == parameters;
            });
            if (it != m_blockRequestList.end()) {
                handlers = std::move(it->handlers);
                // Removed before the handlers are posted, so a handler that asks again starts a
                // new request and does not join the ended one.
                m_blockRequestList.erase(it);
            }
        }
        VLOG_DEBUG("block request %s: status %ld, %zu bytes, %s", withoutQuery(url).c_str(), response.status, response.body.size(),
                   response.error.message.c_str());
        // Stays empty after a transport error, and replyText leaves it empty for undecodable
        // bytes; handlers cannot tell the two apart. The status is only logged here.
        std::optional<std::string> text;
        if (!response.error)
            text = replyText(response.text(), gbk);
        if (handlers.empty())
            return;
        // The handlers are bound: each keeps its maker's rule.
        platform::MainLoop::main().post(platform::sessionFree([handlers = std::move(handlers), text] {
            // One main loop task runs them all, in the order they joined.
            for (const auto& handler : handlers)
                handler(text);
        }));
    });
    platform::HttpClient::shared().send(std::move(request), std::move(done), platform::HttpClient::onQueue(queue));
}
