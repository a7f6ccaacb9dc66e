// The peers (end points) the transfer hub knows: id, address, port and the
// is-inter flag. Registered by the RTP session's threads, read by the
// receive thread (rings, resend requests); every operation takes the list's
// own recursive mutex.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace cohost {

struct EndpointInfo {
    int64_t iEndpointID = 0;
    std::string strAddress;   // at most 20 characters
    uint16_t usPort = 0;      // 0: no address set yet
    uint8_t byIsInter = 0;
};

class CEndpointList {
public:
    int AddEndPoint(int64_t aiEndpointID);
    int RemoveEndPoint(int64_t aiEndpointID);
    int ChgEndpointIp(int64_t aiEndpointID, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter);
    int GetEndpointInfo(int64_t aiEndpointID, EndpointInfo& aInfo);
    // Whether some end point has this address and port.
    bool HasPeer(const char* apAddress, uint16_t ausPort);
    void RemoveAll();

private:
    std::recursive_mutex mMutex;
    std::list<EndpointInfo> mEndpoints;
};

} // namespace cohost
