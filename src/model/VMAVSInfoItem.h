// One media server of a room (the servers that carry the mic streams): name,
// IPv4 address, voice port and the last round-trip time measured to it.
// Created by the room service on the kernel thread; the mic media service reads
// it and writes roundTripTime. No lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class VMAVSInfoItem {
public:
    VMAVSInfoItem() = default;
    // initWithName:avsIp:avsPort: the address with the first dotted number in its top byte.
    VMAVSInfoItem(std::string name, int32_t avsIp, uint16_t port);
    // initWithName:avsIpString:avsPort: the address in dotted form.
    VMAVSInfoItem(std::string name, std::string_view avsIpString, uint16_t port);

    // Dotted IPv4 text to the form of avsIp; text that is no address gives all bits set.
    static int32_t avsAton_Inet(std::string_view dotted);
    // The dotted form of avsIp.
    std::string avsInet_aton() const;

    std::string avsName;
    int32_t avsIp = 0;
    uint16_t voicePort = 0;
    int32_t roundTripTime = 0;
};
