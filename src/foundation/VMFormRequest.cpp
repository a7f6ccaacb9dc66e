/*
 * Carries one form request through the HTTP client: the public fields become a platform request,
 * and the reply is written back into the same object before the caller hears of the end. The
 * asynchronous and synchronous starts share both steps and differ in how the end is delivered.
 */
#include "foundation/VMFormRequest.h"

#include "platform/Utf16.h"

#include <condition_variable>
#include <mutex>

VMFormRequest::VMFormRequest(std::string url, std::string notificationName)
    : m_url(std::move(url))
    , m_notificationName(std::move(notificationName))
{
}

std::string VMFormRequest::responseString() const
{
    std::string_view text(reinterpret_cast<const char*>(responseData.data()), responseData.size());
    return platform::utf16::isValidUtf8(text) ? std::string(text) : std::string();
}

VMFormRequestError VMFormRequest::errorFor(const platform::HttpError& error)
{
    return {error.code, error.code == platform::HttpErrorCode::Timeout ? kTimeoutText : kConnectionFailureText};
}

platform::HttpRequest VMFormRequest::httpRequest() const
{
    platform::HttpRequest request;
    request.method = requestMethod;
    request.url = m_url;
    request.timeout = timeOutSeconds;
    // An empty dictionary is treated like none: neither body nor content type is set.
    if (postData && !postData->empty()) {
        request.body.kind = platform::HttpBody::Kind::Bytes;
        request.body.bytes = platform::HttpRequest::formEncode(*postData);
        request.body.contentType = "application/x-www-form-urlencoded; charset=utf-8";
    }
    if (!cookie.empty())
        request.headers.emplace_back("Cookie", cookie);
    return request;
}

void VMFormRequest::take(platform::HttpResponse& response)
{
    responseStatusCode = response.status;
    if (response.error) {
        error = errorFor(response.error);
        return;
    }
    responseData = std::move(response.body);
}

void VMFormRequest::startAsynchronous(platform::BoundCall<void(std::shared_ptr<VMFormRequest>)> completion)
{
    // The callback's own reference keeps the request alive until the reply, even when the caller
    // drops its pointer.
    auto self = shared_from_this();
    // Every end is heard here; the completion's maker says whose it is.
    platform::HttpClient::shared().send(httpRequest(),
                                        platform::sessionFree([self, completion](platform::HttpResponse& response) {
                                            self->take(response);
                                            completion(self);
                                        }));
}

bool VMFormRequest::startSynchronous()
{
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    // Delivery runs directly on the thread that hands it over, so the blocked caller is not needed
    // to run it.
    auto inPlace = [](std::function<void()> work) { work(); };
    // Waited for here: it must end whatever session runs then.
    platform::HttpClient::shared().send(
        httpRequest(),
        platform::sessionFree([&](platform::HttpResponse& response) {
            take(response);
            // The reply is taken before the flag is set, so the woken thread reads finished
            // fields. Notifying inside the lock keeps the condition variable alive until the
            // notifier is done with it.
            std::lock_guard guard(lock);
            done = true;
            ended.notify_all();
        }),
        inPlace);
    std::unique_lock guard(lock);
    ended.wait(guard, [&] { return done; });
    return !error;
}
