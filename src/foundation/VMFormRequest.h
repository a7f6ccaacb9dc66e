// One form request of the older HTTP core over the program's HTTP client: URL,
// method, ordered form fields, an optional cookie and a time-out in; status,
// bytes and error out. The core starts it asynchronously with its completion on
// the main loop; the report manager runs it synchronously on its own worker.
// A request is filled on one thread before it starts and read after it ended;
// it is not for sharing while in flight.
#pragma once

#include "platform/HttpClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The error a failure receiver reads: the client's code and the user text of
// this HTTP client's own error table.
struct VMFormRequestError {
    platform::HttpErrorCode code = platform::HttpErrorCode::None;
    std::string localizedDescription;
};

class VMFormRequest : public std::enable_shared_from_this<VMFormRequest> {
public:
    // url is sent as it stands; notificationName is the caller's URL text.
    VMFormRequest(std::string url, std::string notificationName);

    const std::string& url() const { return m_url; }
    const std::string& notificationName() const { return m_notificationName; }

    std::string requestMethod = "GET";
    // Present when the caller handed a parameter dictionary (even an empty
    // one); sent URL-encoded, keys and values escaped, in this order.
    std::optional<platform::HttpFields> postData;
    // "name=value" of the request's only cookie, when set.
    std::string cookie;
    std::chrono::milliseconds timeOutSeconds{10000};

    // After the end.
    long responseStatusCode = 0;
    std::vector<uint8_t> responseData;
    std::optional<VMFormRequestError> error;
    // The reply bytes read as UTF-8; "" when they are not.
    std::string responseString() const;

    // The completion runs once on the main loop.
    void startAsynchronous(platform::BoundCall<void(std::shared_ptr<VMFormRequest>)> completion);
    // Blocks the calling thread (never the main thread) until the end; true
    // when a reply arrived.
    bool startSynchronous();

    // The user texts of the client's error table: a time-out, and every other
    // failure to reach the server.
    static constexpr const char* kTimeoutText = "请求超时，请稍后重试！";
    static constexpr const char* kConnectionFailureText = "网络连接失败，请检查网络！";
    static VMFormRequestError errorFor(const platform::HttpError& error);

private:
    platform::HttpRequest httpRequest() const;
    void take(platform::HttpResponse& response);

    const std::string m_url;
    const std::string m_notificationName;
};
