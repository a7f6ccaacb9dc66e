// The room kernel's face towards its request kernels: the user to send as,
// the current room, sending a record and opening or closing the room
// connection. Called on the host's threads and, for the re-login and the key
// agreement, on the network thread.
#pragma once

#include <cstdint>

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/interface/KernelUserInfo.h"

class IRoomKernelService {
public:
    virtual void SetValue(int32_t aiValue) = 0;
    // A copy of the user record as it is now.
    virtual KernelUserInfo GetUserInfo() = 0;
    // Frames and queues one record on the room socket; 1, or the packer's
    // negative result when it refused the record.
    virtual int32_t SendData(const uint8_t* apData, int32_t aiLen) = 0;
    // SendData, and when it answers 1, aDelivered once later (network thread).
    virtual int32_t SendDataWithDelivery(const uint8_t* apData, int32_t aiLen, RoomDeliveryCallback aDelivered) = 0;
    // 0 and nothing done when aiRoomId is current; otherwise makes it current
    // and answers the connect result (1 started, 0 failed).
    virtual int32_t Connect(int32_t aiRoomId, const char* apHost, uint16_t awPort) = 0;
    // Closes the connection when aiRoomId is current.
    virtual void Close(int32_t aiRoomId) = 0;
    virtual int32_t GetRoomId() = 0;

protected:
    ~IRoomKernelService() = default;
};
