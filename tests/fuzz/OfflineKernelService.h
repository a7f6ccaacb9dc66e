// A kernel service without sockets for the push client of the fuzz targets:
// posted work runs at once, connections neither start nor fail, nothing is sent.
#pragma once

#include "RoomKernel/kernel/IKernelService.h"
#include "RoomKernel/task/Task.h"

#include <cstdint>
#include <memory>

class OfflineKernelService : public IKernelService {
public:
    void PostTask(Task* apTask) override
    {
        std::unique_ptr<Task> pTask(apTask);
        if (pTask) pTask->Run();
    }
    int32_t SendRoomData(const uint8_t*, int32_t) override { return 1; }
    // Nothing leaves, so nothing is ever acknowledged.
    int32_t SendRoomDataWithDelivery(const uint8_t*, int32_t, RoomDeliveryCallback aDelivered) override
    {
        if (aDelivered) aDelivered(false);
        return 1;
    }
    int32_t ConnectRoom(const char*, uint16_t) override { return 0; }
    void CloseRoom() override {}
    int32_t SendPushData(const uint8_t*, int32_t) override { return 1; }
    int32_t ConnectPush(const char*, uint16_t) override { return 0; }
    void ClosePush() override {}
};
