// One media frame as it passes from the RTMP receiver through a receive
// channel to its output device: the FLV timestamp (ms), the payload length and
// the caller's buffer with its capacity. Filled on the reading thread.
#pragma once

#include <cstdint>

namespace cohost {

struct STRU_RTMP_FRAME {
    uint32_t timestamp = 0;
    uint32_t length = 0;
    uint8_t* buf = nullptr;
    uint32_t capacity = 0;
};

} // namespace cohost
