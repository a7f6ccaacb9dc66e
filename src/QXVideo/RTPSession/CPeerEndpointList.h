// The RTP session's table of peer end points: 16 fixed entries with their
// addresses and capability bits (bit 0 audio wanted, bit 1 video wanted).
// Every operation takes the table's own recursive mutex, so the session's API
// thread, receive thread and RTCP thread may all call it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace cohost {

struct STRU_PEER_ENDPOINT {
    int64_t i64EndpointID = 0; // 0: the entry is free
    char szAddress[16] = {};
    uint16_t usPort = 0;
    int32_t iIsInter = 0;
    uint32_t uCapabilitys = 0;
};

class CPeerEndpointList {
public:
    enum { MAX_PEERS = 16 };

    // 0 when the id is 0, already present, or the table is full.
    int AddEndPoint(int64_t ai64EndpointID);
    int RemoveEndPoint(int64_t ai64EndpointID);
    // The address keeps at most 15 characters.
    int SetAddress(int64_t ai64EndpointID, const char* apAddress, uint16_t ausPort, int32_t aiIsInter);
    int SetCapability(int64_t ai64EndpointID, uint32_t auCapabilitys);
    int GetCapability(int64_t ai64EndpointID, uint32_t& arCapabilitys) const;
    // -1 when the id is absent (or 0).
    int IndexOf(int64_t ai64EndpointID) const;
    // A copy of the entry at that index (a free entry when out of range).
    STRU_PEER_ENDPOINT GetEntry(int aiIndex) const;
    uint32_t CapabilitysOfAll() const;
    int Count() const;
    void Clear();

private:
    mutable std::recursive_mutex moMutex;
    STRU_PEER_ENDPOINT mEntries[MAX_PEERS];
    int miCount = 0;
};

} // namespace cohost
