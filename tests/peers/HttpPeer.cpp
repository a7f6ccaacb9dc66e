/*
 * Serves scripted HTTP or HTTPS on loopback through httplib, whose workers pass each request to
 * one dispatch function. That function logs the request, looks up its route and planned failure,
 * waits while it is held and then writes the reply, whole or in pieces. Routes, failures, holds
 * and the log share one mutex, and one condition variable signals new requests, releases,
 * readiness and shutdown. Tests may therefore change the script while requests are under way.
 */
#include "peers/HttpPeer.h"

#include "peers/PeerText.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace peers {

namespace {

bool sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts are needed because tolower is undefined for negative values, which a
               // plain char can hold.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The table's entry for the request's method and path, else its entry for
// every method ("") of the path: routes, failures and holds are all looked up
// this way.
template <typename Table>
auto entryFor(Table& table, const HttpPeerRequest& request)
{
    auto it = table.find({request.method, request.path});
    return it != table.end() ? it : table.find({std::string(), request.path});
}

// The route of the request: an exact one, else the longest "<beginning>*".
template <typename Table>
auto routeFor(Table& table, const HttpPeerRequest& request)
{
    auto exact = entryFor(table, request);
    if (exact != table.end())
        return exact;
    auto best = table.end();
    size_t bestLength = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const auto& [method, path] = it->first;
        // Skips entries that are no pattern and patterns meant for another method; an empty method
        // fits all.
        if (path.empty() || path.back() != '*' || (!method.empty() && method != request.method))
            continue;
        const size_t length = path.size() - 1;
        if (request.path.compare(0, length, path, 0, length) == 0 && (best == table.end() || length > bestLength)) {
            best = it;
            bestLength = length;
        }
    }
    return best;
}

std::string toGb18030(const std::string& utf8)
{
    auto out = convertText(utf8, "UTF-8", "GB18030");
    if (!out)
        throw std::runtime_error("HttpPeer: body is not UTF-8 text");
    return std::move(*out);
}

// A socket bound to a loopback port that never listens: connections to it
// are refused for as long as the peer holds it, and no other server can take it.
int bindRefusingSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

std::string HttpPeerRequest::header(const std::string& name) const
{
    // The first header of that name wins, in any letter case; an absent header and an empty one
    // both give an empty string.
    for (const auto& [key, value] : headers) {
        if (sameText(key, name))
            return value;
    }
    return {};
}

