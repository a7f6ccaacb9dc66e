// A loopback HTTP server that plays the app's web services in tests: it binds
// 127.0.0.1 on an ephemeral port, answers the routes the test sets with the
// status, content type, headers, delay and body chosen for each, and logs every
// request it received. Routes are set and the log read from the test thread
// while the server's own threads answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

struct HttpPeerReply {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Waited before anything is sent back.
    std::chrono::milliseconds delay{0};
    // When chunkSize > 0 the body goes out in pieces of that size with
    // chunkDelay between them: with a Content-Length when sized, with chunked
    // transfer coding (no Content-Length) when not.
    size_t chunkSize = 0;
    std::chrono::milliseconds chunkDelay{0};
    bool sized = true;

    static HttpPeerReply text(std::string body, std::string contentType = "text/plain", int status = 200);
    static HttpPeerReply redirect(std::string location, int status = 302);
};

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
    // one; unknown paths answer 404.
    void route(const std::string& method, const std::string& path, Handler handler);
    void route(const std::string& method, const std::string& path, HttpPeerReply reply);

    std::vector<HttpPeerRequest> requests() const;
    size_t count(const std::string& path) const;
    // Waits (bounded) until at least n requests arrived in all.
    bool waitForRequests(size_t n, std::chrono::milliseconds timeout) const;

private:
    void start();
    void handle(const HttpPeerRequest& request, HttpPeerReply& reply);
    // Sleeps for d unless the peer stops first; false when it stopped.
    bool pause(std::chrono::milliseconds d) const;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_ready = false;  // the server's workers exist
    std::map<std::pair<std::string, std::string>, Handler> m_routes;
    std::vector<HttpPeerRequest> m_log;
};

} // namespace peers
