// A loopback HTTP server that plays the app's web services in tests and in the
// sandbox: it binds 127.0.0.1 on an ephemeral port, answers from a route table
// (method and path to status, content type, headers, delay and a UTF-8 or
// GB18030 body, or a handler), can be told to fail one route (time-out, refused
// connection, 500, malformed body) or to hold its replies until the test lets
// them go, and logs every request it received. Routes are set, failures
// injected, replies released and the log read from any thread while the
// server's own threads answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace peers {

// A file or field of a multipart/form-data request, as the server parsed it.
struct HttpPeerPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

struct HttpPeerRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, without "?"
    std::string body;   // raw bytes
    std::vector<std::pair<std::string, std::string>> headers;
    // Query and application/x-www-form-urlencoded fields, decoded.
    std::multimap<std::string, std::string> params;
    std::vector<HttpPeerPart> parts;

    std::string header(const std::string& name) const;  // "" when absent; any case
    std::string param(const std::string& name) const;   // "" when absent
    const HttpPeerPart* part(const std::string& name) const;
};

// What an injected failure makes a route do instead of its reply.
enum class HttpPeerFailure {
    None,
    Timeout,        // nothing is answered until the peer stops
    Refused,        // redirected to a held port that refuses connections
    ServerError,    // 500 with a short text
    MalformedBody,  // the route's status and content type over a cut body and bytes that are no text
};

struct HttpPeerReply {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
    // Waited before anything is sent back.
    std::chrono::milliseconds delay{0};
    // When chunkSize > 0 the body goes out in pieces of that size with
    // chunkDelay between them: with a Content-Length when sized, with chunked
    // transfer coding (no Content-Length) when not.
    size_t chunkSize = 0;
    std::chrono::milliseconds chunkDelay{0};
    bool sized = true;
    // The body is UTF-8 text sent as GB18030 (as the older services speak).
    bool gb18030 = false;
    HttpPeerFailure failure = HttpPeerFailure::None;

    static HttpPeerReply text(std::string body, std::string contentType = "text/plain", int status = 200);
    static HttpPeerReply redirect(std::string location, int status = 302);
};

// One row of a route table: a method ("" for any) and an exact path (without
// query), answered by the handler when there is one, else by the reply.
struct HttpPeerRoute {
    std::string method;
    std::string path;
    HttpPeerReply reply;
    std::function<HttpPeerReply(const HttpPeerRequest&)> handler;
};

// A plain table that services fill (tests, the sandbox program) and a peer
// serves; later rows replace earlier ones of the same method and path.
using HttpPeerRouteTable = std::vector<HttpPeerRoute>;

// PEM files of a server certificate and its key, for a peer speaking HTTPS.
struct HttpPeerTls {
    std::string certFile;
    std::string keyFile;

    // A fresh self-signed certificate for 127.0.0.1, written into folder; no
    // client trusts it.
    static HttpPeerTls selfSigned(const std::string& folder);
};

class HttpPeer {
public:
    using Handler = std::function<HttpPeerReply(const HttpPeerRequest&)>;

    HttpPeer();
    explicit HttpPeer(const HttpPeerTls& tls);
    // Stops the server; replies still waiting out a delay end at once.
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (https for a TLS peer) followed by path.
    std::string url(const std::string& path) const;

    // Exact method and path (without query). A later route replaces an earlier
    // one; unknown paths answer 404. A path ending in "*" answers every path
    // it begins that has no exact route (the longest such beginning wins).
    void route(const std::string& method, const std::string& path, Handler handler);
    void route(const std::string& method, const std::string& path, HttpPeerReply reply);
    // Adds every row of the table; a method of "" answers any method of the
    // path that has no route of its own.
    void serve(const HttpPeerRouteTable& table);
    // From now on the route answers with this failure (HttpPeerFailure::None
    // takes it back); "" for the method stands for every method of the path.
    // A time-out, refusal or server error never runs the route (the request
    // changed nothing); a malformed body spoils what the route answered.
    void fail(const std::string& method, const std::string& path, HttpPeerFailure failure);
    // From now on the route's replies wait, once received and logged, until
    // release() of the same method and path or until the peer stops, so that a
    // test says when a request in flight is answered instead of guessing a
    // delay long enough. "" for the method stands for every method of the path.
    void hold(const std::string& method, const std::string& path);
    void release(const std::string& method, const std::string& path);

    std::vector<HttpPeerRequest> requests() const;
    size_t count(const std::string& path) const;
    void clearRequests();
    // Waits (bounded) until at least n requests arrived in all.
    bool waitForRequests(size_t n, std::chrono::milliseconds timeout) const;

private:
    void start();
    void handle(const HttpPeerRequest& request, HttpPeerReply& reply);
    // Sleeps for d unless the peer stops first; false when it stopped.
    bool pause(std::chrono::milliseconds d) const;
    // Waits while the request's route is held; false when the peer stopped.
    bool waitWhileHeld(const HttpPeerRequest& request) const;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_ready = false;  // the server's workers exist
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
    std::map<std::pair<std::string, std::string>, HttpPeerFailure> m_failures;
    std::set<std::pair<std::string, std::string>> m_held;
    int m_refusingSocket = -1;  // bound, never listening
    int m_refusingPort = 0;
    std::vector<HttpPeerRequest> m_log;
};

} // namespace peers
