// The abstract ring of one channel (see CRTPTransferBuffer). Owned by the
// buffer manager.
#pragma once

#include <cstdint>

namespace cohost {

class ISendPacket;

class CTransferBuffer {
public:
    virtual ~CTransferBuffer() = default;
    virtual int Initialize(int aiLength, ISendPacket* apSender) = 0;
    virtual void Close() = 0;
    virtual uint32_t GetChannelID() = 0;
    virtual int64_t GetEndpointID() = 0;
    virtual uint8_t GetDeviceType() = 0;

protected:
    ISendPacket* mpSender = nullptr;
    bool mbOpen = false;
};

} // namespace cohost
