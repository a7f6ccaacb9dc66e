// Fuzz target of the HTTP client's reading of a reply: a loopback server
// answers every request with the input's bytes (status line, headers, body,
// all of it malformed at will) and closes, and the client reads them as it
// reads any server: headers kept in order, Content-Length against the body
// cap, redirects (to the same server, so a Location leads back here) checked
// before they are followed. The completion must run exactly once.
#include "platform/HttpClient.h"
#include "support/LoopbackListener.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

class ReplyServer {
public:
    ReplyServer()
    {
        if (m_listener.port() == 0)
            __builtin_trap();
        std::thread([this] { serve(); }).detach();
    }

    uint16_t port() const { return m_listener.port(); }

    void setReply(std::string reply)
    {
        std::lock_guard lock(m_lock);
        m_reply = std::move(reply);
    }

private:
    void serve()
    {
        for (;;) {
            const int conn = m_listener.accept(-1);
            if (conn < 0)
                continue;
            readRequestHead(conn);
            std::string reply;
            {
                std::lock_guard lock(m_lock);
                reply = m_reply;
            }
            size_t sent = 0;
            while (sent < reply.size()) {
                const ssize_t n = send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            shutdown(conn, SHUT_RDWR);
            close(conn);
        }
    }

    static void readRequestHead(int conn)
    {
        std::string head;
        char chunk[1024];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
            pollfd p { conn, POLLIN, 0 };
            if (poll(&p, 1, 1000) != 1)
                return;
            const ssize_t n = recv(conn, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return;
            head.append(chunk, size_t(n));
        }
    }

    test_support::LoopbackListener m_listener { 16 };
    std::mutex m_lock;
    std::string m_reply;
};

struct Harness {
    ReplyServer server;
    platform::HttpClient client;
};

Harness& harness()
{
    static auto* h = new Harness();
    return *h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness& h = harness();
    h.server.setReply(std::string(reinterpret_cast<const char*>(data), size));

    auto request = platform::HttpRequest::get("http://127.0.0.1:" + std::to_string(h.server.port()) + "/reply");
    request.timeout = std::chrono::milliseconds(3000);
    request.maxRedirects = 2;
    request.maxBodyBytes = 8192;
    request.headers.emplace_back("Authorization", "Bearer fuzz");

    std::mutex lock;
    std::condition_variable done;
    int completions = 0;
    platform::HttpResponse answer;
    h.client.send(
        std::move(request),
        platform::sessionFree([&](platform::HttpResponse& response) {
            std::lock_guard guard(lock);
            answer = response;
            ++completions;
            done.notify_all();
        }),
        [](std::function<void()> work) { work(); });
    std::unique_lock wait(lock);
    if (!done.wait_for(wait, std::chrono::seconds(20), [&] { return completions > 0; }))
        __builtin_trap();
    // Whatever was read must answer its readers.
    (void)answer.header("Location");
    (void)answer.contentLength();
    if (!answer.error && answer.body.size() > 8192)
        __builtin_trap();
    if (auto location = answer.header("Location"))
        (void)platform::nextRedirectRequest(platform::HttpRequest::get(answer.url), answer.status, *location);
    return 0;
}
