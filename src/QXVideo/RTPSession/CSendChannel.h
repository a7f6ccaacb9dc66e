// A send channel as its input device sees it: where one mic stream's encoded
// frames go, on the thread that sends the frame. The session's channel builds
// on this class; here it only takes frames.
#pragma once

#include <cstdint>

namespace cohost {

class CSendChannel {
public:
    virtual ~CSendChannel() = default;
    // aiFlag: the audio pack's marker (1 after silence) or the video key-frame flag.
    virtual int32_t SendFrame(const uint8_t* apData, uint32_t auLength, uint32_t auFlag, uint32_t auCaptureTime)
    {
        return 1;
    }
};

} // namespace cohost
