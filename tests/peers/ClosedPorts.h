// Loopback ports a request can never leave for, held for as long as the
// object lives so that nothing else takes them. Refusing: bound, never
// listening, so a connection is refused at once. Never connecting: a
// listener that never accepts, its queue filled, so the kernel drops every
// further handshake and a connection is never made.
#pragma once

#include <string>
#include <vector>

namespace peers {

class ClosedPorts {
public:
    ClosedPorts();
    ~ClosedPorts();
    ClosedPorts(const ClosedPorts&) = delete;
    ClosedPorts& operator=(const ClosedPorts&) = delete;

    // "http://127.0.0.1:<port>/".
    std::string refusing() const;
    std::string neverConnecting() const;

private:
    int m_refusing = -1;
    int m_listener = -1;
    std::vector<int> m_queued;
};

} // namespace peers
