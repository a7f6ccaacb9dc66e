// The program's HTTP client over libcurl. One worker thread per client runs
// every transfer; requests may be sent and cancelled from any thread, and each
// task's progress and its one completion are handed to the delivery the
// sender chose (the main loop by default, or an operation queue).
//
// Everything the request layers above need is in the request value: method,
// URL, headers, a form, JSON, multipart or raw body, an idle time-out, the
// redirect policy and an optional file to stream the body into. TLS peers are
// always verified, only http and https are spoken (also after a redirect), and
// cookies live in memory, shared by all requests of one client.
//
// Redirects are followed by the client itself, so that they never weaken the
// request: https is never followed to http; on a redirect to another host
// (scheme, host or port) every credential header (Authorization, Cookie,
// X-Api-Key, any header naming a token, key, session, sign, ticket ...) is
// dropped, and a redirect that would send the body again to another host
// (307/308) is not followed at all, since a form, JSON or multipart body may
// hold a password or a signature under any name. A reply body past the
// request's limit fails the transfer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/BoundCall.h"

namespace platform {

class OperationQueue;

// Ordered name/value pairs: request headers, response headers and forms keep
// the order they were given in (signatures over a query depend on it).
using HttpFields = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body. A part without a file name is a plain
// field; with one it is a file whose content type defaults to
// "application/octet-stream".
struct HttpMultipartPart {
    std::string name;
    std::string data;  // bytes
    std::string fileName;
    std::string contentType;
};

struct HttpBody {
    enum class Kind { None, Bytes, Multipart };
    Kind kind = Kind::None;
    std::string bytes;        // Kind::Bytes
    std::string contentType;  // Kind::Bytes; sent as the Content-Type header
    std::vector<HttpMultipartPart> parts;  // Kind::Multipart
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpFields headers;
    HttpBody body;
    // The transfer fails with Timeout when nothing moves for this long (also
    // while connecting); a slow download that keeps moving is not cut off.
    std::chrono::milliseconds timeout{60000};
    // A host that takes no connection (its queue full, its address gone)
    // fails within this, whatever the time-out: a connection that a slow,
    // lossy link makes at all is made in it (three lost handshakes and their
    // TLS), and a request waits for an answer, not for a host that is away.
    // The shorter of the two counts.
    static constexpr std::chrono::milliseconds kConnectTimeout{6000};
    std::chrono::milliseconds connectTimeout = kConnectTimeout;
    bool followRedirects = true;
    int maxRedirects = 10;
    // The reply body (in memory or in downloadFile) may not pass this many
    // bytes; 0 lifts the limit. A reply past it fails as TooLarge, logged
    // once for each address. The default holds a reply in memory at a size
    // no reader takes (the JSON reader's cost bound, XML's 8 MiB) with room
    // to spare: the longest list a service sends, 10,000 rooms of 25
    // fields, is 7.2 MB.
    static constexpr int64_t kDefaultMaxBodyBytes = int64_t(64) << 20;
    int64_t maxBodyBytes = kDefaultMaxBodyBytes;
    // When set, the response body is written to this file (created or
    // truncated) instead of HttpResponse::body; the file is removed again when
    // the transfer fails or is cancelled.
    std::filesystem::path downloadFile;
    // Set by the sender of a request that changes something on the server (an
    // allocation, a follow, a report) whatever its method: the transport then
    // never sends it a second time, so a lost connection is a failure, never a
    // second allocation. Requests other than GET and HEAD are always so.
    bool changesState = false;

    // GET of url with the fields appended as a query ("?" or "&" as needed).
    static HttpRequest get(std::string url, const HttpFields& query = {});
    // POST of an application/x-www-form-urlencoded body.
    static HttpRequest postForm(std::string url, const HttpFields& fields);
    // POST of an application/json body.
    static HttpRequest postJson(std::string url, const nlohmann::json& body);
    // POST of a multipart/form-data body (the boundary is chosen by the client).
    static HttpRequest postMultipart(std::string url, std::vector<HttpMultipartPart> parts);
    // POST of raw bytes with the given content type.
    static HttpRequest post(std::string url, std::string bytes, std::string contentType);

