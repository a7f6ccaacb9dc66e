#include "model/VMAVSInfoItem.h"

#include <arpa/inet.h>
#include <netinet/in.h>

VMAVSInfoItem::VMAVSInfoItem(std::string name, int32_t ip, uint16_t port)
    : avsName(std::move(name))
    , avsIp(ip)
    , voicePort(port)
{
}

VMAVSInfoItem::VMAVSInfoItem(std::string name, std::string_view ipString, uint16_t port)
    : avsName(std::move(name))
    , avsIp(avsAton_Inet(ipString))
    , voicePort(port)
{
}

int32_t VMAVSInfoItem::avsAton_Inet(std::string_view dotted)
{
    // inet_aton reads up to a terminating zero, which a string_view does not promise, so the text
    // is copied first.
    std::string text(dotted);
    in_addr addr {};
    if (text.empty() || inet_aton(text.c_str(), &addr) == 0)
        return -1;
    return static_cast<int32_t>(ntohl(addr.s_addr));
}

std::string VMAVSInfoItem::avsInet_aton() const
{
    in_addr addr {};
    addr.s_addr = htonl(static_cast<uint32_t>(avsIp));
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, buf, sizeof buf);
    return buf;
}