std::string HttpPeerRequest::param(const std::string& name) const
{
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// The pointer leads into this request's own parts, so it is valid only while the request lives
// unchanged; null when there is no such part.
const HttpPeerPart* HttpPeerRequest::part(const std::string& name) const
{
    for (const auto& p : parts) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

HttpPeerReply HttpPeerReply::text(std::string body, std::string contentType, int status)
{
    HttpPeerReply reply;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    reply.status = status;
    return reply;
}

HttpPeerReply HttpPeerReply::redirect(std::string location, int status)
{
    HttpPeerReply reply;
    reply.status = status;
    reply.body = "moved";
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

HttpPeerTls HttpPeerTls::selfSigned(const std::string& folder)
{
    HttpPeerTls tls{folder + "/peer-cert.pem", folder + "/peer-key.pem"};
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to an hour ahead, so a peer's files are made anew for a run rather
    // than kept.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // Clients compare an address with the subject alternative name, so the common name alone would
    // not do. X509_add_ext stores a copy, which is why the extension is freed here.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
    }
    // Signing comes last because the signature covers every field set above.
    X509_sign(cert, key, EVP_sha256());
    if (FILE* f = std::fopen(tls.certFile.c_str(), "wb")) {
        PEM_write_X509(f, cert);
        std::fclose(f);
    }
    if (FILE* f = std::fopen(tls.keyFile.c_str(), "wb")) {
        // No cipher and no password: the key is written in the clear, so the server can load it
        // without asking.
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return tls;
}

HttpPeer::HttpPeer()
    : m_server(std::make_unique<httplib::Server>())
{
    start();
}

// The server reads both files here, so they must have been written before.
HttpPeer::HttpPeer(const HttpPeerTls& tls)
    : m_server(std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str()))
    , m_tls(true)
{
    start();
}

void HttpPeer::start()
{
    // Runs on a worker thread for every request, whatever its method or path. A worker stays
    // occupied while its request is held, delayed or timing out.
    auto dispatch = [this](const httplib::Request& in, httplib::Response& out) {
        HttpPeerRequest request;
        request.method = in.method;
        request.path = in.path;
        // httplib's path comes without the query, so the raw query is cut from the target.
        auto mark = in.target.find('?');
        if (mark != std::string::npos)
            request.query = in.target.substr(mark + 1);
        request.body = in.body;
        for (const auto& [name, value] : in.headers)
            request.headers.emplace_back(name, value);
        for (const auto& [name, value] : in.params)
            request.params.emplace(name, value);
        for (const auto& [name, file] : in.files)
            request.parts.push_back({file.name, file.filename, file.content_type, file.content});

        HttpPeerReply reply;
        // The request is logged and its handler has run before any hold takes effect. A test can
        // thus wait for the request to arrive, check what it did and only then release the answer.
        handle(request, reply);
        if (!waitWhileHeld(request)) {
            out.status = 503;
            return;
        }
        switch (reply.failure) {
        case HttpPeerFailure::None:
            break;
        case HttpPeerFailure::Timeout:
            // The client is expected to give up first. Destruction ends this pause early, so
            // shutting down does not wait out the hour.
            pause(std::chrono::hours(1));
            out.status = 503;
            return;
        case HttpPeerFailure::Refused:
            // A connection that is already accepted cannot be refused any more, so the client is
            // sent on to the port that refuses. Status 307 makes it repeat the same method and
            // body there.
            out.status = 307;
            out.set_header("Location", "http://127.0.0.1:" + std::to_string(m_refusingPort) + in.target);
            return;
        case HttpPeerFailure::ServerError:
            reply.status = 500;
            reply.contentType = "text/html";
            reply.body = "<html><body>500 Internal Server Error</body></html>";
            // The error page replaces whatever the route asked for, so it goes out unconverted and
            // in one piece.
            reply.gb18030 = false;
            reply.chunkSize = 0;
            break;
        case HttpPeerFailure::MalformedBody:
            // Half of the body is kept and five bytes follow; the explicit 5 is needed because the
            // zero byte would otherwise end the literal. A 10-byte body becomes 5 + 5 bytes.
            // Conversion is switched off, since these bytes are not UTF-8 and toGb18030 would
            // throw.
            reply.body = reply.body.substr(0, reply.body.size() / 2) + std::string("\xff\xfe\x00{\"", 5);
            reply.gb18030 = false;
            break;
        }
        if (reply.gb18030)
            reply.body = toGb18030(reply.body);
        if (!pause(reply.delay)) {
            out.status = 503;
            return;
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name, value);
        if (reply.chunkSize == 0) {
            out.set_content(reply.body, reply.contentType);
            return;
        }
        // httplib asks for the pieces after this function has returned, so the provider shares
        // ownership of the body.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        auto provide = [this, body, size = reply.chunkSize, gap = reply.chunkDelay](size_t offset,
                                                                                      httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            // The gap falls between pieces, not before the first. A 10-byte body with chunkSize 4
            // goes out as 4, 4 and 2 bytes with two gaps. Returning false breaks the transfer off
            // when the peer is being destroyed.
            if (offset > 0 && !pause(gap))
                return false;
            size_t n = std::min(size, body->size() - offset);
            return sink.write(body->data() + offset, n);
        };
        // Sized replies announce a Content-Length and still arrive piece by piece; the others use
        // chunked encoding, where only sink.done() marks the end.
        if (reply.sized) {
            out.set_content_provider(body->size(), reply.contentType,
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provide(offset, sink);
                                     });
        } else {
            out.set_chunked_content_provider(reply.contentType, provide);
        }
    };
    // Enough workers for every connection a test opens at once, and idle
    // keep-alive connections let go soon.
    m_server->new_task_queue = [this] {
        auto* pool = new httplib::ThreadPool(64);
        {
            std::lock_guard guard(m_lock);
            m_ready = true;
        }
        m_changed.notify_all();
        return pool;
    };
    m_server->set_keep_alive_timeout(1);
    // httplib's own routing is bypassed: each pattern takes every path, and the route table is
    // searched per request, so routes can be added while serving.
    m_server->Get(".*", dispatch);
    m_server->Post(".*", dispatch);
    m_server->Put(".*", dispatch);
    m_server->Delete(".*", dispatch);
    m_server->Patch(".*", dispatch);
    m_refusingSocket = bindRefusingSocket(m_refusingPort);
    // Bound here rather than on the thread, so the port is known and a failure can be thrown to
    // the caller.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("HttpPeer: cannot bind 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Serving starts once the workers exist (slow under a thread sanitizer),
    // and a stop() that came before the accept loop would be lost.
    std::unique_lock guard(m_lock);
    m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_ready; });
    guard.unlock();
    // Gives the accept loop about five seconds to come up.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpPeer::~HttpPeer()
{
    {
        std::lock_guard guard(m_lock);
        // Must come before stop and join: workers in a hold or a pause wait on this flag, and the
        // join would otherwise wait for them.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    if (m_refusingSocket >= 0)
        ::close(m_refusingSocket);
}

std::string HttpPeer::url(const std::string& path) const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

// An existing entry for the same method and path is replaced; an empty method stands for all
// methods.
void HttpPeer::route(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard guard(m_lock);
    m_routes[{method, path}] = std::move(handler);
}

void HttpPeer::route(const std::string& method, const std::string& path, HttpPeerReply reply)
{
    // The reply is captured by value, so each request gets a fresh copy that dispatch may alter.
    route(method, path, [reply](const HttpPeerRequest&) { return reply; });
}

void HttpPeer::serve(const HttpPeerRouteTable& table)
{
    for (const auto& row : table) {
        if (row.handler)
            route(row.method, row.path, row.handler);
        else
            route(row.method, row.path, row.reply);
    }
}

// Looked up by the exact path, with no "*" patterns, and in force until None removes it.
void HttpPeer::fail(const std::string& method, const std::string& path, HttpPeerFailure failure)
{
    std::lock_guard guard(m_lock);
    if (failure == HttpPeerFailure::None)
        m_failures.erase({method, path});
    else
        m_failures[{method, path}] = failure;
}

void HttpPeer::hold(const std::string& method, const std::string& path)
{
    std::lock_guard guard(m_lock);
    m_held.insert({method, path});
}

// Needs the same pair that was given to hold: a hold set for every method is not lifted by naming
// one of them.
void HttpPeer::release(const std::string& method, const std::string& path)
{
    {
        std::lock_guard guard(m_lock);
        m_held.erase({method, path});
    }
    m_changed.notify_all();
}

void HttpPeer::clearRequests()
{
    std::lock_guard guard(m_lock);
    m_log.clear();
}

std::vector<HttpPeerRequest> HttpPeer::requests() const
{
    std::lock_guard guard(m_lock);
    // A copy, so the test can read it while further requests come in.
    return m_log;
}

size_t HttpPeer::count(const std::string& path) const
{
    std::lock_guard guard(m_lock);
    // Counts every method, and requests that were held or made to fail as well.
    return std::count_if(m_log.begin(), m_log.end(), [&](const HttpPeerRequest& r) { return r.path == path; });
}

bool HttpPeer::waitForRequests(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return m_log.size() >= n; });
}

