// A bare blocking TCP client for the peers' own self-test: connects to a peer,
// writes bytes and reads whole frames with bounded waits. Not part of the
// peer library; one test thread uses it.
#pragma once

#include "peers/CrsCodec.h"
#include "peers/MpsCodec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace peers::selftest {

class PlainTestClient {
public:
    explicit PlainTestClient(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~PlainTestClient() { ::close(m_fd); }
    PlainTestClient(const PlainTestClient&) = delete;
    PlainTestClient& operator=(const PlainTestClient&) = delete;

    bool connected() const { return m_connected; }

    bool send(std::span<const uint8_t> bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Reads whatever arrives until `want` bytes are buffered, the peer closes
    // or the time is up; true when enough arrived.
    bool fill(size_t want, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (m_buffer.size() < want) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            uint8_t chunk[4096];
            ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                m_closed = true;
                return false;
            }
            m_buffer.insert(m_buffer.end(), chunk, chunk + n);
        }
        return true;
    }

    std::optional<Bytes> readCrsRecord(const PeerBlowfish& cipher)
    {
        for (;;) {
            CrsFrame frame = unpackCrsFrame(cipher, m_buffer);
            if (frame.status == CrsFrame::Status::Complete) {
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(frame.frameLength));
                m_lastSequence = frame.sequence;
                return frame.record;
            }
            if (frame.status != CrsFrame::Status::NeedMore || !fill(m_buffer.size() + 1))
                return std::nullopt;
        }
    }

    std::optional<Bytes> readMpsPayload()
    {
        for (;;) {
            MpsFrame frame = unpackMpsFrame(m_buffer);
            if (frame.status == MpsFrame::Status::Complete) {
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(frame.frameLength));
                return frame.payload;
            }
            if (frame.status != MpsFrame::Status::NeedMore || !fill(m_buffer.size() + 1))
                return std::nullopt;
        }
    }

    // True when the peer closed (EOF or reset) within the time.
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        while (!m_closed && fill(m_buffer.size() + 1, timeout)) {
        }
        return m_closed;
    }

    uint16_t lastSequence() const { return m_lastSequence; }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    uint16_t m_lastSequence = 0;
    Bytes m_buffer;
};

} // namespace peers::selftest