    // "a=1&b=x%20y": names and values percent-escaped, letters, digits, "-",
    // "." and "_" kept.
    static std::string formEncode(const HttpFields& fields);
};

enum class HttpErrorCode {
    None = 0,
    Cancelled,         // the task was cancelled before its completion ran
    Timeout,           // nothing moved for the request's time-out
    CannotResolve,     // host name unknown
    CannotConnect,     // refused or unreachable
    Tls,               // TLS handshake or peer verification failed
    TooManyRedirects,
    BadRequest,        // malformed URL or header, or a scheme other than http/https
    Io,                // the download file could not be written
    Network,           // any other transfer failure (reset, malformed reply ...)
    RedirectRefused,   // https to http, or a body that would go again to another host
    TooLarge,          // the reply body passed the request's maxBodyBytes
};

struct HttpError {
    HttpErrorCode code = HttpErrorCode::None;
    std::string message;
    explicit operator bool() const { return code != HttpErrorCode::None; }
};

// Where a redirect leads: the next request (method, body and headers as the
// status and the target's origin allow), or why it is not followed. location
// is the absolute target URL.
std::variant<HttpRequest, HttpError> nextRedirectRequest(const HttpRequest& current, long status,
                                                         const std::string& location);
// True for the headers dropped on a redirect to another origin.
bool isCredentialHeader(std::string_view name);

struct HttpResponse {
    HttpError error;        // transport failure; an HTTP status of 4xx/5xx is not one
    long status = 0;        // 0 when no response arrived
    // Some of the last request went out on a connection: a transport failure
    // after that (a time-out, a reset) may have come after the server acted on
    // it. False when no connection took it (refused, unknown host, none made
    // in time) or it was never sent.
    bool requestSent = false;
    std::string url;        // the URL that answered, after redirects
    int redirectCount = 0;
    HttpFields headers;     // of the final response, in arrival order
    std::vector<uint8_t> body;  // empty when the request had a downloadFile
    std::filesystem::path file; // the request's downloadFile after a success

    // First header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
    // Content-Length of the final response; -1 when absent or not a number.
    int64_t contentLength() const;
    std::string_view text() const
    {
        return {reinterpret_cast<const char*>(body.data()), body.size()};
    }
    // No transport error and a 2xx status.
    bool succeeded() const { return !error && status >= 200 && status < 300; }
};

// Bytes moved so far; an expected total is -1 while unknown (no
// Content-Length yet, or none sent).
struct HttpProgress {
    int64_t received = 0;
    int64_t expectedToReceive = -1;
    int64_t sent = 0;
    int64_t expectedToSend = -1;
};

// Runs a piece of work somewhere else: the main loop, an operation queue ...
using HttpDelivery = std::function<void(std::function<void()>)>;

class HttpTask;
struct HttpTransfer;

class HttpClient {
public:
    // Made by a scope's bind, UserSession::bound or sessionFree: the maker
    // says what the answer lives by (BoundCall.h), and the client adds no
    // rule of its own. So whose a request is, a session's or nobody's (public
    // data: the word list, the switches, the catalogue, pictures), is said
    // once, where its completion is made.
    using Completion = BoundCall<void(HttpResponse&)>;
    using Progress = BoundCall<void(const HttpProgress&)>;

    // The program's client, made on first use; it lives until exit.
    static HttpClient& shared();

    HttpClient();
    // Stops the worker: transfers still running end without their completions.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the request. Progress reports are coalesced (the latest counts
    // win) and run one at a time, so they never overtake each other; the last
    // counts of a successful transfer are reported before the completion, and
    // no report starts after it. The completion is called exactly once,
    // with Cancelled when cancel() came first, unless the client stops
    // first; whether its function then runs is its maker's rule: one bound
    // in a session does nothing once that session has ended (nor do its
    // reports), one bound through a scope nothing once its owner went, and
    // it runs as work of the session it was bound in. A sender that must
    // hear of every end, whatever comes, makes it with sessionFree.
    std::shared_ptr<HttpTask> send(HttpRequest request, Completion completion, HttpDelivery delivery = onMainLoop(),
                                   Progress progress = {});

    // Deliveries: posted to MainLoop::main(), or added to the queue (which must
    // outlive the tasks that deliver to it).
    static HttpDelivery onMainLoop();
    static HttpDelivery onQueue(OperationQueue& queue);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

// A running request. Kept alive by the client until its completion ran; the
// sender may keep it to cancel.
class HttpTask {
public:
    // Stops the transfer (any thread). The completion is still called, once,
    // with error Cancelled; progress reports not yet run are dropped. Cancelling a
    // task whose completion already ran changes nothing.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    uint64_t identifier() const { return m_id; }
    const std::string& url() const { return m_url; }

    HttpTask(uint64_t id, std::string url, std::weak_ptr<HttpClient::Impl> client)
        : m_id(id), m_url(std::move(url)), m_client(std::move(client))
    {
    }

private:
    friend class HttpClient;
    friend struct HttpClient::Impl;
    friend struct HttpTransfer;

    const uint64_t m_id;
    const std::string m_url;
    std::weak_ptr<HttpClient::Impl> m_client;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_completed{false};

    // Latest counts, written by the worker and read by the delivered report.
    std::atomic<int64_t> m_received{0};
    std::atomic<int64_t> m_expectedToReceive{-1};
    std::atomic<int64_t> m_sent{0};
    std::atomic<int64_t> m_expectedToSend{-1};
    std::atomic<bool> m_progressPending{false};
    std::atomic<uint64_t> m_progressVersion{0};
    uint64_t m_reportedVersion = 0;  // guarded by m_progressLock
    std::mutex m_progressLock;       // held while the progress block runs
};

} // namespace platform
