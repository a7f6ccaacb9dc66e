/*
 * Builds and parses the relay's record layouts, keeping no state and touching no socket. One or
 * two leading bytes mark the kind, then come an eight-byte address field whose last four bytes are
 * written as zero, a little-endian port and, where needed, length-prefixed text or data. The
 * builders do not check lengths, so callers must keep them within 16 bits; the readers check the
 * record's size before they touch a field.
 */
#include "QXVideo/QXSocket/TunnelRecords.h"

#include "QXVideo/QXSocket/SocketAddress.h"

#include <algorithm>
#include <cstring>

namespace cohost::TunnelRecords {
namespace {

// Low byte first whatever the host's own order: 443 (0x01BB) becomes BB 01.
void PutLe16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutAddress(Bytes& out, uint32_t aulAddress)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &aulAddress, 4); // network order as it lies in memory
    out.insert(out.end(), bytes, bytes + 4);
    out.insert(out.end(), 4, 0);
}

uint16_t GetLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t GetAddress(const uint8_t* p)
{
    uint32_t ulAddress;
    std::memcpy(&ulAddress, p, 4);
    return ulAddress;
}

} // namespace

Bytes Register(uint32_t aulLocalAddress)
{
    Bytes out{0x01, 0x00};
    PutAddress(out, aulLocalAddress);
    PutLe16(out, 0);
    return out;
}

bool ReadRegisterReply(const uint8_t* apRecord, int aiLen, uint32_t& aulAddress, uint16_t& ausPort)
{
    // Twelve bytes cover two of kind, eight of address and two of port.
    if (apRecord == nullptr || aiLen < 12 || apRecord[1] != 0x01)
        return false;
    aulAddress = GetAddress(apRecord + 2);
    ausPort = GetLe16(apRecord + 10);
    return true;
}

Bytes DatagramToAddress(uint32_t aulAddress, uint16_t ausPort, const void* apData, int aiLen)
{
    Bytes out{0x03};
    PutAddress(out, aulAddress);
    PutLe16(out, ausPort);
    PutLe16(out, static_cast<uint16_t>(aiLen));
    const auto* p = static_cast<const uint8_t*>(apData);
    out.insert(out.end(), p, p + aiLen);
    return out;
}

Bytes DatagramToHost(const std::string& astrHost, uint16_t ausPort, const void* apData, int aiLen)
{
    Bytes out;
    // 15 is the fixed part: one kind byte, eight of address, two of port and two 2-byte lengths.
    out.reserve(15 + astrHost.size() + size_t(std::max(aiLen, 0)));
    out.push_back(0x06);
    out.insert(out.end(), 8, 0);
    PutLe16(out, ausPort);
    PutLe16(out, static_cast<uint16_t>(astrHost.size()));
    out.insert(out.end(), astrHost.begin(), astrHost.end());
    PutLe16(out, static_cast<uint16_t>(aiLen));
    const auto* p = static_cast<const uint8_t*>(apData);
    out.insert(out.end(), p, p + aiLen);
    return out;
}

bool ReadDatagram(const uint8_t* apRecord, int aiLen, uint32_t& aulAddress, uint16_t& ausPort,
                  const uint8_t*& apData, int& aiDataLen)
{
    if (apRecord == nullptr || aiLen < 13)
        return false;
    const int iDataLen = GetLe16(apRecord + 11);
    // The data starts after 13 header bytes, so a 20-byte record may claim at most 7; bytes beyond
    // the claimed length are ignored.
    if (iDataLen > aiLen - 13)
        return false;
    aulAddress = GetAddress(apRecord + 1);
    ausPort = GetLe16(apRecord + 9);
    // Points into the caller's record, so it is valid only until that buffer is reused.
    apData = apRecord + 13;
    aiDataLen = iDataLen;
    return true;
}

Bytes StreamConnect(const std::string& astrHost, uint16_t ausPort)
{
    Bytes out{0x01, 0x01};
    if (IsDottedAddress(astrHost.c_str())) {
        uint32_t ulAddress = 0;
        ResolveIPv4(astrHost.c_str(), ulAddress);
        PutAddress(out, ulAddress);
        PutLe16(out, ausPort);
        return out;
    }
    // A name leaves the address field zero and follows the port with its length and text.
    out.insert(out.end(), 8, 0);
    PutLe16(out, ausPort);
    PutLe16(out, static_cast<uint16_t>(astrHost.size()));
    out.insert(out.end(), astrHost.begin(), astrHost.end());
    return out;
}

bool IsStreamConnectReply(const uint8_t* apRecord, int aiLen)
{
    return apRecord != nullptr && aiLen >= 2 && apRecord[1] == 0x01;
}

} // namespace cohost::TunnelRecords
