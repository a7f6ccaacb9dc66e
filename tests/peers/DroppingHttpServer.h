// An HTTP/1.1 service on loopback that keeps its connections alive and
// answers every request 200 with one body, but ends the connection of a
// request it is told to drop without a word, once it has read it whole: a
// server that restarts, or a proxy that times out an idle connection. What
// the client then does (fail, or send the request again behind the user's
// back) is what its tests read from the count of requests picked.
#pragma once

#include "peers/LoopbackServer.h"

#include <atomic>
#include <functional>
#include <string>

namespace peers {

class DroppingHttpServer {
public:
    // Picks a request by its text (request line, headers and body).
    using Picks = std::function<bool(const std::string& request)>;
    // Only the first request picked is dropped (a second is answered), or
    // every one.
    enum class Drops { First, Every };
    struct Reply {
        std::string contentType = "text/plain";
        std::string body = "ok";
    };

    // Answers "ok" as plain text.
    explicit DroppingHttpServer(Picks picks, Drops drops = Drops::First);
    DroppingHttpServer(Picks picks, Drops drops, Reply reply);
    // The usual pick: a request whose text starts with `start` ("POST ",
    // "GET /path").
    static Picks startingWith(std::string start);

    uint16_t port() const { return m_server.port(); }
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port()); }
    std::string url(const std::string& path = "/") const { return "http://" + hostAndPort() + path; }
    // Requests picked so far, dropped or answered.
    int picked() const { return m_picked.load(); }

private:
    void received(Bytes& pending);

    const Picks m_picks;
    const Drops m_drops;
    const Reply m_reply;
    std::atomic<int> m_picked{0};
    LoopbackServer m_server; // last: its thread stops first
};

} // namespace peers
