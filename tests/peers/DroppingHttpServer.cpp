/*
 * Cuts whole requests out of the bytes a connection has gathered and either answers each with the
 * fixed reply or closes the connection. The LoopbackServer calls back with the pending bytes; what
 * is left of an incomplete request stays there for the next call. The counter of picked requests
 * decides whether a pick is dropped or answered.
 */
#include "peers/DroppingHttpServer.h"

#include <span>
#include <utility>

namespace peers {

DroppingHttpServer::DroppingHttpServer(Picks picks, Drops drops) : DroppingHttpServer(std::move(picks), drops, Reply{}) {}

DroppingHttpServer::DroppingHttpServer(Picks picks, Drops drops, Reply reply)
    : m_picks(std::move(picks)),
      m_drops(drops),
      m_reply(std::move(reply)),
      m_server({nullptr, [this](int, Bytes& pending) { received(pending); }, nullptr})
{
}

DroppingHttpServer::Picks DroppingHttpServer::startingWith(std::string start)
{
    // With position 0, rfind tries only the very beginning and does not search the rest of the
    // request.
    return [start = std::move(start)](const std::string& request) { return request.rfind(start, 0) == 0; };
}

void DroppingHttpServer::received(Bytes& pending)
{
    // Requests may come back to back on a kept connection: each is taken
    // whole (head and Content-Length body) before it is answered.
    for (;;) {
        const std::string text(pending.begin(), pending.end());
        const size_t end = text.find("\r\n\r\n");
        if (end == std::string::npos)
            return;
        size_t length = 0;
        // 16 is the length of "Content-Length: ", and the number ends at the first non-digit. A
        // match behind the head's end belongs to the body and is ignored.
        if (const auto at = text.find("Content-Length: "); at != std::string::npos && at < end)
            length = std::stoul(text.substr(at + 16));
        // With the head ending at 40 and a length of 5, the request is whole from 49 bytes on.
        if (text.size() < end + 4 + length)
            return;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(end + 4 + length));
        if (m_picks(text.substr(0, end + 4 + length))) {
            // Counted before the choice, so with Drops::First a repeated request is answered and
            // still raises the count to 2.
            const int picked = ++m_picked;
            if (m_drops == Drops::Every || picked == 1) {
                m_server.close(false, Millis(0)); // no reply: the connection just ends
                return;
            }
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + m_reply.contentType
                                  + "\r\nContent-Length: " + std::to_string(m_reply.body.size()) + "\r\n\r\n"
                                  + m_reply.body;
        m_server.send(std::span(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()));
    }
}

} // namespace peers
