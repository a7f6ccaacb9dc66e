// Echo-requested control datagrams waiting for their echo: each is resent
// (as its number of copies) every interval until the echo removes it or its
// tries run out. Embedded in the datagram transfer; the receive thread
// removes, the hub's 10 ms time work runs the resend pass, senders insert.
#pragma once

#include "QXVideo/RTPSession/ISendPacket.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace cohost {

class CReSendManager {
public:
    enum { MAX_PACKET = 2048, MAX_SPARE = 30, PASS_SPACING_MS = 300 };

    int Initialize(ISendPacket* apSender);
    void Close();
    int InsertReSendPacket(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                           uint8_t abyIsInter, uint16_t ausSequence, const SendOptions& aOptions);
    int RemoveReSendPacket(const char* apAddress, uint16_t ausPort, uint16_t ausSequence);
    // One resend pass; acts at most every 300 ms.
    void ReSendPass();

    size_t GetPendingCount();
    // (address << 32) | (port << 16) | sequence; false when the address text
    // is not a numeric IPv4 address (a name is never looked up).
    static bool MakeKey(const char* apAddress, uint16_t ausPort, uint16_t ausSequence, uint64_t& arKey);

private:
    struct ReSendPacket {
        std::string strAddress;
        uint16_t usPort = 0;
        uint8_t byIsInter = 0;
        int32_t iCopies = 0;
        int32_t iTries = 0;
        int32_t iInterval = 0;
        uint64_t uLastSend = 0;
        std::vector<uint8_t> data;
    };

    std::recursive_mutex mSpareMutex;
    std::vector<std::unique_ptr<ReSendPacket>> mSpare;
    std::recursive_mutex mTableMutex;
    std::unordered_map<uint64_t, std::unique_ptr<ReSendPacket>> mPending;
    ISendPacket* mpSender = nullptr;
    uint64_t muLastPass = 0;
    bool mbOpen = false;

    std::unique_ptr<ReSendPacket> TakeSpare();
    void KeepSpare(std::unique_ptr<ReSendPacket> apPacket);
};

} // namespace cohost