void HttpPeer::handle(const HttpPeerRequest& request, HttpPeerReply& reply)
{
    // Handler and failure are copied out under the lock and used outside it, so a handler may call
    // the peer's own methods without deadlock, and a slow one does not hold up other requests.
    Handler handler;
    HttpPeerFailure failure = HttpPeerFailure::None;
    {
        std::lock_guard guard(m_lock);
        m_log.push_back(request);
        if (auto it = routeFor(m_routes, request); it != m_routes.end())
            handler = it->second;
        if (auto failed = entryFor(m_failures, request); failed != m_failures.end())
            failure = failed->second;
    }
    m_changed.notify_all();
    // A request that never got through (no answer, refused, the server's own
    // error) changes nothing behind the route: a test that makes one fail
    // proves what a later try does. A cut body is an answer spoiled on its way
    // back, so the route has run.
    if (failure == HttpPeerFailure::Timeout || failure == HttpPeerFailure::Refused
        || failure == HttpPeerFailure::ServerError) {
        reply.failure = failure;
        return;
    }
    if (handler)
        reply = handler(request);
    else
        reply = HttpPeerReply::text("not found", "text/plain", 404);
    // A failure set by fail() overrides the one in the handler's reply; without one, the handler's
    // own choice stands.
    if (failure != HttpPeerFailure::None)
        reply.failure = failure;
}

bool HttpPeer::pause(std::chrono::milliseconds d) const
{
    std::unique_lock guard(m_lock);
    // No wait for zero or less, but the answer still tells whether the peer is being destroyed.
    if (d.count() <= 0)
        return !m_stopping;
    // The condition variable is shared, so new requests and releases wake this wait too; the
    // predicate sends it back for the rest of the time. False means the peer is stopping.
    return !m_changed.wait_for(guard, d, [&] { return m_stopping; });
}

bool HttpPeer::waitWhileHeld(const HttpPeerRequest& request) const
{
    std::unique_lock guard(m_lock);
    // No time limit: only release or destruction ends it. The hold is looked up again at each
    // wake-up, so releasing one path leaves the others waiting.
    m_changed.wait(guard, [&] {
        return m_stopping || entryFor(m_held, request) == m_held.end();
    });
    return !m_stopping;
}

} // namespace peers
