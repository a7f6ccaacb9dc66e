// What a device's frame callback receives: the channel id, the data and its
// length. The callback runs on the device's own thread.
#pragma once

#include <cstdint>

namespace cohost {

struct STRU_CALLBACK_FRAME {
    uint64_t u64Value = 0;
    uint8_t* pData = nullptr;
    uint32_t uLength = 0;
};

using FrameCallbackProc = int32_t (*)(void* apUser, STRU_CALLBACK_FRAME* apFrame);

} // namespace cohost
