// Receiver of the hardware-encoder stand-in's output, on the encoder's queue
// "aQueue" (or the caller's thread for the no-queue path).
#pragma once

#include <cstdint>
#include <vector>

class H264HwEncoderImplDelegate {
public:
    virtual ~H264HwEncoderImplDelegate() = default;
    virtual void gotSpsPps(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps) {}
    virtual void gotEncodedBytes(const uint8_t* bytes, uint32_t length, bool isKeyFrame) {}
    virtual void gotEncodedData(const std::vector<uint8_t>& data, bool isKeyFrame) {}
    // Annex-B: a start code, SPS and PPS on key frames, then the unit.
    virtual void getAllData(const std::vector<uint8_t>& data, bool isKeyFrame) {}
};
