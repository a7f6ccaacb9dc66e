// The plain base of the request kernels: the room kernel they send through,
// set at construction and never null. Same threads as the requests.
#pragma once

#include "RoomKernel/kernel/IRoomKernelService.h"

class IRoomKernel {
public:
    explicit IRoomKernel(IRoomKernelService* apService) : m_pRoomKernelService(apService) {}

protected:
    ~IRoomKernel() = default;
    IRoomKernelService* m_pRoomKernelService;
};
