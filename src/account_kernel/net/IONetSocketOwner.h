// What the UDP socket asks of its owner, the account kernel: a new
// descriptor when it finds none while queueing, the address a host name
// resolved to (later packs go there directly), where its lines go, and each
// address and port a datagram went to (the only ones the kernel listens to).
// Called on the sending thread (ReopenSocket) or the network thread.
#pragma once

#include <cstdint>
#include <string>

class IONetSocketOwner {
public:
    virtual ~IONetSocketOwner() = default;
    virtual void ReopenSocket() = 0;
    virtual void SetHostOverride(const std::string& astrDotted) = 0;
    virtual void Log(const std::string& astrLine) = 0;
    // Network byte order address, host order port.
    virtual void OnSentTo(uint32_t adwAddress, uint16_t awPort) {}
};
